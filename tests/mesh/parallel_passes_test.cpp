// The kernel passes that run on every core give the same bits at 1, 2 and 7 threads, and the
// bits of the passes written plainly (support/mesh_references.h). The meshes are large enough
// to be cut into many chunks and have the shapes that stress chunk borders: faces in scrambled
// order (vertices shared by far-apart chunks), a vertex with tens of thousands of faces, NaN
// normals from degenerate faces and orphan vertices, border and non-manifold edges.

#include "base/parallel.h"
#include "mesh/adjacency.h"
#include "mesh/bounding_box.h"
#include "mesh/laplacian_smoothing.h"
#include "mesh/loop_subdivision.h"
#include "mesh/primitive.h"
#include "mesh/topology.h"

#include <glm/gtc/matrix_transform.hpp>
#include "support/mesh_references.h"
#include "support/shapes.h"
#include "support/thread_counts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace morvex::mesh {
namespace {

using V = glm::vec3;

// Bit-for-bit equality of float lists, so that NaN results compare too.
bool same_bits(std::span<const V> a, std::span<const V> b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size_bytes()) == 0;
}

void expect_same_mesh(const Mesh& expected, const Mesh& actual) {
  EXPECT_EQ(actual.faces(), expected.faces());
  EXPECT_TRUE(same_bits(actual.vertices(), expected.vertices()));
  EXPECT_TRUE(same_bits(actual.normals(), expected.normals()));
}

// A fan of `count` triangles around vertex 0 on a wavy rim, so its faces span many chunks and
// its vertex-to-vertex entry takes the path for vertices of many faces.
Mesh fan(uint32_t count, NormalStrategy strategy) {
  std::vector<V> vertices = {V(0, 0, 0)};
  std::vector<VertexTriple> triples;
  for (uint32_t i = 0; i <= count; ++i) {
    const float angle = 6.0f * float(i) / float(count);
    vertices.push_back(V(std::cos(angle), std::sin(angle), 0.1f * float(i % 5)));
  }
  for (uint32_t i = 1; i <= count; ++i)
    triples.push_back({0, i, i + 1});
  return Mesh::from_triangle_faces_with_vertices_and_computed_normals(triples, vertices, strategy);
}

// The faces of `mesh` in a scrambled order, on the same vertices.
Mesh scrambled(const Mesh& mesh, NormalStrategy strategy) {
  std::vector<VertexTriple> triples;
  const std::size_t n = mesh.faces().size();
  for (std::size_t i = 0; i < n; ++i)
    triples.push_back(mesh.faces()[(i * 7919) % n].vertices);
  return Mesh::from_triangle_faces_with_vertices_and_computed_normals(triples, mesh.vertices(),
                                                                      strategy);
}

// Separate triangles with defects spread over the face list: every seventh has zero area
// (a NaN flat normal), every eleventh vertex is used by no face (a NaN smooth normal), and
// every thirteenth triangle gets two more faces on its first edge (a non-manifold edge).
Mesh defects(uint32_t triangle_count, NormalStrategy strategy) {
  std::vector<V> vertices;
  std::vector<VertexTriple> triples;
  for (uint32_t t = 0; t < triangle_count; ++t) {
    const uint32_t a = uint32_t(vertices.size());
    const float x = float(t % 300);
    const float y = float(t / 300);
    vertices.push_back(V(x, y, 0));
    vertices.push_back(t % 7 == 0 ? V(x, y, 0) : V(x + 0.5f, y, 0.25f));
    vertices.push_back(V(x, y + 0.5f, 0));
    if (t % 11 == 0)
      vertices.push_back(V(-1, -1, -1));
    triples.push_back({a, a + 1, a + 2});
    if (t % 13 == 0) {
      const uint32_t apex = uint32_t(vertices.size());
      vertices.push_back(V(x, y, 1));
      vertices.push_back(V(x, y, -1));
      triples.push_back({a + 1, a, apex});
      triples.push_back({a, a + 1, apex + 1});
    }
  }
  return Mesh::from_triangle_faces_with_vertices_and_computed_normals(triples, vertices, strategy);
}

struct Shape {
  std::string name;
  Mesh mesh;
};

