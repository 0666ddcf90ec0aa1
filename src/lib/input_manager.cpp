/*
 * Sorts each window event by type into the fields of InputManager. Cursor moves and wheel events
 * add up over a frame, key commands latch to true, and a resize replaces the one before it. A drag
 * also depends on what earlier events left behind (held buttons, modifiers, last cursor position),
 * so events have to be passed in the order they happened. clear_frame_input drops the sums and
 * commands but keeps that state.
 */
#include "lib/input_manager.h"

#include <GLFW/glfw3.h>

#include <type_traits>
#include <variant>

namespace morvex {

namespace {

void handle_key(InputManager& input, const KeyEvent& event, bool ui_wants_keyboard) {
  if (ui_wants_keyboard || input.modifiers.any() || event.key == GLFW_KEY_UNKNOWN || !event.pressed)
    return;
  switch (event.key) {
    case GLFW_KEY_A:
      input.reset_viewport = true;
      break;
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER:
      input.run = true;
      break;
    case GLFW_KEY_DELETE:
      input.remove_last = true;
      break;
    case GLFW_KEY_P:
      input.open_screenshot = true;
      break;
    default:
      break;
  }
}

void handle_cursor(InputManager& input, const CursorMovedEvent& event) {
  // Both differences are needed before the stored position is overwritten, and are taken in double
  // so that only the small result is rounded to float.
  const float dx = static_cast<float>(event.x - input.cursor_position.x);
  const float dy = static_cast<float>(event.y - input.cursor_position.y);
  input.cursor_position = glm::dvec2(event.x, event.y);
  // Screen y grows downwards; the pans take it upwards.
  if (input.left_down && input.right_down) {
    // Both buttons are tested first, since either single-button branch would match too. Moving up
    // from y 100 to 90 gives dy = -10 and adds 10 to the zoom.
    input.smooth_zoom -= dy;
  } else if (input.left_down) {
    input.rotate -= glm::vec2(dx, dy);
  } else if (input.right_down) {
    // Shift is looked up at each move, so pressing it during a drag sends only the later movement
    // to ground_pan.
    if (input.modifiers.shift)
      input.ground_pan += glm::vec2(dx, -dy);
    else
      input.screen_pan += glm::vec2(dx, -dy);
  }
}

void handle_wheel(InputManager& input, const MouseWheelEvent& event) {
  // One event is one step, however far it scrolls; NaN compares false both ways.
  if (event.y > 0.0)
    input.wheel_steps += 1;
  else if (event.y < 0.0)
    input.wheel_steps -= 1;
}

void handle_button(InputManager& input, const MouseButtonEvent& event) {
  if (event.button == GLFW_MOUSE_BUTTON_LEFT)
    input.left_down = event.pressed;
  else if (event.button == GLFW_MOUSE_BUTTON_RIGHT)
    input.right_down = event.pressed;
}

}  // namespace

void InputManager::handle_window_event(const WindowEvent& event, bool ui_wants_keyboard,
                                       bool ui_wants_mouse) {
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        // The chain has no final else: an event type without a branch here compiles and is
        // ignored.
        if constexpr (std::is_same_v<E, ResizedEvent>) {
          resized = e;
        } else if constexpr (std::is_same_v<E, CloseRequestedEvent>) {
          close_requested = true;
        } else if constexpr (std::is_same_v<E, ModifiersChangedEvent>) {
          modifiers = e.modifiers;
        } else if constexpr (std::is_same_v<E, KeyEvent>) {
          handle_key(*this, e, ui_wants_keyboard);
        } else if constexpr (std::is_same_v<E, CursorMovedEvent>) {
          if (!ui_wants_mouse)
            handle_cursor(*this, e);
        } else if constexpr (std::is_same_v<E, MouseWheelEvent>) {
          if (!ui_wants_mouse)
            handle_wheel(*this, e);
        } else if constexpr (std::is_same_v<E, MouseButtonEvent>) {
          handle_button(*this, e);
        }
      },
      event);
}

void InputManager::clear_frame_input() {
  ground_pan = glm::vec2(0.0f);
  screen_pan = glm::vec2(0.0f);
  rotate = glm::vec2(0.0f);
  smooth_zoom = 0.0f;
  wheel_steps = 0;
  resized.reset();
  reset_viewport = false;
  run = false;
  remove_last = false;
  close_requested = false;
  open_screenshot = false;
}

}  // namespace morvex
