#include "mesh/loop_subdivision.h"

#include "mesh/adjacency.h"
#include "mesh/primitive.h"
#include "mesh/topology.h"
#include "support/mesh_references.h"
#include "support/shapes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace morvex::mesh {
namespace {

using V = glm::vec3;

std::optional<Mesh> subdivide(const Mesh& mesh, NormalStrategy strategy = NormalStrategy::Flat) {
  const AdjacencyTable v2v = compute_vertex_to_vertex_topology(mesh);
  const AdjacencyTable v2f = compute_vertex_to_face_topology(mesh.faces(), mesh.vertices().size());
  const AdjacencyTable f2f = compute_face_to_face_topology(mesh, v2f);
  return loop_subdivision(mesh, v2v, f2f, strategy);
}

std::size_t edge_count(const Mesh& mesh) {
  std::set<std::pair<uint32_t, uint32_t>> edges;
  for (const TriangleFace& face : mesh.faces()) {
    for (int k = 0; k < 3; ++k) {
      const uint32_t a = face.vertices[k];
      const uint32_t b = face.vertices[(k + 1) % 3];
      edges.insert({std::min(a, b), std::max(a, b)});
    }
  }
  return edges.size();
}

TEST(LoopSubdivision, SingleTriangleGetsEdgeMidpoints) {
  const Mesh triangle = shapes::one_triangle();  // (0,0,0), (1,0,0), (0,1,0)
  const std::optional<Mesh> result = subdivide(triangle);
  ASSERT_TRUE(result);
  // Valence 2: 3/4 of itself plus 1/8 of each other corner.
  const std::vector<V> expected_vertices = {{0.125f, 0.125f, 0}, {0.75f, 0.125f, 0},
                                            {0.125f, 0.75f, 0},  {0.5f, 0, 0},
                                            {0.5f, 0.5f, 0},     {0, 0.5f, 0}};
  EXPECT_EQ(result->vertices(), expected_vertices);
  // (a, e_ab, e_ca), (b, e_bc, e_ab), (c, e_ca, e_bc), (e_ab, e_bc, e_ca), canonical.
  const std::vector<TriangleFace> expected_faces = {
      TriangleFace{{0, 3, 5}, {0, 0, 0}}, TriangleFace{{1, 4, 3}, {1, 1, 1}},
      TriangleFace{{2, 5, 4}, {2, 2, 2}}, TriangleFace{{3, 4, 5}, {3, 3, 3}}};
  EXPECT_EQ(result->faces(), expected_faces);
  for (V n : result->normals())
    EXPECT_EQ(n, V(0, 0, 1));
}

TEST(LoopSubdivision, TetrahedronUsesTheValenceThreeWeights) {
  const Mesh tetrahedron = shapes::tetrahedron();
  const std::optional<Mesh> result = subdivide(tetrahedron);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->vertices().size(), 10u);
  EXPECT_EQ(result->faces().size(), 16u);
  const auto& p = tetrahedron.vertices();
  const V sum = p[0] + p[1] + p[2] + p[3];
  for (uint32_t v = 0; v < 4; ++v) {
    // Old vertices keep their indices: 7/16 of itself, 3/16 of each other vertex.
    const V expected = p[v] * (7.0f / 16.0f) + (sum - p[v]) * (3.0f / 16.0f);
    EXPECT_NEAR(result->vertices()[v].x, expected.x, 1e-6f);
    EXPECT_NEAR(result->vertices()[v].y, expected.y, 1e-6f);
    EXPECT_NEAR(result->vertices()[v].z, expected.z, 1e-6f);
  }
  // Each of the six edge points: 3/8 of its ends and 1/8 of the two opposite vertices, which
  // on a tetrahedron are the other two vertices.
  std::multiset<std::pair<float, float>> seen;
  for (uint32_t e = 4; e < 10; ++e) {
    const V q = result->vertices()[e];
    // 3/8 (u + v) + 1/8 (sum - u - v) = 1/8 sum + 1/4 (u + v)
    const V uv = (q - sum * 0.125f) * 4.0f;
    bool matches = false;
    for (uint32_t a = 0; a < 4; ++a) {
      for (uint32_t b = a + 1; b < 4; ++b) {
        const V d = uv - (p[a] + p[b]);
        if (std::abs(d.x) < 1e-5f && std::abs(d.y) < 1e-5f && std::abs(d.z) < 1e-5f) {
          matches = true;
        }
      }
    }
    EXPECT_TRUE(matches) << "edge point " << e;
  }
}

