#include "plane/plane.h"

#include "base/invariant.h"

#include <cmath>

namespace morvex::mesh {

namespace {

glm::vec3 cross(glm::vec3 a, glm::vec3 b) {
  return glm::vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// v divided by its Euclidean length (NaN for a zero vector).
glm::vec3 unit(glm::vec3 v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return glm::vec3(v.x / length, v.y / length, v.z / length);
}

}  // namespace

Plane Plane::from_origin_and_vectors(glm::vec3 origin, glm::vec3 x, glm::vec3 y) {
  const glm::vec3 n = cross(x, y);
  // Exact test: a NaN component passes.
  if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) {
    stop("The X and Y vectors defining a plane can't be parallel or reverted");
  }
  return Plane{.origin = origin, .x_axis = unit(x), .y_axis = unit(cross(n, x))};
}

glm::vec3 Plane::normal() const {
  return cross(x_axis, y_axis);
}

}  // namespace morvex::mesh
