/*
 * Pins down how a mesh is built, compared and transformed. Faces are first put in a canonical
 * rotation, and the mesh constructors then check their indices and either scale given normals or
 * compute them by strategy. Further tests cover dropping unused vertices and normals, equality by
 * content, and copies whose positions and normals go through separate lists of matrices.
 * Degenerate input falls into two groups: broken indices and empty face lists stop the program,
 * while normals that cannot be scaled to unit length become NaN and stay in the mesh.
 */
#include "mesh/mesh.h"

#include "support/stop.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>

namespace morvex::mesh {
namespace {

using V = glm::vec3;

// NaN is unequal to itself, so EXPECT_EQ cannot test for it; all three components must be NaN
// here.
bool is_nan(V v) { return std::isnan(v.x) && std::isnan(v.y) && std::isnan(v.z); }

// The three indices are turned, not sorted. (5, 2, 9) becomes (2, 9, 5), while (5, 9, 2) winds the
// other way and becomes (2, 5, 9); sorting would make the two alike and lose the facing.
TEST(TriangleFace, RotatesSmallestVertexFirstKeepingWinding) {
  struct Case {
    VertexTriple given;
    VertexTriple stored;
  };
  const Case cases[] = {
      {{5, 2, 9}, {2, 9, 5}},
      {{9, 5, 2}, {2, 9, 5}},
      {{2, 9, 5}, {2, 9, 5}},
      {{5, 9, 2}, {2, 5, 9}},
  };
  for (const Case& c : cases) {
    const TriangleFace face = TriangleFace::new_face(c.given[0], c.given[1], c.given[2]);
    EXPECT_EQ(face.vertices, c.stored);
    // Normal indices rotate with their vertices.
    EXPECT_EQ(face.normals, c.stored);
  }
}

TEST(TriangleFace, NormalIndicesTurnWithTheirVertices) {
  // Vertex 2 comes second and carries normal 11, so after the turn both lead their lists: 2, 5, 9
  // with 11, 12, 10.
  const TriangleFace face = TriangleFace::new_separate(9, 2, 5, 10, 11, 12);
  EXPECT_EQ(face.vertices, (VertexTriple{2, 5, 9}));
  EXPECT_EQ(face.normals, (VertexTriple{11, 12, 10}));
}

TEST(TriangleFace, RevertReversesWindingInCanonicalForm) {
  const TriangleFace face = TriangleFace::new_separate(2, 9, 5, 7, 8, 6);
  // Reversing (2, 9, 5) gives (5, 9, 2), which is turned to (2, 5, 9). Each vertex keeps its
  // normal through both steps: 2 has 7, 5 has 6 and 9 has 8.
  const TriangleFace reverted = revert_face(face);
  EXPECT_EQ(reverted.vertices, (VertexTriple{2, 5, 9}));
  EXPECT_EQ(reverted.normals, (VertexTriple{7, 6, 8}));
}

// Both ways of making a face refuse a repeated vertex, even when the normal indices are in order.
// Repeated normal indices are fine, as flat faces use one normal three times.
TEST(TriangleFace, RepeatedVertexStops) {
  MV_EXPECT_STOP(TriangleFace::new_face(1, 1, 2),
                 "One or more face edges consists of the same vertex");
  MV_EXPECT_STOP(TriangleFace::new_separate(0, 3, 3, 0, 0, 0),
                 "One or more face edges consists of the same vertex");
}

// Two triangles over a unit square:
//   3---2
//   | / |
//   0---1
const std::vector<V> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
const std::vector<VertexTriple> square_faces = {{0, 1, 2}, {0, 2, 3}};

TEST(Mesh, FlatNormalsOnePerFace) {
  // The third face runs clockwise seen from above, so its normal points down while the other two
  // point up. Face i must refer to normal i at all three corners, whatever turn its vertices were
  // given.
  const std::vector<VertexTriple> triples = {{0, 1, 2}, {0, 2, 3}, {2, 1, 3}};
  const Mesh mesh = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      triples, square, NormalStrategy::Flat);
  ASSERT_EQ(mesh.normals().size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(mesh.faces()[i].normals, (VertexTriple{i, i, i}));
  }
  EXPECT_EQ(mesh.normals()[0], V(0, 0, 1));
  EXPECT_EQ(mesh.normals()[2], V(0, 0, -1));
}

TEST(Mesh, SmoothNormalsOnePerVertex) {
  const std::vector<VertexTriple> triples = {{0, 1, 2}, {0, 2, 3}, {0, 1, 3}};
  const Mesh mesh = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      triples, square, NormalStrategy::Smooth);
  ASSERT_EQ(mesh.normals().size(), 4u);
  // Smooth normals share the numbering of the vertices, so the two index triples of a face must be
  // the same.
  for (const TriangleFace& face : mesh.faces()) EXPECT_EQ(face.normals, face.vertices);
  EXPECT_EQ(mesh.normals()[1], V(0, 0, 1));
}

