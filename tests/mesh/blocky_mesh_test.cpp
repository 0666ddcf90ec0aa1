/*
 * Checks the blocky mesher against a slow construction that lays one square on each exposed voxel
 * face and joins the squares in order. The joined squares have to match exactly, while the welded
 * meshes are compared in canonical form. Small blocks with known counts then cover a lone voxel,
 * shared and outer faces, and input without any volume.
 */
#include "mesh/blocky_mesh.h"

#include "mesh/bounding_box.h"
#include "mesh/join_meshes.h"
#include "mesh/primitive.h"
#include "mesh/topology.h"
#include "mesh/voxel_cloud.h"
#include "mesh/weld.h"
#include "plane/plane.h"
#include "support/stop.h"
#include "voxel_meshing_support.h"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace morvex::mesh {
namespace {

using V = glm::vec3;
using IV = glm::ivec3;
using UV = glm::uvec3;

// The construction one square at a time: create_mesh_plane per exposed face, joined in
// order. The face frames are written out here, independently of the header's templates.
std::optional<Mesh> reference_squares(const ScalarField& field, const ValueRange& range) {
  const IV start = field.block_start();
  const UV dims = field.block_dimensions();
  if (dims.x == 0 || dims.y == 0 || dims.z == 0)
    return std::nullopt;
  const V v = field.voxel_dimensions();
  struct Face {
    V x_axis, y_axis, centre_offset;
    IV neighbour;
    glm::vec2 size;
  };
  // In each row x_axis cross y_axis points along neighbour, away from the voxel, which makes the
  // squares face outwards; for +Y, (-1, 0, 0) x (0, 0, 1) = (0, 1, 0). The row order matters too,
  // because the exact comparison includes the numbering of the joined mesh.
  const Face faces[6] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, v.z / 2}, {0, 0, 1}, {v.x, v.y}},     // top
      {{1, 0, 0}, {0, -1, 0}, {0, 0, -v.z / 2}, {0, 0, -1}, {v.x, v.y}},  // bottom
      {{0, 1, 0}, {0, 0, 1}, {v.x / 2, 0, 0}, {1, 0, 0}, {v.y, v.z}},     // +X
      {{0, -1, 0}, {0, 0, 1}, {-v.x / 2, 0, 0}, {-1, 0, 0}, {v.y, v.z}},  // -X
      {{1, 0, 0}, {0, 0, 1}, {0, -v.y / 2, 0}, {0, -1, 0}, {v.x, v.z}},   // -Y
      {{-1, 0, 0}, {0, 0, 1}, {0, v.y / 2, 0}, {0, 1, 0}, {v.x, v.z}},    // +Y
  };
  std::vector<Mesh> squares;
  for (uint32_t i = 0; i < field.voxel_count(); ++i) {
    if (!field.is_volume(i, range))
      continue;
    const V centre = ScalarField::voxel_index_to_cartesian_position(i, start, dims, v);
    // x runs fastest, then y, then z: in a block of 3 x 4 x 5, i = 17 gives (2, 1, 1), as 2 + 3 *
    // (1 + 4 * 1) = 17.
    const IV relative(i % dims.x, (i % (dims.x * dims.y)) / dims.x, i / (dims.x * dims.y));
    for (const Face& face : faces) {
      // Outside the block there is no index, and such a face counts as exposed. A face is hidden
      // only by a neighbour that is volume itself.
      const auto neighbour =
          ScalarField::absolute_voxel_to_index(start + relative + face.neighbour, start, dims);
      if (neighbour && field.is_volume(*neighbour, range))
        continue;
      const Plane plane =
          Plane::from_origin_and_vectors(centre + face.centre_offset, face.x_axis, face.y_axis);
      squares.push_back(create_mesh_plane(plane, face.size));
    }
  }
  // The pointers are taken once squares is complete, since a growing vector could move its meshes
  // and leave them dangling.
  std::vector<const Mesh*> parts;
  for (const Mesh& square : squares)
    parts.push_back(&square);
  return join_meshes(parts);
}

TEST(BlockyMesh, MatchesTheSquareBySquareConstruction) {
  for (const NamedField& c : meshing_fields()) {
    SCOPED_TRACE(c.name);
    const std::optional<Mesh> joined = build_block_faces(c.field, c.range);
    const std::optional<Mesh> reference = reference_squares(c.field, c.range);
    ASSERT_TRUE(joined.has_value());
    ASSERT_TRUE(reference.has_value());
    // Before the weld the two agree exactly, numbering included.
    EXPECT_EQ(*joined, *reference);

    const V v = c.field.voxel_dimensions();
    // Different corners are at least one voxel edge apart, so a quarter of the smallest edge
    // merges just the coincident ones.
    const Result<Mesh, WeldError> welded_reference =
        weld(*reference, std::min({v.x, v.y, v.z}) * 0.25f);
    const std::optional<Mesh> welded = c.field.to_blocky_mesh(c.range);
    ASSERT_TRUE(welded_reference.has_value());
    ASSERT_TRUE(welded.has_value());
    EXPECT_EQ(canonical_triangles(*welded), canonical_triangles(*welded_reference));
    EXPECT_EQ(canonical_vertex_normals(*welded), canonical_vertex_normals(*welded_reference));
  }
}

