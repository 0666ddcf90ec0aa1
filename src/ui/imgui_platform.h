#pragma once
// Our GLFW platform glue for Dear ImGui: turns the window's events into ImGui input and keeps
// the display size in step with the window.
//
// Coordinates: ImGui works in logical pixels, physical pixels divided by the window's DPI scale
// factor f (GLFW's content scale, taken unchanged). io.DisplaySize is the framebuffer size / f
// and io.DisplayFramebufferScale is (f, f), so the draw data covers the whole framebuffer.
//
// Per frame, on the main thread, with the context current:
//
//   platform.handle_event(event);             // every window event
//   io.DeltaTime = seconds since last frame;  // the frame keeps the clock
//   if (!platform.prepare_frame()) stop("Failed to start imgui frame");
//   ImGui::NewFrame();
//   ... windows ...
//   platform.prepare_render();
//   ImGui::Render();
//
// Whether ImGui wants the keyboard or the mouse (io.WantCaptureKeyboard / WantCaptureMouse,
// set by NewFrame) is what the application reads to keep its own shortcuts and camera out of
// text fields and windows.

#include "lib/window_event.h"

#include <imgui.h>

#include <array>
#include <optional>

struct GLFWwindow;
struct GLFWcursor;

namespace morvex::ui {

class ImguiPlatform {
 public:
  // Attaches to `context` (which must be current) and `window`. Without a window (tests) the
  // display size is whatever the caller puts into io.DisplaySize and the scale factor is
  // `scale_factor` (default 1). With a window, `scale_factor` replaces its content scale when
  // given.
  ImguiPlatform(ImGuiContext& context, GLFWwindow* window,
                std::optional<double> scale_factor = std::nullopt);
  ~ImguiPlatform();
  ImguiPlatform(const ImguiPlatform&) = delete;
  ImguiPlatform& operator=(const ImguiPlatform&) = delete;

  // The window's DPI scale factor f (1 without a window).
  double scale_factor() const { return scale_factor_; }

  // Feeds one window event to ImGui: keys (GLFW codes index io.KeysDown; a key pressed and
  // released between two frames stays down for the next one), modifiers,
  // characters, cursor position (physical pixels / f), buttons, wheel, focus, scale factor.
  void handle_event(const WindowEvent& event);

  // Before ImGui::NewFrame: display size and framebuffer scale from the window, the mouse
  // buttons of this frame. False when a frame cannot start (the font atlas is not built, or
  // the context is not current).
  [[nodiscard]] bool prepare_frame();

  // Before ImGui::Render: the mouse cursor shape ImGui asks for.
  void prepare_render();

  // ImGui's wishes after the newest NewFrame.
  bool wants_keyboard() const;
  bool wants_mouse() const;

 private:
  ImGuiContext* context_;
  GLFWwindow* window_;
  double scale_factor_ = 1.0;
  // A press and its release inside one frame still count as a click: a button is down in the
  // frame when it is held or was pressed since the previous frame.
  std::array<bool, 5> mouse_held_{};
  std::array<bool, 5> mouse_pressed_{};
  // The same for keys, indexed by GLFW key code like io.KeysDown.
  std::array<bool, 512> key_held_{};
  std::array<bool, 512> key_pressed_{};
  std::array<GLFWcursor*, ImGuiMouseCursor_COUNT> cursors_{};
  ImGuiMouseCursor last_cursor_ = ImGuiMouseCursor_Arrow;
};

}  // namespace morvex::ui
