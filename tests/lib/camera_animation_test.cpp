/*
 * Checks the easing curve and the one-second camera fit that moves the camera to frame a bounding
 * box. start_camera_fit records where the camera is and where it should end, as a target and a
 * size rather than a radius. step_camera_animation computes the eased target and size for a given
 * time, and step_camera_fit writes them to the camera, turning the size into a radius, and empties
 * the optional once the end time is reached. Time is passed in as an argument, so the tests pick
 * exact moments and never wait.
 */
#include "lib/camera_animation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

namespace morvex {
namespace {

using namespace std::chrono_literals;

// An arbitrary start well after the clock's epoch, so a test can also step to a time before it.
const CameraClock::time_point t0 = CameraClock::time_point() + 1000s;
constexpr float inf = std::numeric_limits<float>::infinity();

void expect_near(const glm::vec3& actual, const glm::vec3& expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// When both control points have equal coordinates, X and Y are the same polynomial, so the eased
// value is the input itself. The comparison is exact, which leaves no room for solver rounding. In
// the last curve x1 and y1 are one float step apart and must still count as equal.
TEST(EasingCurve, DiagonalControlPointsGiveTheIdentity) {
  const EasingCurve curves[] = {{0.0f, 0.0f, 1.0f, 1.0f},
                                {0.25f, 0.25f, 0.75f, 0.75f},
                                {0.9f, 0.9f, 0.1f, 0.1f},
                                {0.3f, std::nextafter(0.3f, 1.0f), 0.6f, 0.6f}};
  for (const EasingCurve& curve : curves) {
    SCOPED_TRACE(testing::Message() << curve.x1 << ", " << curve.x2);
    for (const float p : {0.0f, 0.1f, 0.3333f, 0.5f, 0.97f, 1.0f})
      EXPECT_EQ(curve.ease(p), p);
  }
}

TEST(EasingCurve, SolvesTheTimeCurveWithFourNewtonSteps) {
  struct Case {
    const char* name;
    EasingCurve curve;
    float p;
    float expected;
    float tolerance;
  };
  // Hand-computed in double precision. X(u) = p solved, then e = Y(u); for the application's
  // curve Y(u) = 3u² - 2u³. The steep curve's Newton search is still far off after four steps
  // (three give 0.1555, five 0.2034, the exact solution 0.2036).
  const Case cases[] = {
      {"application, start", camera_fit_easing, 0.0f, 0.0f, 0.0f},
      {"application, middle", camera_fit_easing, 0.5f, 0.5f, 1e-6f},
      {"application, quarter", camera_fit_easing, 0.25f, 0.0618668f, 1e-5f},
      {"application, three quarters", camera_fit_easing, 0.75f, 0.9381332f, 1e-5f},
      {"application, end", camera_fit_easing, 1.0f, 1.0f, 1e-6f},
      {"steep", {0.95f, 0.0f, 0.05f, 1.0f}, 0.45f, 0.1966234f, 1e-5f},
      // X'(0) = 0: the search stops at once instead of dividing by zero.
      {"flat start", {0.0f, 0.3f, 1.0f, 0.7f}, 0.0f, 0.0f, 0.0f},
      // X'(1) = 0 too.
      {"flat end", {0.0f, 0.3f, 1.0f, 0.7f}, 1.0f, 1.0f, 1e-6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float e = c.curve.ease(c.p);
    // Dividing zero by a zero slope would give NaN; this reports that case by itself, before the
    // comparison.
    ASSERT_FALSE(std::isnan(e));
    EXPECT_NEAR(e, c.expected, c.tolerance);
  }
}

TEST(CameraFit, EmptySceneFramesTheOriginAtSquareWindows) {
  Camera camera;  // square window
  camera.target = glm::vec3(3.0f, -2.0f, 1.0f);
  std::optional<CameraAnimation> animation =
      start_camera_fit(camera, mesh::BoundingBoxF{glm::vec3(-1.0f), glm::vec3(1.0f)}, t0);
  EXPECT_EQ(animation->end_time, t0 + 1s);
  EXPECT_EQ(animation->end_target, glm::vec3(0.0f));
  // The box has sides of 2, so its diagonal is 2√3 and the size, half of that, is √3.
  EXPECT_NEAR(animation->end_size, 1.7320508f, 1e-6f);

  // A step exactly at the end time already finishes the fit and empties the optional.
  step_camera_fit(camera, animation, camera_fit_easing, t0 + 1s);
  EXPECT_FALSE(animation.has_value());
  EXPECT_EQ(camera.target, glm::vec3(0.0f));
  // √3 × 1.005 ÷ tan(π/8).
  EXPECT_NEAR(camera.radius, 4.202448f, 1e-4f);
}

TEST(CameraFit, DegenerateBoxesFrameTheOriginAtSizeOne) {
  struct Case {
    const char* name;
    mesh::BoundingBoxF box;
    bool degenerate;
  };
  const float big = 1.0e6f;
  // A box counts as degenerate only when it is closed on all three axes, so the flat square and
  // the box open along Z alone are framed normally. At one million, neighbouring floats are 0.0625
  // apart: far above any tiny absolute limit, yet only about 6e-8 of the coordinate, so that case
  // needs a relative comparison. For the infinite point, max minus min is NaN, so a test on the
  // difference alone would miss it.
  const Case cases[] = {
      {"point", {glm::vec3(5.0f, -3.0f, 2.0f), glm::vec3(5.0f, -3.0f, 2.0f)}, true},
      {"tiny absolute", {glm::vec3(0.0f), glm::vec3(1e-7f, 0.0f, 1e-7f)}, true},
      {"tiny relative", {glm::vec3(big), glm::vec3(std::nextafter(big, inf))}, true},
      {"infinite point", {glm::vec3(inf, 0.0f, 0.0f), glm::vec3(inf, 0.0f, 0.0f)}, true},
      {"one axis open", {glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, 1e-6f)}, false},
      {"flat square", {glm::vec3(-2.0f, -2.0f, 0.0f), glm::vec3(2.0f, 2.0f, 0.0f)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CameraAnimation animation = start_camera_fit(Camera{}, c.box, t0);
    if (c.degenerate) {
      EXPECT_EQ(animation.end_target, glm::vec3(0.0f));
      EXPECT_EQ(animation.end_size, 1.0f);
    } else {
      EXPECT_EQ(animation.end_target, (c.box.min + c.box.max) / 2.0f);
      // The half diagonals of these two boxes are 5e-7 and about 2.83, so a size of exactly 1
      // could only come from the fallback.
      EXPECT_NE(animation.end_size, 1.0f);
    }
  }
}

TEST(CameraFit, BoxFramesItsCentreAtHalfItsDiagonal) {
  const CameraAnimation animation = start_camera_fit(
      Camera{}, mesh::BoundingBoxF{glm::vec3(0.0f), glm::vec3(2.0f, 4.0f, 4.0f)}, t0);
  EXPECT_EQ(animation.end_target, glm::vec3(1.0f, 2.0f, 2.0f));
  // The diagonal is √(4 + 16 + 16) = 6, so half of it is exactly 3 and needs no tolerance.
  EXPECT_EQ(animation.end_size, 3.0f);
}

TEST(CameraFit, StartsAtTheCurrentCameraWithoutAJump) {
  Camera camera = Camera::for_window(1600, 900);
  camera.target = glm::vec3(7.0f, 8.0f, -9.0f);
  camera.radius = 123.4f;
  const glm::vec3 target = camera.target;
  const float radius = camera.radius;
  std::optional<CameraAnimation> animation =
      start_camera_fit(camera, mesh::BoundingBoxF{glm::vec3(-50.0f), glm::vec3(10.0f)}, t0);

  // This computes the step without touching the camera; the call further down applies it.
  const CameraFitStep step = step_camera_animation(*animation, t0, camera_fit_easing);
  EXPECT_EQ(step.target, target);
  EXPECT_EQ(step.size, animation->start_size);

  step_camera_fit(camera, animation, camera_fit_easing, t0);
  ASSERT_TRUE(animation.has_value());
  EXPECT_EQ(camera.target, target);
  // The radius goes through a size and back, which may round, so it gets a relative tolerance; the
  // target is stored as it is and must match exactly.
  EXPECT_NEAR(camera.radius, radius, radius * 1e-6f);
}

TEST(CameraFit, MovesHalfwayAtHalfTimeAndEndsExactlyAfterOneSecond) {
  Camera camera;
  camera.target = glm::vec3(10.0f, 0.0f, 0.0f);
  // The centre is (-2, 1, 0) and the diagonal is 4 long, so the fit ends at size 2. Halfway from
  // (10, 0, 0) the target is (4, 0.5, 0).
  const mesh::BoundingBoxF box{glm::vec3(-2.0f, -1.0f, 0.0f), glm::vec3(-2.0f, 3.0f, 0.0f)};
  std::optional<CameraAnimation> animation = start_camera_fit(camera, box, t0);
  const float start_size = animation->start_size;

  step_camera_fit(camera, animation, camera_fit_easing, t0 + 500ms);
  expect_near(camera.target, glm::vec3(4.0f, 0.5f, 0.0f), 1e-5f);
  EXPECT_NEAR(camera.size_for_radius(camera.radius), (start_size + 2.0f) / 2.0f, 1e-5f);

  // Slow near the end: 900 ms in, the eased progress is already 0.992.
  step_camera_fit(camera, animation, camera_fit_easing, t0 + 900ms);
  ASSERT_TRUE(animation.has_value());
  // The target has 12 units to cover along X, so at 0.992 it stands near 10 - 11.904 = -1.904.
  EXPECT_GT(camera.target.x, -1.95f);
  EXPECT_LT(camera.target.x, -1.9f);

  // A late step lands on the end values exactly instead of running past them.
  step_camera_fit(camera, animation, camera_fit_easing, t0 + 1500ms);
  EXPECT_FALSE(animation.has_value());
  EXPECT_EQ(camera.target, glm::vec3(-2.0f, 1.0f, 0.0f));
  EXPECT_EQ(camera.radius, camera.radius_for_size(2.0f));

  // Nothing moves once the fit has ended.
  camera.radius = 77.0f;
  // With an empty optional the step leaves the camera alone, so a radius set afterwards survives.
  step_camera_fit(camera, animation, camera_fit_easing, t0 + 2s);
  EXPECT_EQ(camera.radius, 77.0f);
}

TEST(CameraFit, StepsBeforeTheStartStayAtTheStart) {
  Camera camera;
  const CameraAnimation animation =
      start_camera_fit(camera, mesh::BoundingBoxF{glm::vec3(1.0f), glm::vec3(3.0f)}, t0);
  // Unclamped, the progress five seconds before the start of a one-second fit would be -5, and the
  // curve would throw the camera far off.
  const CameraFitStep step = step_camera_animation(animation, t0 - 5s, camera_fit_easing);
  EXPECT_EQ(step.target, camera.target);
  EXPECT_EQ(step.size, animation.start_size);
}

TEST(CameraFit, ResizeDuringTheFitIsFollowed) {
  Camera camera;
  std::optional<CameraAnimation> animation =
      start_camera_fit(camera, mesh::BoundingBoxF{glm::vec3(-1.0f), glm::vec3(1.0f)}, t0);
  // The animation stores a size, and the radius is worked out from the camera's aspect at each
  // step. Halving the aspect halves the half angle from π/8 to π/16, so the radius ends at about
  // 8.75 instead of 4.20.
  camera.aspect = 0.5f;  // a tall window: the horizontal angle is the smaller one
  step_camera_fit(camera, animation, camera_fit_easing, t0 + 1s);
  // √3 × 1.005 ÷ tan(π/16).
  EXPECT_NEAR(camera.radius, 8.751145f, 1e-4f);
}

TEST(CameraFit, RadiusIsClampedDuringAndAfterTheFit) {
  Camera camera;
  std::optional<CameraAnimation> animation =
      start_camera_fit(camera, mesh::BoundingBoxF{glm::vec3(-1e5f), glm::vec3(1e5f)}, t0);
  // The half diagonal is about 173205, which would need a radius near 420000, so the upper limit
  // already applies before the fit ends.
  step_camera_fit(camera, animation, camera_fit_easing, t0 + 800ms);
  EXPECT_EQ(camera.radius, 10000.0f);
  step_camera_fit(camera, animation, camera_fit_easing, t0 + 1s);
  EXPECT_EQ(camera.radius, 10000.0f);

  animation = start_camera_fit(
      camera, mesh::BoundingBoxF{glm::vec3(0.0f), glm::vec3(0.01f, 0.0f, 0.0f)}, t0 + 2s);
  // Here the size is 0.005 and would give a radius of about 0.012, so the lower limit of 1
  // applies.
  step_camera_fit(camera, animation, camera_fit_easing, t0 + 3s);
  EXPECT_EQ(camera.radius, 1.0f);
}

TEST(CameraFit, ANewResetStartsFromTheCameraMidway) {
  Camera camera;
  const mesh::BoundingBoxF box{glm::vec3(8.0f), glm::vec3(12.0f)};
  std::optional<CameraAnimation> animation = start_camera_fit(camera, box, t0);
  step_camera_fit(camera, animation, camera_fit_easing, t0 + 400ms);
  const glm::vec3 midway = camera.target;
  // The new fit replaces the running one: it starts at the target reached so far, which avoids a
  // jump, and gets a full second of its own, ending at 1400 ms rather than 1000 ms.
  animation = start_camera_fit(camera, box, t0 + 400ms);
  EXPECT_EQ(animation->start_target, midway);
  EXPECT_EQ(animation->end_time, t0 + 1400ms);
}

}  // namespace
}  // namespace morvex
