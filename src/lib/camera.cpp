#include "lib/camera.h"

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <cstdlib>

namespace morvex {

namespace {

// π/2, π and 2π as the floats the camera's angles are measured against.
constexpr float half_pi = 1.5707964f;
constexpr float pi = 3.1415927f;
constexpr float two_pi = 6.2831855f;
// Below this length the cross product +Z x n gives no usable axis.
constexpr float parallel_epsilon = 1.1920929e-7f;
constexpr float fit_margin = 1.005f;

// 0.95 (as a float) to the power `exponent`, the power taken in 64 bits, then rounded back.
float zoom_factor(float exponent) {
  return static_cast<float>(std::pow(static_cast<double>(0.95f), static_cast<double>(exponent)));
}

// The drag (dx, dy) scaled by the pan speed and turned by Rz(azimuth - π/2), in the XY plane.
glm::vec3 ground_offset(const Camera& camera, float dx, float dy) {
  const float k = camera.pan_speed * camera.radius / camera.radius_max;
  const float x = dx * k;
  const float y = dy * k;
  const float angle = camera.azimuth - half_pi;
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  return glm::vec3(x * c - y * s, x * s + y * c, 0.0f);
}

}  // namespace

Camera Camera::for_window(uint32_t width, uint32_t height) {
  Camera camera;
  camera.aspect = static_cast<float>(width) / static_cast<float>(height);
  return camera;
}

glm::vec3 Camera::eye() const {
  const float sin_polar = std::sin(polar);
  return target + radius * glm::vec3(std::cos(azimuth) * sin_polar, std::sin(azimuth) * sin_polar,
                                     std::cos(polar));
}

void Camera::pan_ground(float dx, float dy) {
  target += ground_offset(*this, dx, dy);
}

void Camera::pan_screen(float dx, float dy) {
  // Q turns +Z onto n, the unit vector from the target to the eye; Q is the identity when the
  // radius is 0 or n is +Z. n comes from the angles rather than from eye - target, which loses
  // its digits far from the origin.
  glm::vec3 offset = ground_offset(*this, dx, dy);
  if (radius != 0.0f) {
    const float sin_polar = std::sin(polar);
    const glm::vec3 n = glm::normalize(
        glm::vec3(std::cos(azimuth) * sin_polar, std::sin(azimuth) * sin_polar, std::cos(polar)));
    const glm::vec3 axis = glm::cross(glm::vec3(0.0f, 0.0f, 1.0f), n);
    const float axis_length = glm::length(axis);
    if (axis_length > parallel_epsilon) {
      const float angle = std::acos(glm::clamp(n.z, -1.0f, 1.0f));
      offset = glm::angleAxis(angle, axis / axis_length) * offset;
    } else if (n.z < 0.0f) {
      // Looking straight up from below: no rotation turns the pan sensibly.
      return;
    }
  }
  target += offset;
}

void Camera::rotate(float dx, float dy) {
  // fmod keeps the dividend's sign, so the azimuth lies in (-2π, 2π).
  azimuth = std::fmod(dx * rotation_speed + azimuth, two_pi);
  polar = std::fmax(std::fmin(dy * rotation_speed + polar, pi - polar_margin), polar_margin);
}

void Camera::drag_zoom(float s) {
  const float f = zoom_factor(std::abs(s) * smooth_zoom_speed);
  if (s > 0.0f)
    radius *= f;
  else if (s < 0.0f)
    radius /= f;
  clamp_radius();
}

void Camera::wheel_zoom(int32_t steps) {
  const float f = zoom_factor(zoom_step);
  // One factor at a time, so n steps land where n single-step frames would.
  const int64_t count = std::llabs(static_cast<int64_t>(steps));
  for (int64_t i = 0; i < count; ++i) {
    if (steps > 0)
      radius *= f;
    else
      radius /= f;
  }
  clamp_radius();
}

void Camera::clamp_radius() {
  radius = std::fmax(std::fmin(radius, radius_max), radius_min);
}

float Camera::half_view_angle() const {
  // fmin takes the other operand when one is NaN.
  return std::fmin(fov_y * aspect, fov_y) / 2.0f;
}

float Camera::radius_for_size(float size) const {
  return size * fit_margin / std::tan(half_view_angle());
}

float Camera::size_for_radius(float r) const {
  return r / fit_margin * std::tan(half_view_angle());
}

glm::mat4 Camera::view_matrix() const {
  const glm::vec3 e = eye();
  const glm::vec3 z = glm::normalize(e - target);
  const glm::vec3 x = glm::normalize(glm::cross(glm::vec3(0.0f, 0.0f, 1.0f), z));
  const glm::vec3 y = glm::cross(z, x);
  // Rows x, y, z; glm indexes [column][row].
  glm::mat4 m(1.0f);
  for (int column = 0; column < 3; ++column) {
    m[column][0] = x[column];
    m[column][1] = y[column];
    m[column][2] = z[column];
  }
  m[3][0] = -glm::dot(x, e);
  m[3][1] = -glm::dot(y, e);
  m[3][2] = -glm::dot(z, e);
  return m;
}

glm::mat4 Camera::projection_matrix() const {
  const float t = std::tan(fov_y / 2.0f);
  glm::mat4 m(0.0f);  // glm indexes [column][row]
  m[0][0] = 1.0f / t / aspect;
  m[1][1] = 1.0f / t;
  m[2][2] = (near + far) / (near - far);
  m[3][2] = 2.0f * near * far / (near - far);
  m[2][3] = -1.0f;
  return m;
}

}  // namespace morvex