TEST(Mesh, SmoothNormalsWeighFacesEquallyRegardlessOfArea) {
  // A large face in the XY plane and a small face in the XZ plane meet at vertex 0.
  const std::vector<V> vertices = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, -0.1f}};
  // The face normals are (0, 0, 1) and (0, -1, 0), and their plain sum has y and z of equal size.
  // The areas are 50 and 0.5, so weighting by area would leave y a hundred times smaller than z.
  const std::vector<VertexTriple> triples = {{0, 1, 2}, {0, 3, 1}};
  const Mesh mesh = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      triples, vertices, NormalStrategy::Smooth);
  const V n = mesh.normals()[0];
  EXPECT_NEAR(n.y, -n.z, 1e-6f);
  EXPECT_NEAR(n.x, 0.0f, 1e-6f);
}

// No face adds to the normal of vertex 3, and scaling a zero sum to unit length gives NaN. The
// constructor keeps the vertex, and since normals are numbered like vertices its normal is an
// orphan too.
TEST(Mesh, SmoothOrphanVertexGetsNanNormal) {
  const std::vector<V> vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}};
  const std::vector<VertexTriple> triples = {{0, 1, 2}};
  const Mesh mesh = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      triples, vertices, NormalStrategy::Smooth);
  EXPECT_TRUE(is_nan(mesh.normals()[3]));
  EXPECT_FALSE(mesh.has_no_orphan_vertices());
  EXPECT_FALSE(mesh.has_no_orphan_normals());
}

TEST(Mesh, ExplicitNormalsAreScaledToUnitLengthOrNan) {
  // The face uses normal 0 once and normal 1 twice, so neither is an orphan. Being NaN does not
  // make a normal count as unused.
  std::vector<TriangleFace> faces = {TriangleFace::new_separate(0, 1, 2, 0, 1, 1)};
  const Mesh mesh = Mesh::from_triangle_faces_with_vertices_and_normals(
      faces, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {0, 0, 2}});
  EXPECT_TRUE(is_nan(mesh.normals()[0]));
  EXPECT_EQ(mesh.normals()[1], V(0, 0, 1));
  EXPECT_TRUE(mesh.has_no_orphan_vertices());
  EXPECT_TRUE(mesh.has_no_orphan_normals());
}

// An empty face list is reported first. After that faces are checked one by one, position indices
// before normal indices, and the first failure decides the message. Both constructors that take
// explicit normals must agree on this.
TEST(Mesh, ConstructorStopsInTheStatedOrder) {
  const std::vector<V> three = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  struct Case {
    const char* name;
    std::vector<TriangleFace> faces;
    std::vector<V> normals;
    const char* message;
  };
  const Case cases[] = {
      {"empty explicit", {}, {}, "Empty (faceless) meshes are not supported."},
      {"missing position", {TriangleFace::new_separate(0, 1, 7, 0, 0, 0)}, {{0, 0, 1}},
       "Faces reference out of bounds position data"},
      {"missing normal", {TriangleFace::new_separate(0, 1, 2, 0, 0, 3)}, {{0, 0, 1}},
       "Faces reference out of bounds normal data"},
      // The first face in order decides.
      {"normal before later position",
       {TriangleFace::new_separate(0, 1, 2, 0, 0, 3), TriangleFace::new_separate(0, 1, 9, 0, 0, 0)},
       {{0, 0, 1}},
       "Faces reference out of bounds normal data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MV_EXPECT_STOP(Mesh::from_triangle_faces_with_vertices_and_normals(c.faces, three, c.normals),
                   c.message);
    MV_EXPECT_STOP(
        Mesh::from_triangle_faces_with_vertices_and_unit_normals(c.faces, three, c.normals),
        c.message);
  }
}

