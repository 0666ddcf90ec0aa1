/*
 * Checks that synchronize_mesh_winding turns the faces of each connected part to agree with the
 * part's lowest-numbered face, and writes them out in the order a breadth-first walk reaches them.
 * The synchronize helper builds the tables the call needs, vertex to face first and face to face
 * from it. Several tests break a good mesh with flip, then compare the result face by face or,
 * where the walk order is not the point, as a sorted set.
 */
#include "mesh/synchronize_mesh_winding.h"

#include "mesh/topology.h"
#include "support/shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace morvex::mesh {
namespace {

using V = glm::vec3;

Mesh synchronize(const Mesh& mesh) {
  const AdjacencyTable v2f = compute_vertex_to_face_topology(mesh.faces(), mesh.vertices().size());
  const AdjacencyTable f2f = compute_face_to_face_topology(mesh, v2f);
  return synchronize_mesh_winding(mesh, f2f);
}

// Vertices and normals are taken over unchanged, so the indices in the new face list must refer to
// this mesh's arrays.
Mesh with_faces(const Mesh& mesh, std::vector<TriangleFace> faces) {
  return Mesh::from_triangle_faces_with_vertices_and_normals(std::move(faces), mesh.vertices(),
                                                             mesh.normals());
}

// `mesh` with face `index` reverted.
Mesh flip(const Mesh& mesh, std::size_t index) {
  std::vector<TriangleFace> faces = mesh.faces();
  faces[index] = revert_face(faces[index]);
  return with_faces(mesh, faces);
}

bool is_orientable(const Mesh& mesh) {
  return EdgeUseMap::from_oriented_edges(oriented_edges(mesh)).is_orientable();
}

// Same faces (all six indices) in any order.
void expect_same_face_set(std::vector<TriangleFace> actual, std::vector<TriangleFace> expected) {
  auto less = [](const TriangleFace& a, const TriangleFace& b) {
    // Normals break ties between faces on the same vertices. Since whole sorted lists are
    // compared, a face lost or doubled also shows up.
    return std::tie(a.vertices, a.normals) < std::tie(b.vertices, b.normals);
  };
  std::sort(actual.begin(), actual.end(), less);
  std::sort(expected.begin(), expected.end(), less);
  EXPECT_EQ(actual, expected);
}

TEST(SynchronizeMeshWinding, FlippedQuadFaceTakesItsNeighboursWinding) {
  // (0, 1, 2) then (0, 3, 2): the second face is reached over 0->2 and reverted, its normal
  // indices moving with its vertices.
  const Mesh quad = shapes::quad_with_flipped_face();
  const Mesh synced = synchronize(quad);
  const std::vector<TriangleFace> expected = {TriangleFace{{0, 1, 2}, {0, 0, 0}},
                                              TriangleFace{{0, 2, 3}, {1, 1, 1}}};
  // Reverting (0, 3, 2) gives 0->2 against the first face's 2->0, so the shared edge now runs once
  // each way.
  EXPECT_EQ(synced.faces(), expected);
  EXPECT_EQ(synced.vertices(), quad.vertices());
  EXPECT_EQ(synced.normals(), quad.normals());
}

TEST(SynchronizeMeshWinding, BoxWithOneFlippedFaceIsRepaired) {
  const Mesh box = shapes::closed_box();
  for (std::size_t flipped : {std::size_t(5), std::size_t(11)}) {
    SCOPED_TRACE(flipped);
    const Mesh broken = flip(box, flipped);
    // A flipped face runs along its three edges in the same direction as its neighbours, so the
    // mesh must fail this check before the repair means anything.
    ASSERT_FALSE(is_orientable(broken));
    const Mesh synced = synchronize(broken);
    EXPECT_TRUE(is_orientable(synced));
    expect_same_face_set(synced.faces(), box.faces());
    // The walk starts at face 0, which stays first and unchanged.
    EXPECT_EQ(synced.faces()[0], box.faces()[0]);
  }
}

TEST(SynchronizeMeshWinding, FlippedLowestFaceWinsAndTheOthersAreReverted) {
  const Mesh box = shapes::closed_box();
  const Mesh broken = flip(box, 0);
  const Mesh synced = synchronize(broken);
  EXPECT_TRUE(is_orientable(synced));
  std::vector<TriangleFace> all_reverted;
  // The flipped face 0 outweighs the eleven others, since the walk takes its start face as given.
  // The result agrees with itself but is inside out compared with the original box.
  for (const TriangleFace& face : box.faces())
    all_reverted.push_back(revert_face(face));
  expect_same_face_set(synced.faces(), all_reverted);
  EXPECT_EQ(synced.faces()[0], broken.faces()[0]);
}

TEST(SynchronizeMeshWinding, FacesComeOutInBreadthFirstOrder) {
  // A strip of three triangles T1 - T2 - T3 stored as [T1, T3, T2], T3 flipped:
  //   1---3
  //   | \ | \ .
  //   |  \|  \ .
  //   0---2---4
  // T1 = (0, 2, 1), T2 = (2, 3, 1), T3 = (2, 4, 3) reverted to (2, 3, 4).
  const std::vector<V> vertices = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}};
  const std::vector<TriangleFace> faces = {TriangleFace::new_separate(0, 2, 1, 0, 0, 0),
                                           TriangleFace::new_separate(2, 3, 4, 1, 1, 1),
                                           TriangleFace::new_separate(2, 3, 1, 2, 2, 2)};
  const Mesh strip = Mesh::from_triangle_faces_with_vertices_and_normals(
      faces, vertices, {V(0, 0, 1), V(0, 0, -1), V(0, 0, 1)});
  const Mesh synced = synchronize(strip);
  // From T1 the walk crosses 1-2 to T2, then 2-3 to T3, so input faces 0, 2, 1 come out in that
  // order, and the normal indices show which is which. T3 arrived as (2, 3, 4), using 2->3 like
  // T2, and is turned to use 3->2.
  const std::vector<TriangleFace> expected = {TriangleFace{{0, 2, 1}, {0, 0, 0}},
                                              TriangleFace{{1, 2, 3}, {2, 2, 2}},
                                              TriangleFace{{2, 4, 3}, {1, 1, 1}}};
  EXPECT_EQ(synced.faces(), expected);
}

