#pragma once
// The viewport's orbit camera: an eye circling `target` at `radius`, Z up, with the mouse
// moves that drive it (pans, rotation, zooms) and its view and projection matrices.
//
// All arithmetic is in 32-bit floats, angles in radians. The clamps keep `radius` within
// [radius_min, radius_max] and `polar` within `polar_margin` of the poles, so the view matrix
// never degenerates. Main thread only.

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <cstdint>

namespace morvex {

struct Camera {
  float aspect = 1.0f;                // width / height of the view
  float radius = 5.0f;                // distance of the eye from the target
  float azimuth = 4.712389f;          // 3π/2: angle of the eye about Z, from +X towards +Y
  float polar = 1.0471976f;           // π/3: angle of the eye from +Z
  glm::vec3 target{0.0f};             // the point looked at and orbited
  float radius_max = 10000.0f;        // largest radius
  float radius_min = 1.0f;            // smallest radius
  float polar_margin = 0.017453292f;  // one degree: polar stays in [margin, π - margin]
  float pan_speed = 10.0f;            // pan scale
  float rotation_speed = 0.005f;      // radians per pixel of rotation drag
  float smooth_zoom_speed = 0.01f;    // exponent of 0.95 per pixel of drag zoom
  float zoom_step = 1.0f;             // exponent of 0.95 per wheel step
  float fov_y = 0.7853982f;           // π/4: vertical field of view
  float near = 0.01f;                 // near plane distance
  float far = 1000.0f;                // far plane distance

  // The start camera for a window client area of width x height physical pixels.
  static Camera for_window(uint32_t width, uint32_t height);

  // target + radius * (cos azimuth sin polar, sin azimuth sin polar, cos polar).
  glm::vec3 eye() const;

  // Moves the target in its Z plane by a drag of (dx, dy), turned with the azimuth and scaled
  // by pan_speed * radius / radius_max.
  void pan_ground(float dx, float dy);
  // Moves the target across the screen: the ground pan's offset turned from +Z onto the view
  // direction. Does nothing when the eye is straight below the target.
  void pan_screen(float dx, float dy);
  // Turns the eye by a drag of (dx, dy) pixels: the azimuth wraps into (-2π, 2π), the polar
  // angle is clamped to the margins.
  void rotate(float dx, float dy);
  // Drag zoom by s pixels: s > 0 moves in by 0.95^(|s| * smooth_zoom_speed), s < 0 out.
  void drag_zoom(float s);
  // Wheel zoom: n > 0 moves in by 0.95^zoom_step n times, n < 0 out |n| times.
  void wheel_zoom(int32_t steps);
  // radius = max(min(radius, radius_max), radius_min); a NaN radius becomes radius_max.
  void clamp_radius();

  // The half view angle a fit frames: min(fov_y * aspect, fov_y) / 2.
  float half_view_angle() const;
  // A "size" is a radius through the view angle: radius = size * 1.005 / tan h.
  float radius_for_size(float size) const;
  float size_for_radius(float r) const;

  // Right-handed look-at from the eye to the target with up +Z (column-major).
  glm::mat4 view_matrix() const;
  // Right-handed perspective projection with clip depth -w at `near` and w at `far`
  // (column-major).
  glm::mat4 projection_matrix() const;
};

}  // namespace morvex
