/*
 * Turns GLFW's callbacks into a queue of WindowEvents and hands them to one handler, batch by
 * batch. Each callback finds its window's WindowState through the GLFW user pointer and appends to
 * the vector owned by the EventLoop; nothing reaches the handler from inside a callback. The run
 * loop sends NewEventsEvent, moves the queued events into a local batch, delivers them and ends
 * the iteration with MainEventsClearedEvent. Modifier keys are tracked per window so that a
 * ModifiersChangedEvent goes ahead of the key or click it applies to. Windows push into the loop's
 * queue, so the loop must outlive them.
 */
#include "lib/event_loop.h"

#include "base/invariant.h"

#include <GLFW/glfw3.h>

#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace morvex {

// Kept on the heap so that its address stays the same when the EventLoop is moved; each
// WindowState holds a raw pointer to the vector inside.
struct EventLoop::Queue {
  std::vector<WindowEvent> events;
};

namespace detail {

// What a window's callbacks need; its address is the GLFW window's user pointer.
struct WindowState {
  GLFWwindow* window = nullptr;
  // Not owned; points into the EventLoop's Queue. Null for a headless window, which has no
  // callbacks to push with.
  std::vector<WindowEvent>* queue = nullptr;
  std::string title;
  ClientSize headless_size;
  // Held modifier keys, in the order of modifier_keys below. GLFW's `mods` describe the
  // state before a modifier key's own event, so the set is kept from the keys themselves.
  std::array<bool, 8> held_modifier_keys{};
  // The state last announced with a ModifiersChangedEvent, against which set_modifiers compares.
  Modifiers modifiers;
};

}  // namespace detail

namespace {

using detail::WindowState;

// Left and right keys sit in pairs: 0 and 1 shift, 2 and 3 control, 4 and 5 alt, 6 and 7 super.
// modifiers_from_keys relies on these positions, so both must change together.
constexpr std::array<int, 8> modifier_keys = {
    GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT, GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL,
    GLFW_KEY_LEFT_ALT,   GLFW_KEY_RIGHT_ALT,   GLFW_KEY_LEFT_SUPER,   GLFW_KEY_RIGHT_SUPER,
};

WindowState& state_of(GLFWwindow* window) {
  return *static_cast<WindowState*>(glfwGetWindowUserPointer(window));
}

void push(GLFWwindow* window, WindowEvent event) {
  state_of(window).queue->push_back(std::move(event));
}

// Clamps GLFW's signed sizes, so a negative value becomes 0 instead of wrapping to a huge unsigned
// one.
uint32_t to_pixels(int value) {
  return value > 0 ? static_cast<uint32_t>(value) : 0u;
}

// A modifier counts as held while either key of its pair is down: releasing left shift with right
// shift still down leaves shift set.
Modifiers modifiers_from_keys(const std::array<bool, 8>& held) {
  return Modifiers{.shift = held[0] || held[1],
                   .control = held[2] || held[3],
                   .alt = held[4] || held[5],
                   .logo = held[6] || held[7]};
}

// Lock bits such as caps lock are dropped, so they never cause a modifier change.
Modifiers modifiers_from_mods(int mods) {
  return Modifiers{.shift = (mods & GLFW_MOD_SHIFT) != 0,
                   .control = (mods & GLFW_MOD_CONTROL) != 0,
                   .alt = (mods & GLFW_MOD_ALT) != 0,
                   .logo = (mods & GLFW_MOD_SUPER) != 0};
}

void set_modifiers(WindowState& state, Modifiers modifiers) {
  // Without this test key repeats, or the second shift key pressed while the first is held, would
  // queue events that change nothing.
  if (modifiers == state.modifiers)
    return;
  state.modifiers = modifiers;
  state.queue->push_back(ModifiersChangedEvent{modifiers});
}

// --- GLFW callbacks ---

void on_framebuffer_size(GLFWwindow* window, int width, int height) {
  push(window, ResizedEvent{to_pixels(width), to_pixels(height)});
}

void on_close(GLFWwindow* window) {
  // Only the application's handler decides whether a close request ends the program.
  glfwSetWindowShouldClose(window, GLFW_FALSE);
  // The close flag is cleared first and the loop never reads it; the request lives on only as this
  // event.
  push(window, CloseRequestedEvent{});
}

void on_key(GLFWwindow* window, int key, int scancode, int action, int mods) {
  WindowState& state = state_of(window);
  bool is_modifier_key = false;
  for (size_t i = 0; i < modifier_keys.size(); ++i) {
    if (modifier_keys[i] == key) {
      // A repeat counts as held too, since it is not a release.
      state.held_modifier_keys[i] = action != GLFW_RELEASE;
      is_modifier_key = true;
    }
  }
  if (is_modifier_key) {
    set_modifiers(state, modifiers_from_keys(state.held_modifier_keys));
  } else {
    // A modifier pressed or released while another window had the focus shows up only in
    // the mods of the next key; take them over before the key itself.
    const Modifiers reported = modifiers_from_mods(mods);
    if (reported != state.modifiers) {
      state.held_modifier_keys = {reported.shift, false, reported.control, false,
                                  reported.alt,   false, reported.logo,    false};
      set_modifiers(state, reported);
    }
  }
  // Queued after any modifier change, so the handler already knows the modifiers when the key
  // arrives. A repeat has both pressed and repeat set.
  push(window, KeyEvent{.key = key,
                        .scancode = scancode,
                        .pressed = action != GLFW_RELEASE,
                        .repeat = action == GLFW_REPEAT});
}

void on_char(GLFWwindow* window, unsigned int codepoint) {
  push(window, CharEvent{codepoint});
}

void on_cursor_position(GLFWwindow* window, double x, double y) {
  // GLFW reports screen coordinates; the application works in physical pixels.
  int window_width = 0;
  int window_height = 0;
  int framebuffer_width = 0;
  int framebuffer_height = 0;
  glfwGetWindowSize(window, &window_width, &window_height);
  glfwGetFramebufferSize(window, &framebuffer_width, &framebuffer_height);
  // The ratio is taken anew for each move, so it follows a change of monitor scale. With a window
  // 1280 wide and a framebuffer of 2560, x = 100 becomes 200. A zero window size falls back to 1
  // to avoid dividing by zero.
  const double sx = window_width > 0 ? double(framebuffer_width) / window_width : 1.0;
  const double sy = window_height > 0 ? double(framebuffer_height) / window_height : 1.0;
  push(window, CursorMovedEvent{x * sx, y * sy});
}

void on_cursor_enter(GLFWwindow* window, int entered) {
  push(window, CursorEnteredEvent{entered == GLFW_TRUE});
}

void on_scroll(GLFWwindow* window, double x, double y) {
  push(window, MouseWheelEvent{x, y});
}

void on_mouse_button(GLFWwindow* window, int button, int action, int mods) {
  WindowState& state = state_of(window);
  // Goes before the button event, so a click with a modifier held is seen with that modifier.
  set_modifiers(state, modifiers_from_mods(mods));
  push(window, MouseButtonEvent{button, action == GLFW_PRESS});
}

void on_focus(GLFWwindow* window, int focused) {
  WindowState& state = state_of(window);
  if (focused != GLFW_TRUE) {
    // Releases that happen elsewhere never reach us.
    state.held_modifier_keys = {};
    // Announces the cleared modifiers before the loss of focus itself; otherwise a shift released
    // in another window would seem stuck.
    set_modifiers(state, Modifiers{});
  }
  push(window, FocusEvent{focused == GLFW_TRUE});
}

void on_content_scale(GLFWwindow* window, float x_scale, float /*y_scale*/) {
  push(window, ScaleFactorChangedEvent{x_scale});
}

}  // namespace