std::vector<Shape> large_shapes(NormalStrategy strategy) {
  parallel::set_thread_count(1);
  const Mesh sphere =
      create_uv_sphere(V(0.5f, -1, 2), glm::mat3(1.0f), V(1, 2, 0.5f), 120, 170, strategy);
  std::vector<Shape> shapes;
  shapes.push_back({"sphere", sphere});
  shapes.push_back({"scrambled sphere", scrambled(sphere, strategy)});
  shapes.push_back({"fan", fan(25000, strategy)});
  shapes.push_back({"defects", defects(30000, strategy)});
  return shapes;
}

references::Lists as_lists(const CompactAdjacency& table) {
  references::Lists lists;
  for (std::size_t e = 0; e < table.size(); ++e)
    lists.emplace_back(table[e].begin(), table[e].end());
  return lists;
}

// Runs each pass on the parameter's thread count; the references run on one thread.
class ParallelPasses : public testing_support::AtThreadCount {};

TEST_P(ParallelPasses, AdjacencyTables) {
  for (const Shape& shape : large_shapes(NormalStrategy::Flat)) {
    SCOPED_TRACE(shape.name);
    parallel::set_thread_count(GetParam());
    const std::span<const TriangleFace> faces = shape.mesh.faces();
    const std::size_t vertex_count = shape.mesh.vertices().size();
    const CompactAdjacency v2f = compute_vertex_to_face_table(faces, vertex_count);
    const references::Lists expected_v2f = references::vertex_to_face(faces, vertex_count);
    EXPECT_EQ(as_lists(v2f), expected_v2f);
    EXPECT_EQ(as_lists(compute_face_to_face_table(faces, v2f)),
              references::face_to_face(faces, expected_v2f));
    EXPECT_EQ(as_lists(compute_vertex_to_vertex_table(faces, v2f)),
              references::vertex_to_vertex(faces, vertex_count));
    // The list forms hold the same entries.
    EXPECT_EQ(to_index_lists(v2f), compute_vertex_to_face_topology(faces, vertex_count));
  }
}

TEST_P(ParallelPasses, ComputedNormals) {
  for (const Shape& shape : large_shapes(NormalStrategy::Flat)) {
    SCOPED_TRACE(shape.name);
    parallel::set_thread_count(GetParam());
    const std::span<const TriangleFace> faces = shape.mesh.faces();
    const Mesh smooth = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
        faces, shape.mesh.vertices(), NormalStrategy::Smooth);
    EXPECT_TRUE(
        same_bits(smooth.normals(), references::smooth_normals(shape.mesh.vertices(), faces)));
    for (const TriangleFace& face : smooth.faces())
      ASSERT_EQ(face.normals, face.vertices);
    const Mesh flat = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
        faces, shape.mesh.vertices(), NormalStrategy::Flat);
    // The shapes were built Flat on one thread.
    expect_same_mesh(shape.mesh, flat);
  }
}

TEST_P(ParallelPasses, UvSphere) {
  // The vertices and faces as the layout rule gives them, made one by one.
  const uint32_t parallels = 90;
  const uint32_t meridians = 400;
  const glm::mat4 placement =
      glm::translate(glm::mat4(1.0f), V(1, 2, 3)) * glm::scale(glm::mat4(1.0f), V(2, 1, 1));
  std::vector<V> vertices;
  for (uint32_t i = 1; i <= parallels; ++i) {
    const float theta = (float(i) / float(parallels + 1)) * 3.1415927f;
    for (uint32_t j = 0; j < meridians; ++j) {
      const float phi = (float(j) / float(meridians)) * 6.2831855f;
      const float s = float(std::sin(double(theta)));
      vertices.push_back(transform_point(placement, V(0.5f * s * float(std::cos(double(phi))),
                                                      0.5f * s * float(std::sin(double(phi))),
                                                      0.5f * float(std::cos(double(theta))))));
    }
  }
  vertices.push_back(transform_point(placement, V(0, 0, 0.5f)));
  vertices.push_back(transform_point(placement, V(0, 0, -0.5f)));
  const auto u = [meridians](uint32_t k, uint32_t j) { return k * meridians + j; };
  std::vector<VertexTriple> triples;
  for (uint32_t k = 0; k + 1 < parallels; ++k) {
    for (uint32_t j = 0; j < meridians; ++j) {
      const uint32_t next = (j + 1) % meridians;
      triples.push_back({u(k + 1, j), u(k + 1, next), u(k, next)});
      triples.push_back({u(k, next), u(k, j), u(k + 1, j)});
    }
  }
  const uint32_t north = parallels * meridians;
  for (uint32_t j = 0; j < meridians; ++j) {
    const uint32_t next = (j + 1) % meridians;
    triples.push_back({u(0, j), u(0, next), north});
    triples.push_back({u(parallels - 1, next), u(parallels - 1, j), north + 1});
  }
  for (NormalStrategy strategy : {NormalStrategy::Flat, NormalStrategy::Smooth}) {
    parallel::set_thread_count(1);
    const Mesh expected =
        Mesh::from_triangle_faces_with_vertices_and_computed_normals(triples, vertices, strategy);
    parallel::set_thread_count(GetParam());
    expect_same_mesh(expected, create_uv_sphere(V(1, 2, 3), glm::mat3(1.0f), V(2, 1, 1), parallels,
                                                meridians, strategy));
  }
}

