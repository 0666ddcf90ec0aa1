/*
 * Feeds window events to an InputManager and checks the public fields it builds up from them.
 * Cursor position, modifiers and held buttons last from frame to frame, while commands, drag
 * amounts, wheel steps, the resize and the close request gather until clear_frame_input() resets
 * them. Order matters: a key or cursor event is judged by the modifier and button events that came
 * before it. The two flags after each event say whether the user interface claims the keyboard and
 * the pointer.
 */
#include "lib/input_manager.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <limits>

namespace morvex {
namespace {

// The defaults let a table row name just the command it expects; the others are then checked to be
// false.
struct Commands {
  bool reset_viewport = false;
  bool run = false;
  bool remove_last = false;
  bool open_screenshot = false;
};

// The values are matched to the members of Commands by position. All are bool, so a changed order
// would still compile and mix up the commands.
Commands commands_of(const InputManager& input) {
  return {input.reset_viewport, input.run, input.remove_last, input.open_screenshot};
}

TEST(InputManager, KeysGiveCommandsOnlyOnPressWithoutModifiersOrTextInput) {
  struct Case {
    const char* name;
    int key;
    Modifiers modifiers;
    bool ui_wants_keyboard;
    bool pressed;
    bool repeat;
    Commands expected;
  };
  // A held key that repeats counts as a press, but a release does not. One modifier of any kind,
  // or a text field that wants the keyboard, is enough to suppress the command.
  const Case cases[] = {
      {"A", GLFW_KEY_A, {}, false, true, false, {.reset_viewport = true}},
      {"Return", GLFW_KEY_ENTER, {}, false, true, false, {.run = true}},
      {"keypad Enter", GLFW_KEY_KP_ENTER, {}, false, true, false, {.run = true}},
      {"Delete", GLFW_KEY_DELETE, {}, false, true, false, {.remove_last = true}},
      {"P", GLFW_KEY_P, {}, false, true, false, {.open_screenshot = true}},
      {"held P repeating", GLFW_KEY_P, {}, false, true, true, {.open_screenshot = true}},
      {"other key", GLFW_KEY_B, {}, false, true, false, {}},
      {"Backspace", GLFW_KEY_BACKSPACE, {}, false, true, false, {}},
      {"unknown key", GLFW_KEY_UNKNOWN, {}, false, true, false, {}},
      {"A released", GLFW_KEY_A, {}, false, false, false, {}},
      {"control A", GLFW_KEY_A, {.control = true}, false, true, false, {}},
      {"shift P", GLFW_KEY_P, {.shift = true}, false, true, false, {}},
      {"alt Delete", GLFW_KEY_DELETE, {.alt = true}, false, true, false, {}},
      {"control Return", GLFW_KEY_ENTER, {.control = true}, false, true, false, {}},
      {"logo Return", GLFW_KEY_ENTER, {.logo = true}, false, true, false, {}},
      {"A into a text field", GLFW_KEY_A, {}, true, true, false, {}},
      {"P into a text field", GLFW_KEY_P, {}, true, true, false, {}},
      {"Delete in a text field", GLFW_KEY_DELETE, {}, true, true, false, {}},
      {"Return in a text field", GLFW_KEY_ENTER, {}, true, true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputManager input;
    // The modifiers arrive in an event of their own, which has to come before the key it should
    // affect.
    input.handle_window_event(ModifiersChangedEvent{c.modifiers}, c.ui_wants_keyboard, false);
    input.handle_window_event(KeyEvent{c.key, 0, c.pressed, c.repeat}, c.ui_wants_keyboard, false);
    const Commands got = commands_of(input);
    // All four flags are compared, so a key that sets a second command besides the expected one
    // fails as well.
    EXPECT_EQ(got.reset_viewport, c.expected.reset_viewport);
    EXPECT_EQ(got.run, c.expected.run);
    EXPECT_EQ(got.remove_last, c.expected.remove_last);
    EXPECT_EQ(got.open_screenshot, c.expected.open_screenshot);
  }
}

// A ModifiersChangedEvent replaces the whole modifier state: the empty one lifts control, and the
// same key then works.
TEST(InputManager, ReleasedModifiersNoLongerBlockKeys) {
  InputManager input;
  input.handle_window_event(ModifiersChangedEvent{Modifiers{.control = true}}, false, false);
  input.handle_window_event(KeyEvent{GLFW_KEY_A, 0, true, false}, false, false);
  EXPECT_FALSE(input.reset_viewport);
  input.handle_window_event(ModifiersChangedEvent{Modifiers{}}, false, false);
  input.handle_window_event(KeyEvent{GLFW_KEY_A, 0, true, false}, false, false);
  EXPECT_TRUE(input.reset_viewport);
}

TEST(InputManager, CursorDragsByButtons) {
  struct Case {
    const char* name;
    bool left;
    bool right;
    bool shift;
    glm::vec2 rotate;
    glm::vec2 ground_pan;
    glm::vec2 screen_pan;
    float smooth_zoom;
  };
  // Each case moves the cursor from (10, 20) to (13, 16): dx = 3, dy = -4.
  const Case cases[] = {
      {"left", true, false, false, {-3.0f, 4.0f}, {}, {}, 0.0f},
      {"left with shift", true, false, true, {-3.0f, 4.0f}, {}, {}, 0.0f},
      {"right", false, true, false, {}, {}, {3.0f, 4.0f}, 0.0f},
      {"right with shift", false, true, true, {}, {3.0f, 4.0f}, {}, 0.0f},
      {"both", true, true, false, {}, {}, {}, 4.0f},
      {"none", false, false, false, {}, {}, {}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputManager input;
    // Sets the starting point while no button is held; otherwise the first drag would be measured
    // from (0, 0).
    input.handle_window_event(CursorMovedEvent{10.0, 20.0}, false, false);
    input.handle_window_event(ModifiersChangedEvent{Modifiers{.shift = c.shift}}, false, false);
    if (c.left)
      input.handle_window_event(MouseButtonEvent{GLFW_MOUSE_BUTTON_LEFT, true}, false, false);
    if (c.right)
      input.handle_window_event(MouseButtonEvent{GLFW_MOUSE_BUTTON_RIGHT, true}, false, false);
    input.clear_frame_input();
    // Two moves in one frame must add up: (1, -2) and then (2, -2) give (3, -4). Keeping just the
    // last move would fail.
    input.handle_window_event(CursorMovedEvent{11.0, 18.0}, false, false);
    input.handle_window_event(CursorMovedEvent{13.0, 16.0}, false, false);
    EXPECT_EQ(input.cursor_position, glm::dvec2(13.0, 16.0));
    EXPECT_EQ(input.rotate, c.rotate);
    EXPECT_EQ(input.ground_pan, c.ground_pan);
    EXPECT_EQ(input.screen_pan, c.screen_pan);
    EXPECT_EQ(input.smooth_zoom, c.smooth_zoom);
  }
}

TEST(InputManager, DragsOverTheUserInterfaceAreIgnoredButReleasesCount) {
  InputManager input;
  input.handle_window_event(MouseButtonEvent{GLFW_MOUSE_BUTTON_LEFT, true}, false, false);
  // A press over the user interface is still recorded as held; it is the movement there that is
  // ignored.
  input.handle_window_event(MouseButtonEvent{GLFW_MOUSE_BUTTON_RIGHT, true}, false, true);
  EXPECT_TRUE(input.left_down);
  EXPECT_TRUE(input.right_down);

  // With both buttons held, this move would change the zoom by -60 if it counted. Not even the
  // cursor position follows it.
  input.handle_window_event(CursorMovedEvent{50.0, 60.0}, false, true);
  input.handle_window_event(MouseWheelEvent{0.0, 1.0}, false, true);
  EXPECT_EQ(input.cursor_position, glm::dvec2(0.0, 0.0));
  EXPECT_EQ(input.smooth_zoom, 0.0f);
  EXPECT_EQ(input.wheel_steps, 0);

  // If releases over the user interface were dropped, the buttons would stay held and later moves
  // would go on dragging.
  input.handle_window_event(MouseButtonEvent{GLFW_MOUSE_BUTTON_LEFT, false}, false, true);
  input.handle_window_event(MouseButtonEvent{GLFW_MOUSE_BUTTON_RIGHT, false}, false, true);
  EXPECT_FALSE(input.left_down);
  EXPECT_FALSE(input.right_down);

  // The middle button holds nothing.
  input.handle_window_event(MouseButtonEvent{GLFW_MOUSE_BUTTON_MIDDLE, true}, false, false);
  EXPECT_FALSE(input.left_down);
  EXPECT_FALSE(input.right_down);
}

TEST(InputManager, EachWheelEventIsOneStep) {
  struct Case {
    double lines;
    int32_t steps;
  };
  // Only the sign of the vertical amount counts, so 0.01 and 120 are both one step. NaN is neither
  // above nor below zero and gives none.
  const Case cases[] = {
      {3.0, 1},
      {0.01, 1},
      {120.0, 1},
      {-0.5, -1},
      {-7.0, -1},
      {0.0, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    InputManager input;
    input.handle_window_event(MouseWheelEvent{0.0, c.lines}, false, false);
    EXPECT_EQ(input.wheel_steps, c.steps);
  }
  // Steps of separate events add up within a frame: three of -1 give -3, and the sideways event
  // has a vertical amount of 0 and adds nothing.
  InputManager input;
  for (int event = 0; event < 3; ++event)
    input.handle_window_event(MouseWheelEvent{0.0, -1.0}, false, false);
  input.handle_window_event(MouseWheelEvent{5.0, 0.0}, false, false);  // sideways only
  EXPECT_EQ(input.wheel_steps, -3);
}

TEST(InputManager, ClearingKeepsCursorModifiersAndHeldButtons) {
  InputManager input;
  input.handle_window_event(CursorMovedEvent{4.0, 5.0}, false, false);
  input.handle_window_event(MouseButtonEvent{GLFW_MOUSE_BUTTON_LEFT, true}, false, false);
  input.handle_window_event(MouseButtonEvent{GLFW_MOUSE_BUTTON_RIGHT, true}, false, false);
  // Both buttons are held and dy is 4, so this move gives a zoom of -4.
  input.handle_window_event(CursorMovedEvent{4.0, 9.0}, false, false);
  input.handle_window_event(ModifiersChangedEvent{Modifiers{.shift = true}}, false, false);
  input.handle_window_event(MouseButtonEvent{GLFW_MOUSE_BUTTON_LEFT, false}, false, false);
  // Right button with shift and dx = 2: a ground pan of (2, 0).
  input.handle_window_event(CursorMovedEvent{6.0, 9.0}, false, false);
  input.handle_window_event(MouseButtonEvent{GLFW_MOUSE_BUTTON_RIGHT, false}, false, false);
  input.handle_window_event(MouseButtonEvent{GLFW_MOUSE_BUTTON_RIGHT, true}, false, false);
  input.handle_window_event(ModifiersChangedEvent{Modifiers{}}, false, false);
  // Shift is lifted by now, so dx = 1 goes to the screen pan. The earlier ground pan and zoom
  // stay, as nothing has been cleared.
  input.handle_window_event(CursorMovedEvent{7.0, 9.0}, false, false);
  input.handle_window_event(ModifiersChangedEvent{Modifiers{.alt = true}}, false, false);
  input.handle_window_event(MouseButtonEvent{GLFW_MOUSE_BUTTON_LEFT, true}, false, false);
  input.handle_window_event(MouseWheelEvent{0.0, 1.0}, false, false);
  input.handle_window_event(ResizedEvent{800, 600}, false, false);
  // The later of two resizes in a frame wins.
  input.handle_window_event(ResizedEvent{1024, 768}, false, false);
  input.handle_window_event(CloseRequestedEvent{}, false, false);
  // Alt has to be lifted first, or the four keys below would give no commands.
  input.handle_window_event(ModifiersChangedEvent{Modifiers{}}, false, false);
  for (const int key : {GLFW_KEY_A, GLFW_KEY_ENTER, GLFW_KEY_DELETE, GLFW_KEY_P})
    input.handle_window_event(KeyEvent{key, 0, true, false}, false, false);

  EXPECT_EQ(input.smooth_zoom, -4.0f);
  EXPECT_EQ(input.ground_pan, glm::vec2(2.0f, 0.0f));
  EXPECT_EQ(input.screen_pan, glm::vec2(1.0f, 0.0f));
  EXPECT_EQ(input.wheel_steps, 1);
  ASSERT_TRUE(input.resized.has_value());
  EXPECT_EQ(input.resized->width, 1024u);
  EXPECT_EQ(input.resized->height, 768u);
  EXPECT_TRUE(input.close_requested);
  EXPECT_TRUE(input.reset_viewport && input.run && input.remove_last && input.open_screenshot);

  // Control is set just before clearing so that kept modifiers can be told from default ones.
  input.handle_window_event(ModifiersChangedEvent{Modifiers{.control = true}}, false, false);
  input.clear_frame_input();
  EXPECT_EQ(input.ground_pan, glm::vec2(0.0f));
  EXPECT_EQ(input.screen_pan, glm::vec2(0.0f));
  EXPECT_EQ(input.rotate, glm::vec2(0.0f));
  EXPECT_EQ(input.smooth_zoom, 0.0f);
  EXPECT_EQ(input.wheel_steps, 0);
  EXPECT_FALSE(input.resized.has_value());
  EXPECT_FALSE(input.reset_viewport || input.run || input.remove_last || input.close_requested ||
               input.open_screenshot);
  EXPECT_EQ(input.cursor_position, glm::dvec2(7.0, 9.0));
  EXPECT_EQ(input.modifiers, Modifiers{.control = true});
  // Left was pressed again after its release, so both buttons are held when the frame is cleared
  // and must remain so, or a drag would break off at each frame.
  EXPECT_TRUE(input.left_down);
  EXPECT_TRUE(input.right_down);
}

}  // namespace
}  // namespace morvex