// --- Window ---

Window::Window(std::unique_ptr<detail::WindowState> state) : state_(std::move(state)) {}
// Defaulted here because WindowState is incomplete in the header. The moved-from window has a null
// state, which the destructor checks for; its other methods must not be called.
Window::Window(Window&&) noexcept = default;
Window& Window::operator=(Window&&) noexcept = default;

Window::~Window() {
  if (state_ != nullptr && state_->window != nullptr)
    glfwDestroyWindow(state_->window);
}

Window Window::headless(ClientSize size, std::string title) {
  auto state = std::make_unique<WindowState>();
  // Leaves window and queue null, which is how the other methods recognise a headless window.
  state->headless_size = size;
  state->title = std::move(title);
  return Window(std::move(state));
}

GLFWwindow* Window::handle() const {
  return state_->window;
}

void Window::set_title(std::string title) {
  state_->title = std::move(title);
  if (state_->window != nullptr)
    glfwSetWindowTitle(state_->window, state_->title.c_str());
}

const std::string& Window::title() const {
  return state_->title;
}

ClientSize Window::client_size() const {
  if (state_->window == nullptr)
    return state_->headless_size;
  int width = 0;
  int height = 0;
  // The framebuffer size is in pixels, while the window size is in screen coordinates and may
  // differ from it.
  glfwGetFramebufferSize(state_->window, &width, &height);
  return {to_pixels(width), to_pixels(height)};
}

double Window::scale_factor() const {
  if (state_->window == nullptr)
    return 1.0;
  float x_scale = 1.0f;
  float y_scale = 1.0f;
  glfwGetWindowContentScale(state_->window, &x_scale, &y_scale);
  return x_scale;
}

// --- EventLoop ---

EventLoop::EventLoop(std::unique_ptr<Queue> queue) : queue_(std::move(queue)) {}
EventLoop::EventLoop(EventLoop&&) noexcept = default;

EventLoop::~EventLoop() {
  // A moved-from loop has no queue and must not shut GLFW down under the loop that took over.
  if (queue_ != nullptr)
    glfwTerminate();
}