TEST(SynchronizeMeshWinding, EveryPartTakesTheWindingOfItsLowestFace) {
  // Box A keeps its winding; box B's lowest face (12) is flipped, so the rest of B turns.
  const Mesh boxes = flip(shapes::two_boxes(), 12);
  // Interleave so that the parts' faces alternate in the input.
  std::vector<TriangleFace> faces;
  // Face 12 lands at position 1, ahead of box B's other faces, so it is still the lowest of its
  // part after the mixing.
  for (std::size_t i = 0; i < 12; ++i) {
    faces.push_back(boxes.faces()[i]);
    faces.push_back(boxes.faces()[i + 12]);
  }
  const Mesh mixed = with_faces(boxes, faces);
  const Mesh synced = synchronize(mixed);
  ASSERT_EQ(synced.faces().size(), 24u);
  // Part by part: first every face of box A (vertices 0..7), then box B.
  for (std::size_t i = 0; i < 24; ++i) {
    EXPECT_EQ(synced.faces()[i].vertices[0] >= 8, i >= 12) << "output face " << i;
  }
  const Mesh box = shapes::closed_box();
  const std::vector<TriangleFace> a(synced.faces().begin(), synced.faces().begin() + 12);
  expect_same_face_set(a, box.faces());
  std::vector<TriangleFace> b_expected;
  const Mesh plain = shapes::two_boxes();
  // The plain boxes were not flipped, so reverting faces 12..23 gives the state in which the whole
  // of B follows its flipped face.
  for (std::size_t i = 12; i < 24; ++i)
    b_expected.push_back(revert_face(plain.faces()[i]));
  const std::vector<TriangleFace> b(synced.faces().begin() + 12, synced.faces().end());
  expect_same_face_set(b, b_expected);
  EXPECT_TRUE(is_orientable(synced));
}

TEST(SynchronizeMeshWinding, OrientedMeshesAreOnlyReordered) {
  for (const shapes::NamedShape& shape : shapes::small_shapes()) {
    // Meshes that are not orientable, or that have an edge with more than two faces, are left out
    // because the check below expects no face to turn.
    if (!is_orientable(shape.mesh))
      continue;
    if (!EdgeUseMap::from_oriented_edges(oriented_edges(shape.mesh)).is_manifold())
      continue;
    SCOPED_TRACE(shape.name);
    const Mesh synced = synchronize(shape.mesh);
    expect_same_face_set(synced.faces(), shape.mesh.faces());
  }
}

}  // namespace
}  // namespace morvex::mesh