TEST(BlockyMesh, SingleVoxelGivesACube) {
  const V size(0.5f, 1.0f, 2.0f);
  ScalarField field = *ScalarField::new_block(IV(2, -3, 4), UV(1), size);
  // zero_range selects voxels that hold 0, and a new block has no volume until one is set.
  field.set_voxel(0, 0.0f);
  const std::optional<Mesh> mesh = field.to_blocky_mesh(zero_range);
  ASSERT_TRUE(mesh.has_value());
  EXPECT_EQ(mesh->vertices().size(), 8u);
  EXPECT_EQ(mesh->faces().size(), 12u);
  // Voxel coordinates name centres, not corners: here (1, -3, 8), with corners 0.25, 0.5 and 1
  // away along the axes. These values are exact in binary, so the offsets can be compared without
  // a tolerance.
  const V centre = V(2, -3, 4) * size;
  for (std::size_t i = 0; i < 8; ++i) {
    const V offset = mesh->vertices()[i] - centre;
    EXPECT_EQ(glm::abs(offset), size * 0.5f) << i;
    // The normal points into the corner's octant: the mean of the three face normals there.
    const V normal = mesh->normals()[i];
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_GT(normal[axis] * offset[axis], 0.0f) << i << " axis " << axis;
    }
    EXPECT_NEAR(glm::length(normal), 1.0f, 1e-6f);
  }
  const EdgeUseMap edges = EdgeUseMap::from_oriented_edges(oriented_edges(*mesh));
  EXPECT_TRUE(edges.is_watertight());
  EXPECT_TRUE(edges.is_orientable());
}

TEST(BlockyMesh, TwoVoxelsSideBySideShareNoFaces) {
  ScalarField field = *ScalarField::new_block(IV(0), UV(2, 1, 1), V(1));
  field.set_voxel(0, 0.0f);
  field.set_voxel(1, 0.0f);
  const std::optional<Mesh> joined = build_block_faces(field, zero_range);
  ASSERT_TRUE(joined.has_value());
  // Two voxels have 12 faces, and the touching pair is left out. Each square brings one normal, so
  // the normal count is the square count.
  EXPECT_EQ(joined->normals().size(), 10u);  // 10 squares
  const std::optional<Mesh> mesh = field.to_blocky_mesh(zero_range);
  ASSERT_TRUE(mesh.has_value());
  EXPECT_EQ(mesh->vertices().size(), 12u);
  EXPECT_EQ(mesh->faces().size(), 20u);
  const BoundingBoxF box = bounding_box(*mesh);
  EXPECT_EQ(box.min, V(-0.5f));
  EXPECT_EQ(box.max, V(1.5f, 0.5f, 0.5f));
}

TEST(BlockyMesh, BorderVoxelsGetTheirOuterFaces) {
  // A voxel whose neighbour lies outside the grid is exposed there; a voxel next to one that
  // is not volume is exposed too.
  ScalarField field = *ScalarField::new_block(IV(0), UV(3, 1, 1), V(1));
  field.set_voxel(0, 0.0f);
  field.set_voxel(1, 4.0f);  // outside the range
  field.set_voxel(2, 0.0f);
  const std::optional<Mesh> joined = build_block_faces(field, zero_range);
  ASSERT_TRUE(joined.has_value());
  // Both outer voxels keep all six faces. With the middle one in range there would be 3 * 6 - 4 =
  // 14 squares.
  EXPECT_EQ(joined->normals().size(), 12u);
}

// A zero dimension is answered with nullopt, while a block that has voxels but no volume would end
// up as a mesh without faces, which stops.
TEST(BlockyMesh, NothingForZeroDimensionsAndAStopWithoutVolume) {
  ScalarField flat = *ScalarField::new_block(IV(0), UV(3, 0, 3), V(1));
  EXPECT_EQ(flat.to_blocky_mesh(zero_range), std::nullopt);
  ScalarField empty = *ScalarField::new_block(IV(0), UV(2), V(1));
  MV_EXPECT_STOP((void)empty.to_blocky_mesh(zero_range),
                 "Empty (faceless) meshes are not supported.");
}

}  // namespace
}  // namespace morvex::mesh