TEST_P(ParallelPasses, LaplacianSmoothing) {
  struct Case {
    uint32_t iterations;
    std::vector<uint32_t> fixed;
    bool stop_when_stable;
  };
  const std::vector<Case> cases = {{4, {}, false}, {30, {0, 5, 17, 4'000'000'000u}, true}};
  for (const Shape& shape : large_shapes(NormalStrategy::Flat)) {
    SCOPED_TRACE(shape.name);
    parallel::set_thread_count(GetParam());
    const std::span<const TriangleFace> faces = shape.mesh.faces();
    const CompactAdjacency v2f = compute_vertex_to_face_table(faces, shape.mesh.vertices().size());
    const CompactAdjacency v2v = compute_vertex_to_vertex_table(faces, v2f);
    for (const Case& c : cases) {
      const references::Relaxed expected = references::relax(
          shape.mesh.vertices(), as_lists(v2v), c.iterations, c.fixed, c.stop_when_stable);
      const LaplacianSmoothingResult relaxed = laplacian_smoothing(
          shape.mesh, v2v, c.iterations, c.fixed, c.stop_when_stable, NormalStrategy::Smooth, &v2f);
      EXPECT_TRUE(same_bits(relaxed.mesh.vertices(), expected.positions));
      EXPECT_TRUE(
          same_bits(relaxed.mesh.normals(), references::smooth_normals(expected.positions, faces)));
      EXPECT_EQ(relaxed.iterations, expected.iterations);
      EXPECT_EQ(relaxed.stable, expected.stable);
    }
  }
}

TEST_P(ParallelPasses, LaplacianSmoothingStopsAtTheSameStableIteration) {
  // A flat grid with its border fixed is stable after the first iteration; the flag comes
  // from every chunk of vertices.
  const uint32_t n = 300;
  std::vector<V> vertices;
  std::vector<VertexTriple> triples;
  std::vector<uint32_t> border;
  for (uint32_t y = 0; y < n; ++y) {
    for (uint32_t x = 0; x < n; ++x) {
      vertices.push_back(V(float(x), float(y), 0));
      if (x == 0 || y == 0 || x == n - 1 || y == n - 1)
        border.push_back(y * n + x);
    }
  }
  for (uint32_t y = 0; y + 1 < n; ++y) {
    for (uint32_t x = 0; x + 1 < n; ++x) {
      const uint32_t a = y * n + x;
      triples.push_back({a, a + 1, a + n + 1});
      triples.push_back({a, a + n + 1, a + n});
    }
  }
  const Mesh grid = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      triples, vertices, NormalStrategy::Flat);
  const CompactAdjacency v2f = compute_vertex_to_face_table(grid.faces(), vertices.size());
  const CompactAdjacency v2v = compute_vertex_to_vertex_table(grid.faces(), v2f);
  const LaplacianSmoothingResult stable =
      laplacian_smoothing(grid, v2v, 20, border, true, NormalStrategy::Flat);
  EXPECT_EQ(stable.iterations, 1u);
  EXPECT_TRUE(stable.stable);
  // One vertex in the last chunk pulled out of the plane keeps the run going.
  vertices[(n - 2) * n + n - 2].z = 1000.0f;
  const Mesh bumped = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      triples, vertices, NormalStrategy::Flat);
  const LaplacianSmoothingResult moving =
      laplacian_smoothing(bumped, v2v, 3, border, true, NormalStrategy::Flat);
  EXPECT_EQ(moving.iterations, 3u);
  EXPECT_FALSE(moving.stable);
}

TEST_P(ParallelPasses, LoopSubdivision) {
  for (const Shape& shape : large_shapes(NormalStrategy::Smooth)) {
    SCOPED_TRACE(shape.name);
    parallel::set_thread_count(GetParam());
    const std::span<const TriangleFace> faces = shape.mesh.faces();
    const CompactAdjacency v2f = compute_vertex_to_face_table(faces, shape.mesh.vertices().size());
    const CompactAdjacency v2v = compute_vertex_to_vertex_table(faces, v2f);
    const CompactAdjacency f2f = compute_face_to_face_table(faces, v2f);
    const auto expected = references::loop_step(shape.mesh);
    ASSERT_TRUE(expected);
    const Mesh expected_flat = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
        expected->second, expected->first, NormalStrategy::Flat);
    const std::optional<Mesh> flat = loop_subdivision(shape.mesh, v2v, f2f, NormalStrategy::Flat);
    ASSERT_TRUE(flat);
    expect_same_mesh(expected_flat, *flat);
    // Smooth, with the result's vertex-to-face table derived from the input's.
    const std::optional<Mesh> smooth =
        loop_subdivision(shape.mesh, v2v, f2f, NormalStrategy::Smooth, &v2f);
    ASSERT_TRUE(smooth);
    EXPECT_EQ(smooth->vertices(), expected->first);
    EXPECT_TRUE(same_bits(smooth->normals(),
                          references::smooth_normals(expected->first, expected_flat.faces())));
    // The same step with the edge neighbours found through the vertex-to-face table.
    const std::optional<Mesh> flat_over_v2f =
        loop_subdivision_over_vertex_to_face(shape.mesh, v2v, v2f, NormalStrategy::Flat);
    ASSERT_TRUE(flat_over_v2f);
    expect_same_mesh(expected_flat, *flat_over_v2f);
    const std::optional<Mesh> smooth_over_v2f =
        loop_subdivision_over_vertex_to_face(shape.mesh, v2v, v2f, NormalStrategy::Smooth);
    ASSERT_TRUE(smooth_over_v2f);
    expect_same_mesh(*smooth, *smooth_over_v2f);
  }
}
TEST_P(ParallelPasses, LoopSubdivisionFindsADoubledTriangleInAnyChunk) {
  // The sphere with its last face given twice: the doubled pair sits in the last chunk.
  const Mesh sphere = create_uv_sphere(V(0), glm::mat3(1.0f), V(1), 150, 150, NormalStrategy::Flat);
  std::vector<VertexTriple> triples;
  for (const TriangleFace& face : sphere.faces())
    triples.push_back(face.vertices);
  triples.push_back(triples.back());
  const Mesh doubled = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      triples, sphere.vertices(), NormalStrategy::Flat);
  const CompactAdjacency v2f =
      compute_vertex_to_face_table(doubled.faces(), doubled.vertices().size());
  const CompactAdjacency v2v = compute_vertex_to_vertex_table(doubled.faces(), v2f);
  EXPECT_FALSE(loop_subdivision(doubled, v2v, compute_face_to_face_table(doubled.faces(), v2f),
                                NormalStrategy::Smooth, &v2f));
  EXPECT_FALSE(loop_subdivision_over_vertex_to_face(doubled, v2v, v2f, NormalStrategy::Smooth));
}

