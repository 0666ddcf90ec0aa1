/*
 * Splits meshes whose connected parts are known and checks what comes back. Exact expectations
 * come from compacted, which takes a run of faces through the remove-orphans constructor; a split
 * part must equal that mesh in full, including its vertex and normal numbering. Faces belong
 * together when they share an edge, and a shared vertex alone does not join them.
 */
#include "mesh/split_disjoint_meshes.h"

#include "mesh/join_meshes.h"
#include "support/shapes.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <array>
#include <vector>

namespace morvex::mesh {
namespace {

using V = glm::vec3;

// The mesh of the given faces of `mesh`, compacted by the remove-orphans constructor.
Mesh compacted(const Mesh& mesh, std::size_t first_face, std::size_t face_count) {
  // The span is a view into the mesh's own face array and is not checked here, so first_face +
  // face_count must not pass the number of faces.
  const std::span<const TriangleFace> faces(mesh.faces().data() + first_face, face_count);
  return Mesh::from_triangle_faces_with_vertices_and_normals_remove_orphans(faces, mesh.vertices(),
                                                                            mesh.normals());
}

TEST(SplitDisjointMeshes, TrianglesSharingOnlyAVertexAreTwoParts) {
  const std::vector<Mesh> parts = split_disjoint_meshes(shapes::bow_tie());
  ASSERT_EQ(parts.size(), 2u);
  for (const Mesh& part : parts) {
    EXPECT_EQ(part.faces().size(), 1u);
    EXPECT_EQ(part.vertices().size(), 3u);
    EXPECT_EQ(part.normals().size(), 1u);
    EXPECT_TRUE(part.has_no_orphan_vertices());
  }
}

TEST(SplitDisjointMeshes, ConnectedMeshIsOnePart) {
  // The last shape has an edge with three faces on it, which still holds them together as one
  // part.
  for (const char* name : {"closed_box", "torus", "open_tube", "three_faces_on_one_edge"}) {
    SCOPED_TRACE(name);
    for (const shapes::NamedShape& shape : shapes::small_shapes()) {
      if (shape.name != name)
        continue;
      const std::vector<Mesh> parts = split_disjoint_meshes(shape.mesh);
      ASSERT_EQ(parts.size(), 1u);
      EXPECT_EQ(parts[0], compacted(shape.mesh, 0, shape.mesh.faces().size()));
    }
  }
}

TEST(SplitDisjointMeshes, PartsAreCompactedLikeTheRemoveOrphansConstructor) {
  // Orphan vertex 6 of the input belongs to no part.
  const Mesh two = shapes::two_separate_triangles();
  std::vector<V> vertices = two.vertices();
  vertices.push_back(V(9, 9, 9));
  const Mesh with_orphan =
      Mesh::from_triangle_faces_with_vertices_and_normals(two.faces(), vertices, two.normals());
  const std::vector<Mesh> parts = split_disjoint_meshes(with_orphan);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], compacted(with_orphan, 0, 1));
  EXPECT_EQ(parts[1], compacted(with_orphan, 1, 1));
}

TEST(SplitDisjointMeshes, ManyBoxesComeApartIntoEqualBoxes) {
  // 50 boxes along X joined into one mesh, each box face order kept.
  const Mesh box = shapes::closed_box();
  std::vector<SharedMesh> boxes;
  for (int i = 0; i < 50; ++i) {
    const std::array<glm::mat4, 1> move = {
        glm::translate(glm::mat4(1.0f), V(2.0f * float(i), 0, 0))};
    boxes.push_back(share(transformed_copy(box, move, {})));
  }
  const Mesh joined = join_meshes(boxes);
  const std::vector<Mesh> parts = split_disjoint_meshes(joined);
  ASSERT_EQ(parts.size(), boxes.size());
  // The order of the parts is not defined: match each part to its box by position.
  std::vector<bool> matched(boxes.size(), false);
  for (const Mesh& part : parts) {
    // Box i was moved by 2 * i, so halving x and dropping the fraction gives i: an x of 14 gives
    // 7. This relies on the unmoved box's first vertex having x from 0 up to, but not including,
    // 2.
    const std::size_t i = std::size_t(part.vertices()[0].x / 2.0f);
    ASSERT_LT(i, boxes.size());
    // With as many parts as boxes and no box matched twice, each box is found exactly once.
    EXPECT_FALSE(matched[i]);
    matched[i] = true;
    EXPECT_EQ(part, compacted(*boxes[i], 0, 12));
  }
  // The same input gives the same parts in the same order.
  const std::vector<Mesh> again = split_disjoint_meshes(joined);
  ASSERT_EQ(again.size(), parts.size());
  for (std::size_t p = 0; p < parts.size(); ++p)
    EXPECT_EQ(again[p], parts[p]);
}

TEST(SplitDisjointMeshes, InterleavedPartsKeepTheirOwnFaces) {
  // The faces of two boxes alternate in the input.
  const Mesh two = shapes::two_boxes();
  std::vector<TriangleFace> faces;
  // Faces 0..11 belong to one box and 12..23 to the other, so the mixed list runs 0, 12, 1, 13 and
  // so on.
  for (std::size_t i = 0; i < 12; ++i) {
    faces.push_back(two.faces()[i]);
    faces.push_back(two.faces()[i + 12]);
  }
  const Mesh interleaved =
      Mesh::from_triangle_faces_with_vertices_and_normals(faces, two.vertices(), two.normals());
  const std::vector<Mesh> parts = split_disjoint_meshes(interleaved);
  ASSERT_EQ(parts.size(), 2u);
  for (const Mesh& part : parts) {
    EXPECT_EQ(part.faces().size(), 12u);
    EXPECT_EQ(part.vertices().size(), 8u);
    EXPECT_EQ(part.normals().size(), 12u);
    // x = 3 lies between the boxes. Each vertex must be on the same side as the part's first one,
    // so a part that mixed the boxes fails, whichever box comes first.
    const float x = part.vertices()[0].x;
    for (V p : part.vertices())
      EXPECT_EQ(p.x >= 3.0f, x >= 3.0f);
  }
}

}  // namespace
}  // namespace morvex::mesh
