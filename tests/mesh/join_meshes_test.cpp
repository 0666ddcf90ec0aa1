#include "mesh/join_meshes.h"

#include "support/stop.h"

#include <gtest/gtest.h>

#include <vector>

namespace morvex::mesh {
namespace {

using V = glm::vec3;

// A: two triangles over a square, explicit normals (one of them not unit length).
//   3--2
//   | /|
//   0--1
Mesh mesh_a() {
  return Mesh::from_triangle_faces_with_vertices_and_normals(
      {TriangleFace::new_separate(0, 1, 2, 0, 0, 0), TriangleFace::new_separate(0, 2, 3, 1, 1, 1)},
      {V(0, 0, 0), V(1, 0, 0), V(1, 1, 0), V(0, 1, 0)}, {V(0, 0, 2), V(0, 0, 1)});
}

// B: one triangle whose canonical rotation starts at its second corner, one normal per
// vertex.
//   0
//   |  .
//   2--1   stored as (0, 2, 1) rotated from (2, 1, 0)
Mesh mesh_b() {
  return Mesh::from_triangle_faces_with_vertices_and_normals(
      {TriangleFace::new_separate(2, 1, 0, 2, 1, 0)}, {V(5, 1, 0), V(6, 0, 0), V(5, 0, 0)},
      {V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)});
}

TEST(JoinMeshes, SingleMeshIsUnchanged) {
  const Mesh a = mesh_a();
  const Mesh* const meshes[] = {&a};
  const Mesh joined = join_meshes(meshes);
  EXPECT_EQ(joined, a);
  EXPECT_EQ(joined.normals()[0], V(0, 0, 1));
}

TEST(JoinMeshes, OffsetsLaterMeshesByTheCountsBefore) {
  const Mesh a = mesh_a();
  const Mesh b = mesh_b();
  const Mesh* const meshes[] = {&a, &b, &a};
  const Mesh joined = join_meshes(meshes);

  const std::vector<TriangleFace> expected_faces = {
      TriangleFace{{0, 1, 2}, {0, 0, 0}}, TriangleFace{{0, 2, 3}, {1, 1, 1}},
      // B: vertex offset 4, normal offset 2.
      TriangleFace{{4, 6, 5}, {2, 4, 3}},
      // A again: vertex offset 7, normal offset 5.
      TriangleFace{{7, 8, 9}, {5, 5, 5}}, TriangleFace{{7, 9, 10}, {6, 6, 6}}};
  EXPECT_EQ(joined.faces(), expected_faces);
  ASSERT_EQ(joined.vertices().size(), 11u);
  ASSERT_EQ(joined.normals().size(), 7u);
  EXPECT_EQ(joined.vertices()[4], V(5, 1, 0));
  EXPECT_EQ(joined.vertices()[10], V(0, 1, 0));
  EXPECT_EQ(joined.normals()[2], V(1, 0, 0));
  EXPECT_EQ(joined.normals()[5], V(0, 0, 1));
}

TEST(JoinMeshes, SharedMeshesJoinLikePlainOnes) {
  const Mesh a = mesh_a();
  const Mesh b = mesh_b();
  const Mesh* const plain[] = {&b, &a};
  const SharedMesh shared[] = {share(mesh_b()), share(mesh_a())};
  EXPECT_EQ(join_meshes(shared), join_meshes(plain));
}

TEST(JoinMeshes, NoMeshesStops) {
  MV_EXPECT_STOP(join_meshes(std::span<const SharedMesh>{}),
                 "Empty (faceless) meshes are not supported.");
}

}  // namespace
}  // namespace morvex::mesh
