#pragma once
// Turns window events into one frame's camera amounts and key commands, leaving out what the
// user interface wants for itself.
//
// The frame clears the per-frame fields at the start of every loop iteration
// (clear_frame_input), hands every window event to handle_window_event after the user
// interface's platform glue has seen it, and reads the fields once in the frame that follows.
// The cursor position, the modifiers and the held buttons carry over between frames. Main
// thread only.

#include "lib/window_event.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <optional>

namespace morvex {

struct InputManager {
  glm::dvec2 cursor_position{0.0};  // last cursor position in physical pixels
  Modifiers modifiers;              // the modifier keys held

  // --- Per-frame fields ---
  glm::vec2 ground_pan{0.0f};           // right drag with shift: (dx, -dy)
  glm::vec2 screen_pan{0.0f};           // right drag: (dx, -dy)
  glm::vec2 rotate{0.0f};               // left drag: (-dx, -dy)
  float smooth_zoom = 0.0f;             // left and right drag: -dy
  int32_t wheel_steps = 0;              // +1 per wheel event up, -1 per event down
  std::optional<ResizedEvent> resized;  // the last window size reported, physical pixels
  bool reset_viewport = false;          // A
  bool run = false;                     // Return or the keypad's Enter
  bool remove_last = false;             // Delete
  bool close_requested = false;         // the window's close button
  bool open_screenshot = false;         // P

  bool left_down = false;   // left mouse button held
  bool right_down = false;  // right mouse button held

  // Records one window event. Keys count only on press (auto-repeat included), with no
  // modifier held and while the user interface does not want the keyboard; cursor drags and
  // the wheel only while it does not want the mouse (the cursor position then stays too).
  // Button presses and releases always count, so a release over a window still clears the
  // held state.
  void handle_window_event(const WindowEvent& event, bool ui_wants_keyboard, bool ui_wants_mouse);

  // All per-frame fields to zero, false or absent.
  void clear_frame_input();
};

}  // namespace morvex
