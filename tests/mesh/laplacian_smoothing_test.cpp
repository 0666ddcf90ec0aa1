#include "mesh/laplacian_smoothing.h"

#include "mesh/topology.h"
#include "support/shapes.h"

#include <gtest/gtest.h>

#include <vector>

namespace morvex::mesh {
namespace {

using V = glm::vec3;

LaplacianSmoothingResult relax(const Mesh& mesh, uint32_t iterations,
                               std::span<const uint32_t> fixed = {}, bool stop = false,
                               NormalStrategy strategy = NormalStrategy::Flat) {
  const AdjacencyTable table = compute_vertex_to_vertex_topology(mesh);
  return laplacian_smoothing(mesh, table, iterations, fixed, stop, strategy);
}

// An n x n grid of integer points in the XY plane, every square split along the same
// diagonal:
//   6--7--8
//   | /| /|
//   |/ |/ |
//   3--4--5
//   | /| /|
//   |/ |/ |
//   0--1--2
// Each interior vertex has six neighbours placed symmetrically about it.
Mesh integer_grid(uint32_t n) {
  std::vector<V> vertices;
  for (uint32_t y = 0; y < n; ++y) {
    for (uint32_t x = 0; x < n; ++x)
      vertices.push_back(V(float(x), float(y), 0));
  }
  std::vector<VertexTriple> triples;
  for (uint32_t y = 0; y + 1 < n; ++y) {
    for (uint32_t x = 0; x + 1 < n; ++x) {
      const uint32_t a = y * n + x;
      triples.push_back({a, a + 1, a + n + 1});
      triples.push_back({a, a + n + 1, a + n});
    }
  }
  return Mesh::from_triangle_faces_with_vertices_and_computed_normals(triples, vertices,
                                                                      NormalStrategy::Flat);
}

std::vector<uint32_t> border_of_grid(uint32_t n) {
  std::vector<uint32_t> border;
  for (uint32_t y = 0; y < n; ++y) {
    for (uint32_t x = 0; x < n; ++x) {
      if (x == 0 || y == 0 || x == n - 1 || y == n - 1)
        border.push_back(y * n + x);
    }
  }
  return border;
}

TEST(LaplacianSmoothing, ZeroIterationsReturnTheInputAsItIs) {
  for (const shapes::NamedShape& shape : shapes::small_shapes()) {
    SCOPED_TRACE(shape.name);
    // The strategy is not applied: the flat input keeps its flat normals.
    const LaplacianSmoothingResult result = relax(shape.mesh, 0, {}, true, NormalStrategy::Smooth);
    EXPECT_EQ(result.mesh.faces(), shape.mesh.faces());
    EXPECT_EQ(result.mesh.vertices(), shape.mesh.vertices());
    EXPECT_EQ(result.mesh.normals().size(), shape.mesh.normals().size());
    EXPECT_EQ(result.iterations, 0u);
    EXPECT_FALSE(result.stable);
  }
}

TEST(LaplacianSmoothing, TriangleTurnsAboutItsCentroidByMinusOneHalfPerIteration) {
  const Mesh triangle = shapes::one_triangle();  // (0,0,0), (1,0,0), (0,1,0)
  const V centroid(1.0f / 3.0f, 1.0f / 3.0f, 0.0f);
  struct Case {
    uint32_t iterations;
    float factor;
  };
  // Each vertex moves to the mean of the other two previous positions: a simultaneous
  // update, so two iterations scale by (-1/2)^2 (an in-place update would not).
  const Case cases[] = {{1, -0.5f}, {2, 0.25f}, {3, -0.125f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iterations);
    const LaplacianSmoothingResult result = relax(triangle, c.iterations);
    EXPECT_EQ(result.iterations, c.iterations);
    EXPECT_FALSE(result.stable);
    for (std::size_t v = 0; v < 3; ++v) {
      const V expected = centroid + (triangle.vertices()[v] - centroid) * c.factor;
      EXPECT_NEAR(result.mesh.vertices()[v].x, expected.x, 1e-6f);
      EXPECT_NEAR(result.mesh.vertices()[v].y, expected.y, 1e-6f);
      EXPECT_EQ(result.mesh.vertices()[v].z, 0.0f);
    }
  }
  // After one step exactly: vertex 0 at the mean of (1,0,0) and (0,1,0).
  EXPECT_EQ(relax(triangle, 1).mesh.vertices()[0], V(0.5f, 0.5f, 0.0f));
}

TEST(LaplacianSmoothing, NormalsAreRecomputedByTheStrategy) {
  const Mesh box = shapes::closed_box();
  const LaplacianSmoothingResult smooth = relax(box, 1, {}, false, NormalStrategy::Smooth);
  EXPECT_EQ(smooth.mesh.normals().size(), box.vertices().size());
  for (const TriangleFace& face : smooth.mesh.faces())
    EXPECT_EQ(face.normals, face.vertices);
  const LaplacianSmoothingResult flat = relax(box, 1, {}, false, NormalStrategy::Flat);
  EXPECT_EQ(flat.mesh.normals().size(), box.faces().size());
  // The faces keep their vertex indices.
  for (std::size_t f = 0; f < box.faces().size(); ++f) {
    EXPECT_EQ(flat.mesh.faces()[f].vertices, box.faces()[f].vertices);
  }
}

TEST(LaplacianSmoothing, FixedAndIsolatedVerticesStayPut) {
  // Two triangles plus a vertex 4 that no face uses.
  //   3--2
  //   | /|   4
  //   0--1
  const Mesh mesh = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      std::vector<VertexTriple>{{0, 1, 2}, {0, 2, 3}},
      std::vector<V>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {7, 7, 7}}, NormalStrategy::Flat);
  // An index beyond the vertex count matches nothing.
  const uint32_t fixed[] = {2, 99};
  const LaplacianSmoothingResult result = relax(mesh, 3, fixed);
  EXPECT_EQ(result.mesh.vertices()[2], V(1, 1, 0));
  EXPECT_EQ(result.mesh.vertices()[4], V(7, 7, 7));
  EXPECT_NE(result.mesh.vertices()[0], V(0, 0, 0));
  EXPECT_NE(result.mesh.vertices()[1], V(1, 0, 0));
  EXPECT_EQ(result.iterations, 3u);
}

