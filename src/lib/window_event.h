#pragma once
// The events of the window's event loop, as the application sees them. The loop (event_loop.h)
// turns GLFW's callbacks into these and hands each to the application's handler; nothing else
// in the application reads GLFW's callbacks. Keys, buttons and modifier bits keep GLFW's
// numbering (GLFW_KEY_*, GLFW_MOUSE_BUTTON_*).

#include <cstdint>
#include <variant>

namespace morvex {

// The modifier keys held.
struct Modifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool logo = false;  // the "super" / Windows key

  bool any() const { return shift || control || alt || logo; }
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

// --- Window events ---

// The client area now has this size in physical pixels (a minimised window reports 0 x 0).
struct ResizedEvent {
  uint32_t width = 0;
  uint32_t height = 0;
};
struct CloseRequestedEvent {};
// A key went down (`pressed`, with `repeat` for auto-repeat) or up. `key` is a GLFW key code,
// GLFW_KEY_UNKNOWN (-1) when the key has no known code.
struct KeyEvent {
  int key = -1;
  int scancode = 0;
  bool pressed = false;
  bool repeat = false;
};
// A character typed (for text fields), as a Unicode code point.
struct CharEvent {
  uint32_t codepoint = 0;
};
struct ModifiersChangedEvent {
  Modifiers modifiers;
};
// The cursor is at (x, y) physical pixels from the client area's top-left corner.
struct CursorMovedEvent {
  double x = 0.0;
  double y = 0.0;
};
struct CursorEnteredEvent {
  bool entered = false;
};
// Wheel or touchpad scroll; positive y scrolls up, in lines.
struct MouseWheelEvent {
  double x = 0.0;
  double y = 0.0;
};
// `button` is a GLFW mouse button (GLFW_MOUSE_BUTTON_LEFT = 0, RIGHT = 1, MIDDLE = 2).
struct MouseButtonEvent {
  int button = 0;
  bool pressed = false;
};
struct FocusEvent {
  bool focused = false;
};
// The window's content scale (DPI factor) changed.
struct ScaleFactorChangedEvent {
  double scale_factor = 1.0;
};

using WindowEvent =
    std::variant<ResizedEvent, CloseRequestedEvent, KeyEvent, CharEvent, ModifiersChangedEvent,
                 CursorMovedEvent, CursorEnteredEvent, MouseWheelEvent, MouseButtonEvent,
                 FocusEvent, ScaleFactorChangedEvent>;

// --- Loop events ---

// The start of a loop iteration, before its window events.
struct NewEventsEvent {};
// Every pending event of the iteration has been handled: time for a frame.
struct MainEventsClearedEvent {};
// The loop is ending; the last event delivered.
struct LoopDestroyedEvent {};

using Event = std::variant<NewEventsEvent, WindowEvent, MainEventsClearedEvent, LoopDestroyedEvent>;

// What the loop does after an event: start the next iteration at once, wait for events, or end.
enum class ControlFlow : uint8_t { Poll, Wait, Exit };

}  // namespace morvex