EventLoop EventLoop::create() {
  MV_ENSURE(glfwInit() == GLFW_TRUE, "Failed to initialize the window system");
  return EventLoop(std::make_unique<Queue>());
}

Window EventLoop::create_window(const WindowDesc& desc) {
  if (desc.icon != nullptr) {
    const DecodedImage& icon = *desc.icon;
    // The pixels must be exactly four bytes each, so a 32 × 32 icon needs 4096. The product is
    // formed in size_t to avoid wrapping at 32 bits, and the sides must fit the int fields of
    // GLFWimage.
    MV_ENSURE(icon.width > 0 && icon.height > 0 &&
                  icon.width <= uint32_t(std::numeric_limits<int>::max()) &&
                  icon.height <= uint32_t(std::numeric_limits<int>::max()) &&
                  icon.rgba.size() == size_t{icon.width} * icon.height * 4,
              "Failed to create icon.");
  }
  MV_ENSURE(desc.width > 0 && desc.height > 0 &&
                desc.width <= uint32_t(std::numeric_limits<int>::max()) &&
                desc.height <= uint32_t(std::numeric_limits<int>::max()),
            "Failed to create window");

  // Hints persist between window creations, so they are reset before this window's own are set.
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);  // Vulkan
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
  glfwWindowHint(GLFW_VISIBLE, desc.visible ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_MAXIMIZED, desc.maximized ? GLFW_TRUE : GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(static_cast<int>(desc.width), static_cast<int>(desc.height),
                                        desc.title.c_str(), nullptr, nullptr);
  MV_ENSURE(window != nullptr, "Failed to create window");

  auto state = std::make_unique<WindowState>();
  state->window = window;
  state->queue = &queue_->events;
  state->title = desc.title;
  // The state is on the heap, so this address survives moves of the Window. It has to be taken
  // before the state is moved from below.
  glfwSetWindowUserPointer(window, state.get());
  Window result(std::move(state));

  if (desc.icon != nullptr) {
    // GLFWimage wants a mutable pointer, but GLFW only reads the pixels and copies them before the
    // call returns.
    GLFWimage image{static_cast<int>(desc.icon->width), static_cast<int>(desc.icon->height),
                    const_cast<unsigned char*>(desc.icon->rgba.data())};
    glfwSetWindowIcon(window, 1, &image);
  }
  // Some window managers ignore the maximised hint of a window that is not mapped yet.
  if (desc.maximized && desc.visible)
    glfwMaximizeWindow(window);

  // Installed after the user pointer and queue are set, because each callback dereferences both.
  glfwSetFramebufferSizeCallback(window, on_framebuffer_size);
  glfwSetWindowCloseCallback(window, on_close);
  glfwSetKeyCallback(window, on_key);
  glfwSetCharCallback(window, on_char);
  glfwSetCursorPosCallback(window, on_cursor_position);
  glfwSetCursorEnterCallback(window, on_cursor_enter);
  glfwSetScrollCallback(window, on_scroll);
  glfwSetMouseButtonCallback(window, on_mouse_button);
  glfwSetWindowFocusCallback(window, on_focus);
  glfwSetWindowContentScaleCallback(window, on_content_scale);
  return result;
}

void EventLoop::collect_events(bool wait, std::vector<WindowEvent>& out) {
  if (wait)
    glfwWaitEvents();
  else
    glfwPollEvents();
  for (WindowEvent& event : queue_->events)
    out.push_back(std::move(event));
  queue_->events.clear();
}

void EventLoop::run(
    const std::function<void(const Event& event, ControlFlow& control_flow)>& handler) {
  // Kept across events and iterations: a handler that sets Wait once keeps waiting until it sets
  // something else.
  ControlFlow control_flow = ControlFlow::Poll;
  // True when the handler asked to end after this event.
  const auto deliver = [&](const Event& event) {
    handler(event, control_flow);
    return control_flow == ControlFlow::Exit;
  };
  std::vector<WindowEvent> events;
  for (;;) {
    if (deliver(NewEventsEvent{}))
      break;
    events.clear();
    // The batch is separate from the queue, so a GLFW call made by the handler can fire callbacks
    // without disturbing the iteration below; those events come in the next batch.
    collect_events(control_flow == ControlFlow::Wait, events);
    bool exit = false;
    for (const WindowEvent& event : events) {
      // Exit drops the rest of the batch and skips MainEventsClearedEvent, so no further frame is
      // started.
      if (deliver(event)) {
        exit = true;
        break;
      }
    }
    if (exit || deliver(MainEventsClearedEvent{}))
      break;
  }
  // The handler needs a control flow to write to, but the loop is over and its choice has no
  // effect.
  ControlFlow ignored = ControlFlow::Exit;
  handler(LoopDestroyedEvent{}, ignored);
}

}  // namespace morvex
