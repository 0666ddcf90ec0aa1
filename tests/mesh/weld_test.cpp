#include "mesh/weld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace morvex::mesh {
namespace {

using V = glm::vec3;

bool is_nan(V v) {
  return std::isnan(v.x) && std::isnan(v.y) && std::isnan(v.z);
}

// Two triangles far apart whose first corners are the probes a and b (on the x axis):
//   a  (0,10,0) (0,10,10)      b  (0,-10,0) (0,-10,-10)
Mesh two_probe_triangles(float a, float b) {
  const std::vector<V> vertices = {{a, 0, 0}, {0, 10, 0},  {0, 10, 10},
                                   {b, 0, 0}, {0, -10, 0}, {0, -10, -10}};
  const std::vector<VertexTriple> triples = {{0, 1, 2}, {3, 4, 5}};
  return Mesh::from_triangle_faces_with_vertices_and_computed_normals(triples, vertices,
                                                                      NormalStrategy::Flat);
}

TEST(Weld, SnapsToGridCellsRoundingHalvesAwayFromZero) {
  struct Case {
    const char* name;
    float a;
    float b;
    bool merged;
  };
  const Case cases[] = {
      {"both round to cell 0", 0.49f, -0.49f, true},
      {"0.5 is cell 1, 0.49 cell 0", 0.5f, 0.49f, false},
      {"-0.5 is cell -1, -0.49 cell 0", -0.5f, -0.49f, false},
      {"0.5 and 1.4 share cell 1", 0.5f, 1.4f, true},
      {"-0.5 and -1.4 share cell -1", -0.5f, -1.4f, true},
      {"close across a cell boundary", 0.4999f, 0.5001f, false},
      {"-0.5 and 0.5 are cells -1 and 1", -0.5f, 0.5f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<Mesh, WeldError> welded = weld(two_probe_triangles(c.a, c.b), 1.0f);
    ASSERT_TRUE(welded);
    EXPECT_EQ(welded->faces().size(), 2u);
    EXPECT_EQ(welded->vertices().size(), c.merged ? 5u : 6u);
    if (c.merged) {
      // The merged vertex sits at the centroid of its members.
      const V expected((c.a + c.b) / 2.0f, 0, 0);
      EXPECT_EQ(welded->vertices()[welded->faces()[0].vertices[0]], expected);
      EXPECT_EQ(welded->faces()[0].vertices[0], welded->faces()[1].vertices[0]);
    }
  }
}

TEST(Weld, MergesExactlyWhereRoundedQuotientsAgree) {
  // Many probes, halves included, against std::round of the float quotient. Each probe p_i
  // forms a face with two far anchors that never merge with a probe.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> halves(-4000, 4000);
  std::uniform_real_distribution<float> reals(-1000.0f, 1000.0f);
  const float tolerances[] = {1.0f, 0.25f, 0.1f, 3.0f};
  for (float tolerance : tolerances) {
    SCOPED_TRACE(tolerance);
    std::vector<V> vertices = {{0, 1e6f, 0}, {0, 1e6f, 1e6f}};
    std::vector<VertexTriple> triples;
    std::set<float> cells;
    for (uint32_t i = 0; i < 3000; ++i) {
      const float x =
          i % 2 == 0 ? static_cast<float>(halves(random)) * 0.5f * tolerance : reals(random);
      vertices.push_back(V(x, 0, 0));
      triples.push_back({0, 1, i + 2});
      cells.insert(std::round(x / tolerance));
    }
    const Mesh mesh = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
        triples, vertices, NormalStrategy::Flat);
    const Result<Mesh, WeldError> welded = weld(mesh, tolerance);
    ASSERT_TRUE(welded);
    EXPECT_EQ(welded->vertices().size(), cells.size() + 2);
    EXPECT_EQ(welded->faces().size(), triples.size());
    // The same input always gives the same numbering.
    const Result<Mesh, WeldError> again = weld(mesh, tolerance);
    ASSERT_TRUE(again);
    EXPECT_EQ(welded->faces(), again->faces());
  }
}

TEST(Weld, NanAndOutOfRangeQuotientsShareTheLowestKey) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    float a;
    float b;
    float tolerance;
    bool merged;
  };
  const Case cases[] = {
      {"NaN and NaN", nan, nan, 1.0f, true},
      {"NaN and +infinity", nan, inf, 1.0f, true},
      {"NaN and -infinity", nan, -inf, 1.0f, true},
      {"overflowing quotient and NaN", 3e38f, nan, 0.001f, true},
      {"below the 64-bit range and NaN", -1e19f, nan, 1.0f, true},
      {"-2^63 itself is the lowest key", -0x1p63f, nan, 1.0f, true},
      {"above the 64-bit range and NaN", 0x1p63f, nan, 1.0f, true},
      {"just below 2^63 is in range", 0x1.fffffep62f, nan, 1.0f, false},
      {"large in-range values keep their cells", 1e18f, 1e18f + 2e11f, 1.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<Mesh, WeldError> welded = weld(two_probe_triangles(c.a, c.b), c.tolerance);
    ASSERT_TRUE(welded);
    EXPECT_EQ(welded->vertices().size(), c.merged ? 5u : 6u);
  }
}