TEST(LoopSubdivision, DoubledTriangleYieldsNone) {
  EXPECT_FALSE(subdivide(shapes::duplicate_faces()));
  // The same three vertices in the opposite winding.
  const Mesh opposite = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      std::vector<VertexTriple>{{0, 1, 2}, {0, 2, 1}},
      std::vector<V>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, NormalStrategy::Flat);
  EXPECT_FALSE(subdivide(opposite));
}

TEST(LoopSubdivision, ManifoldMeshesGetOnePointPerEdge) {
  for (const shapes::NamedShape& shape : shapes::small_shapes()) {
    if (shape.name == "duplicate_faces" || shape.name == "three_faces_on_one_edge")
      continue;
    SCOPED_TRACE(shape.name);
    const std::optional<Mesh> result = subdivide(shape.mesh);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->faces().size(), 4 * shape.mesh.faces().size());
    EXPECT_EQ(result->vertices().size(), shape.mesh.vertices().size() + edge_count(shape.mesh));
  }
}

TEST(LoopSubdivision, EdgeOfThreeFacesGetsTwoPoints) {
  // Face 0 and face 1 pair up on the edge 0-1 and share a point; face 2 pairs with face 0,
  // which already has its partner, so it makes a second point there. Six border points.
  const Mesh mesh = shapes::three_faces_on_one_edge();
  const std::optional<Mesh> result = subdivide(mesh);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->faces().size(), 12u);
  EXPECT_EQ(result->vertices().size(), 5u + 2u + 6u);
}

TEST(LoopSubdivision, MatchesTheFacePairMapOnEveryShape) {
  std::vector<shapes::NamedShape> cases = shapes::small_shapes();
  cases.push_back(
      {"sphere", create_uv_sphere(V(0), glm::mat3(1.0f), V(1), 6, 9, NormalStrategy::Flat)});
  // Faces in a shuffled order, so that makers and reusers of points interleave.
  {
    std::vector<VertexTriple> triples;
    const Mesh torus = shapes::torus(5, 4);
    for (std::size_t i = 0; i < torus.faces().size(); ++i) {
      triples.push_back(torus.faces()[(i * 7) % torus.faces().size()].vertices);
    }
    cases.push_back({"shuffled torus", Mesh::from_triangle_faces_with_vertices_and_computed_normals(
                                           triples, torus.vertices(), NormalStrategy::Flat)});
  }
  for (const shapes::NamedShape& shape : cases) {
    SCOPED_TRACE(shape.name);
    const auto expected = references::loop_step(shape.mesh);
    const std::optional<Mesh> result = subdivide(shape.mesh);
    ASSERT_EQ(result.has_value(), expected.has_value());
    if (!result)
      continue;
    EXPECT_EQ(result->vertices(), expected->first);
    const Mesh expected_mesh = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
        expected->second, expected->first, NormalStrategy::Flat);
    EXPECT_EQ(result->faces(), expected_mesh.faces());
  }
}

