/*
 * Checks an orbit camera in two ways: by calling its methods directly against values worked out by
 * hand, and by sending mouse events through a real InputManager. On the second path events pile up
 * in the manager, apply_camera_input turns them into pans, rotation and zooms, and the frame's
 * input is then cleared while held buttons and the cursor position carry over. Angles are in
 * radians, Z points up, and pan distances scale with the radius. Comparisons are exact where a
 * value is stored or clamped, and tolerant where trigonometry or rounding comes in.
 */
#include "lib/camera.h"

#include "lib/camera_input.h"
#include "lib/input_manager.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cmath>

namespace morvex {
namespace {

// The tolerance is absolute and applies to each axis. EXPECT rather than ASSERT lets one run
// report all three axes.
void expect_near(const glm::vec3& actual, const glm::vec3& expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Expected matrices are written row by row, as on paper; glm indexes [column][row].
void expect_matrix_near(const glm::mat4& actual, const std::array<std::array<float, 4>, 4>& rows,
                        float tolerance) {
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      // The sixteen checks share one source line, so the trace is what tells a failing entry from
      // the others.
      SCOPED_TRACE(testing::Message() << "row " << row << ", column " << column);
      EXPECT_NEAR(actual[column][row], rows[row][column], tolerance);
    }
  }
}

// Feeds one frame of mouse input through the input manager into the camera.
struct Mouse {
  // Lives as long as the Mouse, so a button pressed once stays down over later frames and each
  // move is measured from the previous cursor position.
  InputManager input;