TEST(Weld, ZeroToleranceMakesEveryFaceDegenerate) {
  const Result<Mesh, WeldError> welded = weld(two_probe_triangles(0.0f, 1.0f), 0.0f);
  ASSERT_FALSE(welded);
  EXPECT_EQ(welded.error(), WeldError::AllFacesDegenerate);
  EXPECT_EQ(to_string(welded.error()), "All faces remained degenerate after welding");
  EXPECT_EQ(debug_name(welded.error()), "AllFacesDegenerate");
}

// Unit square as a soup of two flat triangles, six corners:
//   5---4 2
//   |  / /|
//   | / / |
//   3 0---1
// Corners 0/3 and 2/4 coincide; the faces' normals are +z and, for the second face as wound
// here, +z too.
const std::vector<V> square_soup = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0},
                                    {0, 0, 0}, {1, 1, 0}, {0, 1, 0}};

TEST(Weld, AveragesTheNormalsOfEveryCornerInTheCluster) {
  // Explicit normals: face 0 uses normal 0 = +x at every corner, face 1 normal 1 = +y.
  const std::vector<TriangleFace> faces = {TriangleFace::new_separate(0, 1, 2, 0, 0, 0),
                                           TriangleFace::new_separate(3, 4, 5, 1, 1, 1)};
  const Mesh soup = Mesh::from_triangle_faces_with_vertices_and_normals(faces, square_soup,
                                                                        {V(1, 0, 0), V(0, 1, 0)});
  const Result<Mesh, WeldError> welded = weld(soup, 0.01f);
  ASSERT_TRUE(welded);
  ASSERT_EQ(welded->vertices().size(), 4u);
  ASSERT_EQ(welded->normals().size(), 4u);
  for (const TriangleFace& face : welded->faces())
    EXPECT_EQ(face.normals, face.vertices);
  const float d = 1.0f / std::sqrt(2.0f);
  for (uint32_t v = 0; v < 4; ++v) {
    const V p = welded->vertices()[v];
    const V n = welded->normals()[v];
    SCOPED_TRACE(testing::Message() << "vertex at " << p.x << "," << p.y);
    if (p == V(0, 0, 0) || p == V(1, 1, 0)) {
      EXPECT_NEAR(n.x, d, 1e-6f);
      EXPECT_NEAR(n.y, d, 1e-6f);
    } else if (p == V(1, 0, 0)) {
      EXPECT_EQ(n, V(1, 0, 0));
    } else {
      EXPECT_EQ(p, V(0, 1, 0));
      EXPECT_EQ(n, V(0, 1, 0));
    }
  }
}

TEST(Weld, CornerCountWeighsTheMeanNormal) {
  // Vertex 0 is used by two faces with normal +x and by one with +y: the mean leans to +x.
  //   3   2
  //   | / |
  //   0---1   plus face (0, 4, 5) off to the side
  const std::vector<V> vertices = {{0, 0, 0}, {1, 0, 0},  {1, 1, 0},
                                   {0, 1, 0}, {-1, 0, 0}, {-1, -1, 0}};
  const std::vector<TriangleFace> faces = {TriangleFace::new_separate(0, 1, 2, 0, 0, 0),
                                           TriangleFace::new_separate(0, 2, 3, 0, 0, 0),
                                           TriangleFace::new_separate(0, 4, 5, 1, 1, 1)};
  const Mesh mesh = Mesh::from_triangle_faces_with_vertices_and_normals(faces, vertices,
                                                                        {V(1, 0, 0), V(0, 1, 0)});
  const Result<Mesh, WeldError> welded = weld(mesh, 0.01f);
  ASSERT_TRUE(welded);
  ASSERT_EQ(welded->vertices().size(), 6u);
  for (uint32_t v = 0; v < 6; ++v) {
    if (welded->vertices()[v] != V(0, 0, 0))
      continue;
    const V n = welded->normals()[v];
    EXPECT_NEAR(n.x, 2.0f / std::sqrt(5.0f), 1e-6f);
    EXPECT_NEAR(n.y, 1.0f / std::sqrt(5.0f), 1e-6f);
  }
}