TEST(LoopSubdivision, NeighboursFromTheVertexToFaceTableGiveTheSameStep) {
  std::vector<shapes::NamedShape> cases = shapes::small_shapes();
  cases.push_back(
      {"sphere", create_uv_sphere(V(0), glm::mat3(1.0f), V(1), 6, 9, NormalStrategy::Flat)});
  // Face 1 has a doubled partner (face 2) that is not the first face on its edge 0-1: that is
  // face 0, so only the edge 1-2 finds the double.
  cases.push_back(
      {"double behind a third face",
       Mesh::from_triangle_faces_with_vertices_and_computed_normals(
           std::vector<VertexTriple>{{0, 1, 3}, {0, 1, 2}, {0, 2, 1}},
           std::vector<V>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, NormalStrategy::Flat)});
  // Four faces on one edge in an order where the first on the edge is not the first listed.
  cases.push_back(
      {"four faces on one edge",
       Mesh::from_triangle_faces_with_vertices_and_computed_normals(
           std::vector<VertexTriple>{{1, 0, 2}, {0, 1, 3}, {4, 1, 0}, {0, 1, 5}},
           std::vector<V>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, -1}},
           NormalStrategy::Flat)});
  for (const shapes::NamedShape& shape : cases) {
    SCOPED_TRACE(shape.name);
    const CompactAdjacency v2f =
        compute_vertex_to_face_table(shape.mesh.faces(), shape.mesh.vertices().size());
    const CompactAdjacency v2v = compute_vertex_to_vertex_table(shape.mesh.faces(), v2f);
    const CompactAdjacency f2f = compute_face_to_face_table(shape.mesh.faces(), v2f);
    for (NormalStrategy strategy : {NormalStrategy::Flat, NormalStrategy::Smooth}) {
      const std::optional<Mesh> expected = loop_subdivision(shape.mesh, v2v, f2f, strategy);
      const std::optional<Mesh> result =
          loop_subdivision_over_vertex_to_face(shape.mesh, v2v, v2f, strategy);
      ASSERT_EQ(result.has_value(), expected.has_value());
      if (!result)
        continue;
      // Bit for bit, so that NaN normals (degenerate faces, cancelling normals) compare too.
      EXPECT_EQ(result->faces(), expected->faces());
      ASSERT_EQ(result->vertices().size(), expected->vertices().size());
      EXPECT_EQ(std::memcmp(result->vertices().data(), expected->vertices().data(),
                            expected->vertices().size() * sizeof(V)),
                0);
      ASSERT_EQ(result->normals().size(), expected->normals().size());
      EXPECT_EQ(std::memcmp(result->normals().data(), expected->normals().data(),
                            expected->normals().size() * sizeof(V)),
                0);
    }
  }
}

TEST(LoopSubdivision, SphereGetsFourTimesTheFacesPerStep) {
  Mesh mesh = create_uv_sphere(V(0), glm::mat3(1.0f), V(1), 8, 12, NormalStrategy::Smooth);
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    const std::optional<Mesh> next = subdivide(mesh, NormalStrategy::Smooth);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->faces().size(), 4 * mesh.faces().size());
    EXPECT_EQ(next->vertices().size(), mesh.vertices().size() + edge_count(mesh));
    // Still closed: V - E + F = 2.
    EXPECT_EQ(int64_t(next->vertices().size()) - int64_t(edge_count(*next)) +
                  int64_t(next->faces().size()),
              2);
    EXPECT_EQ(next->normals().size(), next->vertices().size());
    mesh = *next;
  }
}

TEST(LoopSubdivision, OpenBoxSubdividesWithBorderMidpoints) {
  const Mesh box = shapes::open_box();
  const std::optional<Mesh> result = subdivide(box);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->faces().size(), 40u);
  EXPECT_EQ(result->vertices().size(), 8u + edge_count(box));
  // The top rim 4-5-6-7 is the border: the midpoint of 4-5 is an edge point.
  const V rim_midpoint = (box.vertices()[4] + box.vertices()[5]) * 0.5f;
  bool found = false;
  for (std::size_t v = 8; v < result->vertices().size(); ++v) {
    found = found || result->vertices()[v] == rim_midpoint;
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace morvex::mesh