TEST(LaplacianSmoothing, StopsAtTheFirstStableIterationOfAFixedBorderGrid) {
  const Mesh grid = integer_grid(5);
  const std::vector<uint32_t> border = border_of_grid(5);
  const LaplacianSmoothingResult result = relax(grid, 10, border, true);
  EXPECT_EQ(result.iterations, 1u);
  EXPECT_TRUE(result.stable);
  EXPECT_EQ(result.mesh.vertices(), grid.vertices());
}

TEST(LaplacianSmoothing, RunsEveryIterationWithoutStopOrWithoutFixedVertices) {
  const Mesh grid = integer_grid(5);
  const std::vector<uint32_t> border = border_of_grid(5);
  // Stable, but no early stop asked for.
  const LaplacianSmoothingResult no_stop = relax(grid, 10, border, false);
  EXPECT_EQ(no_stop.iterations, 10u);
  EXPECT_TRUE(no_stop.stable);
  // Nothing fixed: no iteration counts as stable, so the run never ends early.
  const LaplacianSmoothingResult free = relax(grid, 10, {}, true);
  EXPECT_EQ(free.iterations, 10u);
  EXPECT_FALSE(free.stable);
}

TEST(LaplacianSmoothing, MovedVertexBreaksStability) {
  // The centre of the grid pulled off the plane: it moves back in the first iteration, so
  // that iteration is not stable; the second is.
  Mesh grid = integer_grid(3);
  std::vector<V> vertices = grid.vertices();
  vertices[4].z = 1.0f;
  const Mesh bumped = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      grid.faces(), vertices, NormalStrategy::Flat);
  const std::vector<uint32_t> border = border_of_grid(3);
  const LaplacianSmoothingResult result = relax(bumped, 10, border, true);
  EXPECT_EQ(result.iterations, 2u);
  EXPECT_TRUE(result.stable);
  EXPECT_EQ(result.mesh.vertices()[4], V(1, 1, 0));
}

}  // namespace
}  // namespace morvex::mesh
