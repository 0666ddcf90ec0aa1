#pragma once
// The window and its event loop over GLFW (X11).
//
// The EventLoop owns the window system: it initialises GLFW when it is created and terminates
// it when it goes, so every Window must be dropped before its loop. GLFW's callbacks only queue
// our WindowEvents; the loop hands them to the handler in the order GLFW reported them:
//
//   NewEventsEvent, the window events of one glfwPollEvents, MainEventsClearedEvent, ...
//
// until the handler sets ControlFlow::Exit; then LoopDestroyedEvent and run() returns. A
// close request only queues CloseRequestedEvent: the handler decides whether the program ends.
// Main thread only.
//
//   EventLoop loop = EventLoop::create();
//   Window window = loop.create_window({.title = "Morvex", .icon = &icon});
//   loop.run([&](const Event& event, ControlFlow& flow) { ... });

#include "lib/decode_image.h"
#include "lib/window_event.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct GLFWwindow;

namespace morvex {

// A window's client area in physical pixels.
struct ClientSize {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const ClientSize&, const ClientSize&) = default;
};

struct WindowDesc {
  std::string title;
  uint32_t width = 1280;  // logical pixels
  uint32_t height = 720;
  bool maximized = true;               // maximised at creation and once more right after
  bool visible = true;                 // false: created hidden (tests)
  const DecodedImage* icon = nullptr;  // none: the window system's default icon
};

namespace detail {
struct WindowState;
}

// A window for Vulkan rendering (no client API). Move-only; destroys the GLFW window when
// dropped. A headless window (Window::headless) has no GLFW window at all: the renderer then
// draws into offscreen window images and the user interface is fed by hand (tests).
class Window {
 public:
  // A window without a window system, of a fixed client size.
  static Window headless(ClientSize size, std::string title = {});

  Window(Window&&) noexcept;
  Window& operator=(Window&&) noexcept;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  // The GLFW window; null for a headless window.
  GLFWwindow* handle() const;
  void set_title(std::string title);
  // The title last set (GLFW 3.3 cannot read it back).
  const std::string& title() const;
  // The client area in physical pixels, as the window system reports it now.
  ClientSize client_size() const;
  // The DPI scale factor (GLFW's content scale); 1 for a headless window.
  double scale_factor() const;

 private:
  friend class EventLoop;
  explicit Window(std::unique_ptr<detail::WindowState> state);
  std::unique_ptr<detail::WindowState> state_;
};

class EventLoop {
 public:
  // Initialises GLFW for X11. Stops with "Failed to initialize the window system" when there
  // is no display to connect to.
  static EventLoop create();

  EventLoop(EventLoop&&) noexcept;
  EventLoop& operator=(EventLoop&&) = delete;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;
  // Terminates GLFW.
  ~EventLoop();

  // Creates a window whose events this loop delivers. Stops with "Failed to create icon."
  // when the icon's pixels do not match its size, "Failed to create window" when GLFW
  // refuses the window.
  Window create_window(const WindowDesc& desc);

  // One iteration's window events: glfwPollEvents (or glfwWaitEvents with `wait`), then
  // every event the callbacks queued, oldest first, appended to `out`.
  void collect_events(bool wait, std::vector<WindowEvent>& out);

  // Runs the loop until `handler` leaves the control flow at Exit after an event, then sends
  // LoopDestroyedEvent and returns. ControlFlow::Wait sleeps until the next window event.
  void run(const std::function<void(const Event& event, ControlFlow& control_flow)>& handler);

 private:
  struct Queue;
  explicit EventLoop(std::unique_ptr<Queue> queue);
  std::unique_ptr<Queue> queue_;  // stable address: the windows' callbacks push into it
};

}  // namespace morvex