TEST(Mesh, ComputedConstructorStops) {
  const std::vector<VertexTriple> none;
  for (NormalStrategy strategy : {NormalStrategy::Flat, NormalStrategy::Smooth}) {
    MV_EXPECT_STOP(
        Mesh::from_triangle_faces_with_vertices_and_computed_normals(none, square, strategy),
        "Empty (faceless) meshes are not supported");
    // The square has vertices 0 to 3, so 4 is the first index out of range and catches a bound
    // that is off by one.
    const std::vector<VertexTriple> out_of_range = {{0, 1, 4}};
    MV_EXPECT_STOP(Mesh::from_triangle_faces_with_vertices_and_computed_normals(out_of_range,
                                                                                square, strategy),
                   "Faces reference out of bounds position data");
    const std::vector<VertexTriple> repeated = {{0, 1, 1}};
    MV_EXPECT_STOP(
        Mesh::from_triangle_faces_with_vertices_and_computed_normals(repeated, square, strategy),
        "One or more face edges consists of the same vertex");
  }
}

TEST(Mesh, CompactionRenumbersByFirstUse) {
  std::vector<V> seven;
  // Each x equals the vertex's old index, so the compacted positions show which vertex went where.
  for (int i = 0; i < 7; ++i) seven.push_back(V(float(i), 0, 0));
  const std::vector<SmallVertexTriple> triples = {{4, 6, 5}, {3, 4, 6}};
  // Vertices are numbered in the order the triples meet them: 4, 6, 5 and 3 become 0, 1, 2 and 3.
  // The second triple turns into (3, 0, 1) and is left in that rotation at this stage.
  const CompactedTriples compacted =
      remove_orphans(std::vector<VertexTriple>{{4, 6, 5}, {3, 4, 6}}, seven);
  EXPECT_EQ(compacted.vertices, (std::vector<V>{{4, 0, 0}, {6, 0, 0}, {5, 0, 0}, {3, 0, 0}}));
  EXPECT_EQ(compacted.triples, (std::vector<VertexTriple>{{0, 1, 2}, {3, 0, 1}}));

  const Mesh mesh = Mesh::from_triangle_faces_with_vertices_and_computed_normals_remove_orphans(
      triples, seven, NormalStrategy::Smooth);
  ASSERT_EQ(mesh.faces().size(), 2u);
  EXPECT_EQ(mesh.faces()[0].vertices, (VertexTriple{0, 1, 2}));
  // Building the mesh makes a canonical face of (3, 0, 1), which turns it to (0, 1, 3).
  EXPECT_EQ(mesh.faces()[1].vertices, (VertexTriple{0, 1, 3}));
  EXPECT_TRUE(mesh.has_no_orphan_vertices());
}

TEST(Mesh, FullFormCompactionRotatesAgain) {
  // Face (5, 6, 4) uses vertex 5 first, so after renumbering (0, 1, 2) it stays; the second
  // face (4, 6, 5) becomes (2, 1, 0) and is rotated to (0, 2, 1).
  std::vector<V> vertices(7, V(0));
  const std::vector<TriangleFace> faces = {TriangleFace::new_separate(5, 6, 4, 3, 3, 3),
                                           TriangleFace::new_separate(4, 6, 5, 1, 1, 1)};
  const std::vector<V> normals = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 4}};
  const CompactedFaces compacted = remove_orphans(faces, vertices, normals);
  ASSERT_EQ(compacted.faces.size(), 2u);
  // All seven positions are equal, yet three vertices remain: compaction goes by index use and
  // does not merge equal points.
  EXPECT_EQ(compacted.vertices.size(), 3u);
  // Normals are renumbered by first use as well, so old 3 comes before old 1. They are copied as
  // they are, and (0, 0, 4) keeps its length.
  EXPECT_EQ(compacted.normals, (std::vector<V>{{0, 0, 4}, {0, 1, 0}}));
  for (const TriangleFace& face : compacted.faces) EXPECT_EQ(face.vertices[0], 0u);
}

TEST(Mesh, EqualityComparesContentsAndNanIsUnequal) {
  const Mesh a = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      square_faces, square, NormalStrategy::Flat);
  const Mesh b = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      square_faces, square, NormalStrategy::Flat);
  EXPECT_TRUE(a == b);
  const Mesh smooth = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      square_faces, square, NormalStrategy::Smooth);
  // The faces cover the same vertices, but the flat mesh has two normals and the smooth one has
  // four.
  EXPECT_FALSE(a == smooth);

  const float nan = std::nanf("");
  std::vector<V> with_nan = square;
  with_nan[3] = V(nan, 1, 0);
  const Mesh n = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      square_faces, with_nan, NormalStrategy::Flat);
  // Even a mesh compared with itself must be unequal here, so equality cannot take a shortcut when
  // both sides are the same object.
  EXPECT_FALSE(n == n);

  const std::vector<SharedMesh> list_a = {share(a), share(b)};
  const std::vector<SharedMesh> list_b = {share(b), share(a)};
  // The lists hold separately shared meshes in swapped order and still match, because a and b have
  // equal contents. A list of another length does not match.
  EXPECT_TRUE(meshes_eq(list_a, list_b));
  EXPECT_FALSE(meshes_eq(list_a, std::vector<SharedMesh>{share(a)}));
}