TEST(Weld, WithoutMergesKeepsFacesAndPositions) {
  const Mesh mesh = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      std::vector<VertexTriple>{{0, 1, 2}, {0, 2, 3}},
      std::vector<V>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, NormalStrategy::Flat);
  const Result<Mesh, WeldError> welded = weld(mesh, 0.001f);
  ASSERT_TRUE(welded);
  ASSERT_EQ(welded->faces().size(), 2u);
  ASSERT_EQ(welded->vertices().size(), 4u);
  // Same positions per face corner, whatever the numbering.
  for (std::size_t f = 0; f < 2; ++f) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(welded->vertices()[welded->faces()[f].vertices[k]],
                mesh.vertices()[mesh.faces()[f].vertices[k]]);
    }
    EXPECT_EQ(welded->faces()[f].normals, welded->faces()[f].vertices);
  }
  for (V n : welded->normals())
    EXPECT_EQ(n, V(0, 0, 1));
}

TEST(Weld, DropsDegenerateFacesAndKeepsDuplicates) {
  // Face 0 collapses (corners 0 and 1 share a cell); faces 1 and 2 become the same face.
  //   4         2
  //   |        /|
  //   |       / |
  //   3   0,1---5
  const std::vector<V> vertices = {{5, 0, 0}, {5.1f, 0, 0}, {6, 1, 0},
                                   {0, 0, 0}, {0, 1, 0},    {6, 0, 0}};
  const std::vector<VertexTriple> triples = {{0, 1, 2}, {0, 5, 2}, {1, 5, 2}};
  const Mesh mesh = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      triples, vertices, NormalStrategy::Flat);
  const Result<Mesh, WeldError> welded = weld(mesh, 1.0f);
  ASSERT_TRUE(welded);
  ASSERT_EQ(welded->faces().size(), 2u);
  EXPECT_EQ(welded->faces()[0], welded->faces()[1]);
  // Vertices 3 and 4 are used by no face but stay; with no corners their normals are NaN.
  ASSERT_EQ(welded->vertices().size(), 5u);
  uint32_t orphans = 0;
  for (uint32_t v = 0; v < 5; ++v) {
    const V p = welded->vertices()[v];
    if (p == V(0, 0, 0) || p == V(0, 1, 0)) {
      ++orphans;
      EXPECT_TRUE(is_nan(welded->normals()[v]));
    }
  }
  EXPECT_EQ(orphans, 2u);
  EXPECT_FALSE(welded->has_no_orphan_vertices());
}

TEST(Weld, FacesComeOutCanonical) {
  // The merged corner may get a larger number than the others; every face is still stored
  // smallest index first with its winding.
  const Mesh soup = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      std::vector<VertexTriple>{{0, 1, 2}, {3, 4, 5}}, square_soup, NormalStrategy::Flat);
  const Result<Mesh, WeldError> welded = weld(soup, 0.01f);
  ASSERT_TRUE(welded);
  for (const TriangleFace& face : welded->faces()) {
    EXPECT_LT(face.vertices[0], face.vertices[1]);
    EXPECT_LT(face.vertices[0], face.vertices[2]);
  }
  // Winding kept: both faces still face +z.
  for (std::size_t f = 0; f < 2; ++f) {
    const auto& v = welded->faces()[f].vertices;
    const V n = compute_triangle_normal(welded->vertices()[v[0]], welded->vertices()[v[1]],
                                        welded->vertices()[v[2]]);
    EXPECT_EQ(n, V(0, 0, 1));
  }
}

}  // namespace
}  // namespace morvex::mesh