TEST_P(ParallelPasses, BoundingBoxKeepsTheFirstOfEqualExtremes) {
  // -0 and 0 compare equal: the one seen first in point order is kept, wherever the chunks
  // are cut. NaN coordinates never count.
  std::vector<V> points(300000, V(1, 1, 1));
  const float nan = std::nanf("");
  for (std::size_t i = 0; i < points.size(); i += 97)
    points[i] = V(nan, 2, nan);
  points[200000] = V(-0.0f, 0.0f, 5);
  points[250000] = V(0.0f, -0.0f, 5);
  points[1] = V(3, 3, -0.0f);
  points[299999] = V(3, 3, 0.0f);
  const std::optional<BoundingBoxF> box = BoundingBoxF::from_points(points);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->min, V(0, 0, 0));
  EXPECT_TRUE(std::signbit(box->min.x));
  EXPECT_FALSE(std::signbit(box->min.y));
  EXPECT_TRUE(std::signbit(box->min.z));
  EXPECT_EQ(box->max, V(3, 3, 5));
}

INSTANTIATE_TEST_SUITE_P(Threads, ParallelPasses, ::testing::ValuesIn(testing_support::thread_counts),
                         [](const auto& info) { return std::to_string(info.param) + "Threads"; });

}  // namespace
}  // namespace morvex::mesh