TEST(Mesh, MovedCopyKeepsNormalDirections) {
  const Mesh slanted = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      std::vector<VertexTriple>{{0, 1, 2}}, {{0, 0, 0}, {1, 0, 1}, {0, 1, 0}},
      NormalStrategy::Flat);
  const glm::mat4 m = glm::rotate(glm::scale(glm::mat4(1.0f), V(1, 1, 2)), 0.7f, V(0, 0, 1));
  const glm::mat4 none[] = {m};
  // The first list of matrices moves the positions and the second the normals. With the second
  // empty, normals keep their direction even though m turns and stretches the positions.
  const Mesh moved = transformed_copy(slanted, none, {});
  // Only rescaled to unit length again.
  EXPECT_EQ(moved.normals()[0], normalize_or_nan(slanted.normals()[0]));
  EXPECT_EQ(moved.vertices()[1], transform_point(m, V(1, 0, 1)));
  EXPECT_EQ(moved.faces(), slanted.faces());
}

TEST(Mesh, TransformedCopyWithScalingIsNotInverseTranspose) {
  const Mesh slanted = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      std::vector<VertexTriple>{{0, 1, 2}}, {{0, 0, 0}, {1, 0, 1}, {0, 1, 0}},
      NormalStrategy::Flat);
  const glm::mat4 scale = glm::scale(glm::mat4(1.0f), V(1, 1, 2));
  const glm::mat4 steps[] = {scale};
  // The slanted normal is along (-1, 0, 1). Applying the scale to it directly gives (-1, 0, 2),
  // whereas the scaled triangle is really perpendicular to (-2, 0, 1). After both are made unit
  // length they lie about 0.63 apart, well over the 0.1 asked for below.
  const Mesh scaled = transformed_copy(slanted, steps, steps);
  const V expected = normalize_or_nan(V(1, 1, 2) * slanted.normals()[0]);
  EXPECT_NEAR(scaled.normals()[0].x, expected.x, 1e-6f);
  EXPECT_NEAR(scaled.normals()[0].z, expected.z, 1e-6f);
  const V geometric = compute_triangle_normal(scaled.vertices()[0], scaled.vertices()[1],
                                              scaled.vertices()[2]);
  EXPECT_GT(glm::length(geometric - scaled.normals()[0]), 0.1f);
}

TEST(Transform, PointDividesByWUnlessZero) {
  glm::mat4 m(1.0f);
  // glm indexes by column first, so this is the entry that sets w for a point. With w = 2 the
  // point (2, 4, 6) is halved.
  m[3][3] = 2.0f;  // bottom-right: w = 2
  EXPECT_EQ(transform_point(m, V(2, 4, 6)), V(1, 2, 3));
  m[3][3] = 0.0f;  // w exactly zero: no division
  EXPECT_EQ(transform_point(m, V(2, 4, 6)), V(2, 4, 6));
  glm::mat4 translate = glm::translate(glm::mat4(1.0f), V(1, 2, 3));
  EXPECT_EQ(transform_point(translate, V(1, 1, 1)), V(2, 3, 4));
  // A direction ignores the translation that moved the same values as a point.
  EXPECT_EQ(transform_direction(translate, V(1, 1, 1)), V(1, 1, 1));
}

TEST(Helpers, BarycentricAndTriangleNormal) {
  // The weights belong to the corners in order: a quarter of (4, 0, 0) plus a quarter of (0, 4, 0)
  // gives (1, 1, 0).
  EXPECT_EQ(barycentric_to_cartesian(V(0.5f, 0.25f, 0.25f), V(0, 0, 0), V(4, 0, 0), V(0, 4, 0)),
            V(1, 1, 0));
  EXPECT_EQ(compute_triangle_normal(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)), V(0, 0, 1));
  // Three points on one line give a zero cross product, so the normal is NaN and not a zero
  // vector.
  EXPECT_TRUE(is_nan(compute_triangle_normal(V(0, 0, 0), V(1, 0, 0), V(2, 0, 0))));
}

}  // namespace
}  // namespace morvex::mesh
