#include "lib/camera_animation.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace morvex {

namespace {

constexpr float epsilon = 1.1920929e-7f;  // the float machine epsilon
constexpr int newton_step_count = 4;
constexpr auto fit_duration = std::chrono::seconds(1);

// Exactly equal, or apart by at most epsilon absolutely or relative to the larger magnitude.
// An infinity equals only itself; NaN equals nothing.
bool approx_equal(float a, float b) {
  if (a == b)
    return true;
  if (std::isinf(a) || std::isinf(b))
    return false;
  const float difference = std::abs(a - b);
  return difference <= epsilon || difference <= epsilon * std::max(std::abs(a), std::abs(b));
}

// a u³ + b u² + c u for the Bézier coordinate with inner control values p1, p2.
struct Cubic {
  float a, b, c;
  Cubic(float p1, float p2)
      : a(1.0f - 3.0f * p2 + 3.0f * p1), b(3.0f * p2 - 6.0f * p1), c(3.0f * p1) {}
  float value(float u) const { return a * (u * u * u) + b * (u * u) + c * u; }
  float slope(float u) const { return 3.0f * a * (u * u) + 2.0f * b * u + c; }
};

}  // namespace

float EasingCurve::ease(float p) const {
  if (approx_equal(x1, y1) && approx_equal(x2, y2))
    return p;
  const Cubic x(x1, x2);
  float u = p;
  for (int step = 0; step < newton_step_count; ++step) {
    const float slope = x.slope(u);
    // A flat spot ends the search where it is rather than dividing by zero.
    if (slope == 0.0f)
      break;
    u -= (x.value(u) - p) / slope;
  }
  return Cubic(y1, y2).value(u);
}

CameraAnimation start_camera_fit(const Camera& camera, const mesh::BoundingBoxF& box,
                                 CameraClock::time_point now) {
  CameraAnimation animation;
  animation.end_time = now + fit_duration;
  animation.start_target = camera.target;
  animation.start_size = camera.size_for_radius(camera.radius);
  const bool degenerate = approx_equal(box.min.x, box.max.x) &&
                          approx_equal(box.min.y, box.max.y) && approx_equal(box.min.z, box.max.z);
  if (degenerate) {
    animation.end_target = glm::vec3(0.0f);
    animation.end_size = 1.0f;
  } else {
    animation.end_target = (box.min + box.max) / 2.0f;
    animation.end_size = glm::length(box.max - box.min) / 2.0f;
  }
  return animation;
}

CameraFitStep step_camera_animation(const CameraAnimation& animation, CameraClock::time_point now,
                                    const EasingCurve& easing) {
  const auto left = std::max(animation.end_time - now, CameraClock::duration::zero());
  const float seconds_left = std::chrono::duration<float>(left).count();
  const float p = std::clamp(1.0f - seconds_left, 0.0f, 1.0f);
  const float e = easing.ease(p);
  // Without the start term at e = 1, an infinite start cannot poison the end with 0 * inf.
  const float rest = 1.0f - e;
  const glm::vec3 target = rest == 0.0f ? animation.end_target * e
                                        : animation.start_target * rest + animation.end_target * e;
  const float size = e * (animation.end_size - animation.start_size) + animation.start_size;
  return CameraFitStep{target, size};
}

void step_camera_fit(Camera& camera, std::optional<CameraAnimation>& animation,
                     const EasingCurve& easing, CameraClock::time_point now) {
  if (!animation)
    return;
  if (now < animation->end_time) {
    const CameraFitStep step = step_camera_animation(*animation, now, easing);
    camera.target = step.target;
    camera.radius = camera.radius_for_size(step.size);
  } else {
    camera.target = animation->end_target;
    camera.radius = camera.radius_for_size(animation->end_size);
    animation.reset();
  }
  camera.clamp_radius();
}

}  // namespace morvex
