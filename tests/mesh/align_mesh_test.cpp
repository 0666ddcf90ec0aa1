/*
 * Checks align_mesh by building each target from the source mesh with a known transform, so that
 * the expected positions can be worked out by hand. The expected result moves box centre onto box
 * centre and scales by one factor, the ratio of the two box diagonals. Vertices are compared in
 * order and per coordinate with a small tolerance, which allows for float rounding.
 */
#include "mesh/align_mesh.h"

#include "support/shapes.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <array>

namespace morvex::mesh {
namespace {

using V = glm::vec3;

void expect_near(V actual, V expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

Mesh moved(const Mesh& mesh, const glm::mat4& transform) {
  const std::array<glm::mat4, 1> steps = {transform};
  return transformed_copy(mesh, steps, {});
}

TEST(AlignMesh, UnitCubeOntoCubeOfEdgeTwoAtFive) {
  const Mesh cube = shapes::closed_box();  // [0, 1]^3
  // Edge 2 centred at (5, 0, 0): [4, 6] x [-1, 1] x [-1, 1].
  const glm::mat4 to_target = glm::scale(glm::translate(glm::mat4(1.0f), V(4, -1, -1)), V(2.0f));
  const Mesh target = moved(cube, to_target);

  const Mesh aligned = align_mesh(cube, target);
  EXPECT_EQ(aligned.faces(), cube.faces());
  ASSERT_EQ(aligned.vertices().size(), cube.vertices().size());
  for (std::size_t v = 0; v < cube.vertices().size(); ++v) {
    // Centre to origin, double, then shift: corner (0, 0, 0) goes to (4, -1, -1) and (1, 1, 1) to
    // (6, 1, 1).
    expect_near(aligned.vertices()[v], (cube.vertices()[v] - V(0.5f)) * 2.0f + V(5, 0, 0), 1e-5f);
  }
  // A uniform positive scaling keeps every normal's direction.
  ASSERT_EQ(aligned.normals().size(), cube.normals().size());
  for (std::size_t n = 0; n < cube.normals().size(); ++n) {
    expect_near(aligned.normals()[n], cube.normals()[n], 1e-6f);
  }
}

// Equal boxes mean a factor of 1 and no shift, which leaves only rounding error.
TEST(AlignMesh, OntoItselfKeepsThePositions) {
  for (const shapes::NamedShape& shape : shapes::small_shapes()) {
    SCOPED_TRACE(shape.name);
    const Mesh aligned = align_mesh(shape.mesh, shape.mesh);
    for (std::size_t v = 0; v < shape.mesh.vertices().size(); ++v) {
      expect_near(aligned.vertices()[v], shape.mesh.vertices()[v], 1e-5f);
    }
  }
}

TEST(AlignMesh, UsesTheWholeDiagonalNotEachAxis) {
  // A flat 1 x 1 square onto a 3 x 4 rectangle: one factor, |(3, 4, 0)| / |(1, 1, 0)|, for
  // every axis, so the square stays a square.
  const Mesh square = shapes::two_triangles();
  const Mesh target = moved(square, glm::scale(glm::mat4(1.0f), V(3, 4, 1)));
  const Mesh aligned = align_mesh(square, target);
  // About 3.54, so corner (0, 0, 0) lands near (-0.27, 0.23, 0): the result is wider than the
  // target in x and shorter in y, while the centres agree.
  const float s = 5.0f / std::sqrt(2.0f);
  const V center(1.5f, 2.0f, 0.0f);
  for (std::size_t v = 0; v < square.vertices().size(); ++v) {
    expect_near(aligned.vertices()[v], (square.vertices()[v] - V(0.5f, 0.5f, 0)) * s + center,
                1e-5f);
  }
}

}  // namespace
}  // namespace morvex::mesh
