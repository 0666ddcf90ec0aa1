#pragma once
// A plane: a point with two perpendicular unit axes; its normal is x_axis x y_axis.

#include <glm/vec3.hpp>

namespace morvex::mesh {

struct Plane {
  glm::vec3 origin;
  glm::vec3 x_axis;  // unit
  glm::vec3 y_axis;  // unit, perpendicular to x_axis

  // x_axis = x / |x|; y_axis = the unit vector perpendicular to x_axis in the plane of x and
  // y, on the side of y. Stops with "The X and Y vectors defining a plane can't be parallel
  // or reverted" when x x y is exactly zero.
  static Plane from_origin_and_vectors(glm::vec3 origin, glm::vec3 x, glm::vec3 y);

  glm::vec3 normal() const;
};

}  // namespace morvex::mesh
