#pragma once
// "Reset viewport": a one-second eased move of the camera that frames a box.
//
// A fit runs from the camera's target and size to the box's centre and half diagonal. Sizes
// stand for radii through the view angle (Camera::radius_for_size), so a resize during the fit
// is followed. Main thread only.
//
//   if (reset_requested)
//     app.camera_animation = start_camera_fit(app.camera, scene_box, frame_time);
//   ...
//   step_camera_fit(app.camera, app.camera_animation, app.easing, frame_time);

#include "lib/camera.h"
#include "mesh/bounding_box.h"

#include <glm/vec3.hpp>

#include <chrono>
#include <optional>

namespace morvex {

using CameraClock = std::chrono::steady_clock;

// The inner control points of a cubic Bézier timing curve from (0, 0) to (1, 1).
struct EasingCurve {
  float x1 = 0.0f;
  float y1 = 0.0f;
  float x2 = 1.0f;
  float y2 = 1.0f;

  // The eased value of progress p in [0, 1]: Y(u) where X(u) = p, u found by up to four
  // Newton steps from u = p. The identity when (x1, y1) and (x2, y2) lie on the diagonal.
  float ease(float p) const;
};

// The application's timing curve: slow start, slow end.
inline constexpr EasingCurve camera_fit_easing{0.7f, 0.0f, 0.3f, 1.0f};

// A camera fit in progress.
struct CameraAnimation {
  CameraClock::time_point end_time;
  glm::vec3 start_target{0.0f};
  float start_size = 0.0f;
  glm::vec3 end_target{0.0f};
  float end_size = 0.0f;
};

// Where a fit stands at one moment.
struct CameraFitStep {
  glm::vec3 target{0.0f};
  float size = 0.0f;
};

// A fit from the camera as it is to `box`, ending one second after `now`. A box whose corners
// are approximately equal frames the origin at size 1; any other its centre at half its
// diagonal.
CameraAnimation start_camera_fit(const Camera& camera, const mesh::BoundingBoxF& box,
                                 CameraClock::time_point now);

// The target and size of the fit at `now` (meant for now earlier than end_time): progress
// p = 1 - (seconds left), clamped to [0, 1], eased with `easing`.
CameraFitStep step_camera_animation(const CameraAnimation& animation, CameraClock::time_point now,
                                    const EasingCurve& easing);

// The frame's step of a fit in progress: before end_time the camera follows
// step_camera_animation; at or after it the camera takes the end values and the fit ends
// (`animation` becomes absent). The radius is clamped as after a zoom. Nothing without a fit.
void step_camera_fit(Camera& camera, std::optional<CameraAnimation>& animation,
                     const EasingCurve& easing, CameraClock::time_point now);

}  // namespace morvex
