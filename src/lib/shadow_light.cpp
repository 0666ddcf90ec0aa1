#include "lib/shadow_light.h"

#include <glm/geometric.hpp>

#include <array>
#include <cmath>
#include <optional>

namespace morvex {

namespace {

constexpr float view_box_scale = 5.0f;  // the light covers five times the framed size
constexpr float light_extent_scale = 1.2f;
constexpr float light_tilt = 0.01f;  // towards +Y, per unit of downward direction
constexpr float light_near = 0.1f;
constexpr float fallback_extent = 1.0f;

float extent_of(const mesh::BoundingBoxF& box) {
  return light_extent_scale * glm::length(box.max - box.min);
}

bool is_usable(float extent) {
  return extent > 0.0f && std::isfinite(extent);
}

}  // namespace

renderer::DirectionalLight compute_shadow_light(const mesh::BoundingBoxF& ground_plane_box,
                                                const mesh::BoundingBoxF& scene_box,
                                                const Camera& camera) {
  const float s = camera.size_for_radius(camera.radius) * view_box_scale;
  const mesh::BoundingBoxF view_box{camera.target - glm::vec3(s), camera.target + glm::vec3(s)};
  const std::array<mesh::BoundingBoxF, 3> boxes{ground_plane_box, scene_box, view_box};
  const std::optional<mesh::BoundingBoxF> overlap = mesh::bounding_box_intersection(boxes);

  mesh::BoundingBoxF box = overlap ? *overlap : view_box;
  float extent = extent_of(box);
  // A single point (everything drawn collapsed onto the ground plane) has no width to light;
  // the box around the target keeps the light's projection buildable.
  if (!is_usable(extent)) {
    box = view_box;
    extent = extent_of(box);
  }
  if (!is_usable(extent))
    extent = fallback_extent;

  renderer::DirectionalLight light;
  light.position = glm::vec3((box.min.x + box.max.x) / 2.0f, (box.min.y + box.max.y) / 2.0f,
                             (box.min.z + box.max.z) / 2.0f + extent / 2.0f);
  const float tilt = light_tilt * extent;
  light.direction = glm::vec3(0.0f, tilt, -extent) / std::sqrt(extent * extent + tilt * tilt);
  light.near = light_near;
  light.far = extent;
  light.width = extent;
  return light;
}

}  // namespace morvex
