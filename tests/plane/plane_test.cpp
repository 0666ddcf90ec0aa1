/*
 * Checks that Plane::from_origin_and_vectors yields unit, perpendicular axes with y_axis on the
 * side of the given Y vector, stops on parallel or zero vectors, and lets NaN through.
 */
#include "plane/plane.h"

#include "support/stop.h"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <cmath>

namespace morvex::mesh {
namespace {

using V = glm::vec3;

TEST(Plane, AxesAreUnitAndPerpendicularOnTheSideOfY) {
  struct Case {
    const char* name;
    V x;
    V y;
    V x_axis;
    V y_axis;
  };
  // These inputs lead to coordinate axes, so exact comparison works. In the first, taking the part
  // along x out of (1, 1, 0) leaves (0, 1, 0).
  const Case cases[] = {
      {"slanted y", {2, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}},
      {"y below x", {1, 0, 0}, {1, -1, 0}, {1, 0, 0}, {0, -1, 0}},
      {"long vectors", {0, 0, 5}, {0, 3, 3}, {0, 0, 1}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Plane plane = Plane::from_origin_and_vectors(V(1, 2, 3), c.x, c.y);
    EXPECT_EQ(plane.origin, V(1, 2, 3));
    EXPECT_EQ(plane.x_axis, c.x_axis);
    EXPECT_EQ(plane.y_axis, c.y_axis);
    EXPECT_EQ(plane.normal(), glm::cross(c.x_axis, c.y_axis));
  }

  // Square roots of 14 and the like are inexact, hence the tolerances from here on.
  const Plane skew = Plane::from_origin_and_vectors(V(0), V(1, 2, 3), V(-1, 0.5f, 2));
  EXPECT_NEAR(glm::length(skew.x_axis), 1.0f, 1e-6f);
  EXPECT_NEAR(glm::length(skew.y_axis), 1.0f, 1e-6f);
  EXPECT_NEAR(glm::dot(skew.x_axis, skew.y_axis), 0.0f, 1e-6f);
  // y_axis stays in the plane of the two vectors, on y's side.
  EXPECT_NEAR(glm::dot(skew.y_axis, glm::cross(V(1, 2, 3), V(-1, 0.5f, 2))), 0.0f, 1e-5f);
  EXPECT_GT(glm::dot(skew.y_axis, V(-1, 0.5f, 2)), 0.0f);
}

TEST(Plane, ParallelOrZeroVectorsStop) {
  const V cases[][2] = {
      {{2, 0, 0}, {-3, 0, 0}},
      {{1, 1, 1}, {2, 2, 2}},
      {{0, 0, 0}, {0, 1, 0}},
      {{1, 0, 0}, {0, 0, 0}},
  };
  // Opposite directions count as parallel too, and a zero vector in either position stops with the
  // same message.
  for (const auto& c : cases) {
    MV_EXPECT_STOP(Plane::from_origin_and_vectors(V(0), c[0], c[1]),
                   "The X and Y vectors defining a plane can't be parallel or reverted");
  }
}

TEST(Plane, NanPassesTheParallelTest) {
  const Plane plane = Plane::from_origin_and_vectors(V(0), V(std::nanf(""), 0, 0), V(0, 1, 0));
  // No stop happens, so the caller receives a plane whose axis carries the NaN.
  EXPECT_TRUE(std::isnan(plane.x_axis.x));
}

}  // namespace
}  // namespace morvex::mesh