  void press(int button) {
    input.handle_window_event(MouseButtonEvent{button, true}, false, false);
  }
  void release(int button) {
    input.handle_window_event(MouseButtonEvent{button, false}, false, false);
  }
  void hold_shift(bool held) {
    input.handle_window_event(ModifiersChangedEvent{Modifiers{.shift = held}}, false, false);
  }
  void move_to(double x, double y) {
    input.handle_window_event(CursorMovedEvent{x, y}, false, false);
  }
  void scroll(double lines) {
    input.handle_window_event(MouseWheelEvent{0.0, lines}, false, false);
  }
  void apply_to(Camera& camera) {
    // Apply before clearing: the other order would drop the input, and without the clear the next
    // frame would apply this one's again.
    apply_camera_input(camera, input);
    input.clear_frame_input();
  }
};

TEST(Camera, StartValues) {
  const Camera camera = Camera::for_window(1920, 1080);
  EXPECT_FLOAT_EQ(camera.aspect, 1920.0f / 1080.0f);
  EXPECT_EQ(camera.radius, 5.0f);
  EXPECT_EQ(camera.azimuth, 4.712389f);
  EXPECT_EQ(camera.polar, 1.0471976f);
  EXPECT_EQ(camera.target, glm::vec3(0.0f));
  EXPECT_EQ(camera.radius_max, 10000.0f);
  EXPECT_EQ(camera.radius_min, 1.0f);
  EXPECT_EQ(camera.polar_margin, 0.017453292f);
  EXPECT_EQ(camera.pan_speed, 10.0f);
  EXPECT_EQ(camera.rotation_speed, 0.005f);
  EXPECT_EQ(camera.smooth_zoom_speed, 0.01f);
  EXPECT_EQ(camera.zoom_step, 1.0f);
  EXPECT_EQ(camera.fov_y, 0.7853982f);
  EXPECT_EQ(camera.near, 0.01f);
  EXPECT_EQ(camera.far, 1000.0f);
}

TEST(Camera, StartEyeIsBehindAndAboveTheOrigin) {
  const Camera camera;
  // The eye is target + radius * (sin polar * cos azimuth, sin polar * sin azimuth, cos polar).
  // With polar 60° and azimuth 270° that is 5 * (0, -0.866, 0.5).
  expect_near(camera.eye(), glm::vec3(0.0f, -4.330127f, 2.5f), 1e-5f);
}

TEST(Camera, ViewMatrixMatchesHandComputedLookAt) {
  struct Case {
    const char* name;
    glm::vec3 target;
    float azimuth;
    float polar;
    std::array<std::array<float, 4>, 4> rows;
  };
  // Start camera: eye (0, -4.33, 2.5); x = (1, 0, 0), y = (0, 0.5, 0.866), z = eye / 5.
  // Side camera: eye (6, 2, 3) looking along -X at (1, 2, 3); x = +Y, y = +Z, z = +X.
  const Case cases[] = {
      {"start",
       glm::vec3(0.0f),
       4.712389f,
       1.0471976f,
       {{{1.0f, 0.0f, 0.0f, 0.0f},
         {0.0f, 0.5f, 0.8660254f, 0.0f},
         {0.0f, -0.8660254f, 0.5f, -5.0f},
         {0.0f, 0.0f, 0.0f, 1.0f}}}},
      {"side",
       glm::vec3(1.0f, 2.0f, 3.0f),
       0.0f,
       1.5707964f,
       {{{0.0f, 1.0f, 0.0f, -2.0f},
         {0.0f, 0.0f, 1.0f, -3.0f},
         {1.0f, 0.0f, 0.0f, -6.0f},
         {0.0f, 0.0f, 0.0f, 1.0f}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The radius keeps its start value of 5 in both cases, which is why the target lands at z = -5
    // below.
    Camera camera;
    camera.target = c.target;
    camera.azimuth = c.azimuth;
    camera.polar = c.polar;
    const glm::mat4 view = camera.view_matrix();
    // Each of the first three rows is a camera axis followed by minus its dot product with the
    // eye. For "side" the eye (6, 2, 3) gives -2, -3 and -6.
    expect_matrix_near(view, c.rows, 2e-6f);
    // The eye lands at the origin and the target straight ahead at the radius.
    expect_near(glm::vec3(view * glm::vec4(camera.eye(), 1.0f)), glm::vec3(0.0f), 2e-6f);
    expect_near(glm::vec3(view * glm::vec4(camera.target, 1.0f)), glm::vec3(0.0f, 0.0f, -5.0f),
                2e-6f);
  }
}

TEST(Camera, ProjectionMatrixMatchesHandComputedEntries) {
  Camera camera;
  // With aspect 2 the first entry is 1 / (2t) = 1.207 and the second 1 / t = 2.414, so only the
  // horizontal scale depends on the aspect.
  camera.aspect = 2.0f;
  // t = tan(π/8) = 0.41421356.
  const float m22 = 1000.01f / -999.99f;
  // 2 * far * near / (near - far), with far 1000 and near 0.01.
  const float m23 = 20.0f / -999.99f;
  expect_matrix_near(camera.projection_matrix(),
                     {{{1.2071068f, 0.0f, 0.0f, 0.0f},
                       {0.0f, 2.4142136f, 0.0f, 0.0f},
                       {0.0f, 0.0f, m22, m23},
                       {0.0f, 0.0f, -1.0f, 0.0f}}},
                     1e-6f);
  // Clip depth -w at the near plane and w at the far plane.
  const glm::mat4 projection = camera.projection_matrix();
  // The camera looks along -Z, so points in front of it have negative z.
  const glm::vec4 near_point = projection * glm::vec4(0.0f, 0.0f, -0.01f, 1.0f);
  const glm::vec4 far_point = projection * glm::vec4(0.0f, 0.0f, -1000.0f, 1.0f);
  EXPECT_NEAR(near_point.z / near_point.w, -1.0f, 1e-5f);
  EXPECT_NEAR(far_point.z / far_point.w, 1.0f, 1e-5f);
}

TEST(Camera, WheelScrollOfThreeLinesIsOneStep) {
  Camera camera;
  Mouse mouse;
  // One step multiplies the radius by 0.95: 5 * 0.95 = 4.75.
  mouse.scroll(3.0);
  mouse.apply_to(camera);
  EXPECT_EQ(camera.radius, 4.75f);
  // A fraction of a line still counts as a whole step, here outward: 4.75 / 0.95 = 5.
  mouse.scroll(-0.25);
  mouse.apply_to(camera);
  EXPECT_FLOAT_EQ(camera.radius, 5.0f);
}

TEST(Camera, WheelZoomStaysWithinTheRadiusLimits) {
  Camera camera;
  // Close to the lower limit: four steps give 1.2 * 0.95^4 = 0.98, so the scrolls of this single
  // frame must add up and then be clamped to 1.
  camera.radius = 1.2f;
  Mouse mouse;
  for (int step = 0; step < 20; ++step)
    mouse.scroll(1.0);
  mouse.apply_to(camera);
  EXPECT_EQ(camera.radius, 1.0f);

  // About 180 steps outward lead from radius 1 to 10000. The loop runs far past that, so the limit
  // has to hold under continued scrolling.
  for (int frame = 0; frame < 300; ++frame) {
    for (int step = 0; step < 10; ++step)
      mouse.scroll(-1.0);
    mouse.apply_to(camera);
    ASSERT_LE(camera.radius, 10000.0f);
  }
  EXPECT_EQ(camera.radius, 10000.0f);
}

TEST(Camera, WheelStepsAreAppliedOneFactorAtATime) {
  Camera camera;
  camera.wheel_zoom(3);
  float expected = 5.0f;
  for (int step = 0; step < 3; ++step)
    expected *= 0.95f;
  // Exact on purpose: a single multiplication by a power of 0.95 may round differently from three
  // separate ones.
  EXPECT_EQ(camera.radius, expected);
}

TEST(Camera, DragZoomWithBothButtonsUpZoomsIn) {
  Camera camera;
  Mouse mouse;
  // Places the cursor before the buttons go down, so that the jump from its start position is not
  // part of the drag.
  mouse.move_to(100.0, 500.0);
  mouse.press(GLFW_MOUSE_BUTTON_LEFT);
  mouse.press(GLFW_MOUSE_BUTTON_RIGHT);
  mouse.move_to(100.0, 400.0);  // 100 pixels up: 0.95^1
  mouse.apply_to(camera);
  EXPECT_FLOAT_EQ(camera.radius, 4.75f);
  // With both buttons down the drag only zooms; the right button must not pan and the left must
  // not rotate.
  EXPECT_EQ(camera.target, glm::vec3(0.0f));
  EXPECT_EQ(camera.polar, 1.0471976f);

  mouse.move_to(100.0, 600.0);  // 200 pixels down: 0.95^-2
  mouse.apply_to(camera);
  EXPECT_FLOAT_EQ(camera.radius, 4.75f / 0.95f / 0.95f);

  // The zoom factor for this distance exceeds the range of float, yet the radius must still end at
  // its maximum.
  mouse.move_to(100.0, 1e9);
  mouse.apply_to(camera);
  EXPECT_EQ(camera.radius, 10000.0f);
}

TEST(Camera, PolarClampsAtOneDegreeFromThePoles) {
  Camera camera;
  Mouse mouse;
  mouse.press(GLFW_MOUSE_BUTTON_LEFT);
  // Dragging down turns the eye over the top.
  for (int frame = 1; frame <= 10; ++frame) {
    // Each frame turns by 100 * 0.005 = 0.5 rad, so polar goes 1.047, 0.547, 0.047 and is clamped
    // from the third frame on.
    mouse.move_to(0.0, 100.0 * frame);
    mouse.apply_to(camera);
  }
  EXPECT_EQ(camera.polar, 0.017453292f);
  EXPECT_EQ(camera.azimuth, 4.712389f);

  // 6000 pixels up from y = 1000 is 30 rad, far past the other pole; polar stops there instead of
  // wrapping as azimuth does.
  mouse.move_to(0.0, -5000.0);
  mouse.apply_to(camera);
  EXPECT_EQ(camera.polar, 3.1415927f - 0.017453292f);
}

TEST(Camera, AzimuthTurnsByRotationSpeedPerPixelAndWraps) {
  Camera camera;
  Mouse mouse;
  mouse.press(GLFW_MOUSE_BUTTON_LEFT);
  // The cursor starts at (0, 0), so this move is a drag of exactly one pixel.
  mouse.move_to(-1.0, 0.0);  // one pixel left
  mouse.apply_to(camera);
  EXPECT_FLOAT_EQ(camera.azimuth, 4.712389f + 0.005f);

  struct Case {
    float azimuth;
    float drag;
    float expected;
  };
  // Wrapping keeps the sign: 6.28 + 0.01 becomes 0.0068, its mirror image becomes -0.0068, and
  // -0.99 stays negative instead of moving up by 2π.
  const Case cases[] = {
      {6.28f, 2.0f, 6.29f - 6.2831855f},
      {-6.28f, -2.0f, -(6.29f - 6.2831855f)},
      {1.0f, -2.0f, 0.99f},
      {-1.0f, 2.0f, -0.99f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.azimuth);
    camera.azimuth = c.azimuth;
    camera.rotate(c.drag, 0.0f);
    EXPECT_NEAR(camera.azimuth, c.expected, 1e-5f);
  }

  // Long drags either way keep the azimuth inside (-2π, 2π).
  for (const float pixels : {1.0f, -1.0f}) {
    // 5000 turns of 0.005 rad make 25 rad, which crosses 2π three times in each direction.
    camera.azimuth = 0.0f;
    for (int frame = 0; frame < 5000; ++frame) {
      camera.rotate(pixels, 0.0f);
      ASSERT_LT(std::abs(camera.azimuth), 6.2831855f);
    }
  }
}

TEST(Camera, ShiftRightDragMovesTheTargetOnlyInItsZPlane) {
  const float azimuths[] = {4.712389f, 0.3f, -2.0f};
  for (const float azimuth : azimuths) {
    SCOPED_TRACE(azimuth);
    Camera camera;
    camera.azimuth = azimuth;
    // A nonzero height shows that z is kept, not reset.
    camera.target = glm::vec3(1.0f, 2.0f, 3.5f);
    Mouse mouse;
    mouse.hold_shift(true);
    mouse.press(GLFW_MOUSE_BUTTON_RIGHT);
    mouse.move_to(30.0, -40.0);
    mouse.apply_to(camera);
    EXPECT_EQ(camera.target.z, 3.5f);
    // k = 10 * 5 / 10000; the drag of length 50 moves the target by 0.25.
    EXPECT_NEAR(glm::length(camera.target - glm::vec3(1.0f, 2.0f, 3.5f)), 0.25f, 1e-6f);
  }
}

TEST(Camera, GroundPanAtTheStartCameraFollowsTheAzimuth) {
  Camera camera;  // azimuth 3π/2: the drag turns by π
  // The scale is 0.005 per pixel, so (10, 20) becomes (0.05, 0.1), and the half turn negates both.
  camera.pan_ground(10.0f, 20.0f);
  expect_near(camera.target, glm::vec3(-0.05f, -0.1f, 0.0f), 1e-6f);
}

TEST(Camera, RightDragPansAcrossTheScreenAndCanMoveVertically) {
  struct Case {
    float azimuth;
    float polar;
  };
  const Case cases[] = {{4.712389f, 1.0471976f}, {0.7f, 0.3f}, {2.5f, 2.8f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.azimuth << ", " << c.polar);
    Camera camera;
    camera.azimuth = c.azimuth;
    camera.polar = c.polar;
    const glm::vec3 view_direction = glm::normalize(camera.target - camera.eye());
    Mouse mouse;
    mouse.press(GLFW_MOUSE_BUTTON_RIGHT);
    mouse.move_to(0.0, -20.0);  // 20 pixels up
    mouse.apply_to(camera);
    const glm::vec3 moved = camera.target;
    EXPECT_NEAR(glm::length(moved), 0.1f, 1e-6f);
    // A pan across the screen has no part along the view direction, so the target's depth stays
    // the same.
    EXPECT_NEAR(glm::dot(moved, view_direction), 0.0f, 1e-6f);
    // The vertical part is 0.1 * sin(polar), at least 0.0296 for these cases; a ground pan would
    // leave it at 0.
    EXPECT_GT(std::abs(moved.z), 0.01f);
  }

  // At the start camera, up on the screen is (0, 0.5, 0.866); the drag moves the target
  // against it.
  Camera camera;
  camera.pan_screen(0.0f, 20.0f);
  expect_near(camera.target, glm::vec3(0.0f, -0.05f, -0.08660254f), 1e-6f);
}

TEST(Camera, ScreenPanAlongTheZAxis) {
  Camera from_above;
  // Set directly, because rotate() would stop one degree short of the pole.
  from_above.polar = 0.0f;  // n = +Z: the screen pan is the ground pan
  from_above.pan_screen(10.0f, 20.0f);
  Camera ground;
  ground.pan_ground(10.0f, 20.0f);
  EXPECT_EQ(from_above.target, ground.target);

  Camera from_below;
  // As a float this is slightly more than π, so n misses -Z by a rounding error and the pan must
  // still be skipped.
  from_below.polar = 3.1415927f;  // n = -Z: no sensible turn, so no pan
  from_below.pan_screen(10.0f, 20.0f);
  EXPECT_EQ(from_below.target, glm::vec3(0.0f));
}

TEST(Camera, PanSpeedGrowsWithTheRadius) {
  Camera near_camera;
  near_camera.pan_screen(10.0f, 0.0f);
  Camera far_camera;
  // A hundred times the start radius: 10 pixels move the target by 5 instead of 0.05.
  far_camera.radius = 500.0f;
  far_camera.pan_screen(10.0f, 0.0f);
  EXPECT_NEAR(glm::length(far_camera.target), 100.0f * glm::length(near_camera.target), 1e-4f);
}

TEST(Camera, InputIsAppliedPansThenRotationThenZooms) {
  // The pans use the radius and azimuth from before this frame's rotation and zoom.
  InputManager input;
  // Fields are set directly to put all three kinds of input into one frame. Zooming first would
  // raise the radius to about 13.9 and the pan from 0.5 to 1.39; rotating first would send the pan
  // along Y.
  input.ground_pan = glm::vec2(100.0f, 0.0f);
  input.rotate = glm::vec2(314.0f, 0.0f);
  input.wheel_steps = -20;
  Camera camera;
  apply_camera_input(camera, input);
  expect_near(camera.target, glm::vec3(-0.5f, 0.0f, 0.0f), 1e-6f);
  // 314 * 0.005 = 1.57, which ends at 6.2824, just below the wrap at 2π.
  EXPECT_FLOAT_EQ(camera.azimuth, 4.712389f + 1.57f);
  EXPECT_GT(camera.radius, 5.0f);
}

}  // namespace
}  // namespace morvex
