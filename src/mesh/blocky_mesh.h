#pragma once
// Blocky meshing: one square for every face of a volume voxel that does not touch another
// volume voxel.

#include "mesh/mesh.h"
#include "mesh/value_range.h"
#include "mesh/voxel_cloud.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace morvex::mesh {

// One face direction of a voxel: the plane frame of its square, the square's size as voxel
// dimension indices (along x_axis, along y_axis), and the neighbour it faces.
struct BlockFaceTemplate {
  glm::vec3 x_axis;
  glm::vec3 y_axis;
  glm::ivec3 neighbour_offset;  // also the outward normal and the direction of the centre offset
  std::array<int, 2> size_axes;
};

// In emission order: top, bottom, +X, -X, -Y, +Y.
inline const std::array<BlockFaceTemplate, 6> block_face_templates = {{
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1}},
    {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 1}},
    {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {1, 2}},
    {{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}, {1, 2}},
    {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 2}},
    {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 2}},
}};

// The number of squares of an exposure mask (its set bits), without a call for each count on
// processors that lack a population-count instruction.
inline constexpr std::array<uint8_t, 64> exposed_face_counts = [] {
  std::array<uint8_t, 64> counts{};
  for (int mask = 0; mask < 64; ++mask)
    for (int t = 0; t < 6; ++t)
      counts[mask] += (mask >> t) & 1;
  return counts;
}();

// Per voxel of a grid of `dims` (volume given as 1 / 0 per voxel), bit t set when the face of
// block_face_templates[t] is exposed: the voxel is volume and that neighbour is not (or lies
// outside the grid); 0 for a voxel that is not volume. Layers run in parallel.
std::vector<uint8_t> exposed_faces(const std::vector<uint8_t>& volume, glm::uvec3 dims);

// The squares of every exposed voxel face, joined in order (voxels in index order, faces in
// template order), before welding: per square the 4 corners of create_mesh_plane at the face
// centre (voxel centre + half a voxel along the normal), its one normal and 2 triangles,
// exactly as joining one create_mesh_plane mesh per square would give. None when a dimension
// is 0; stops with "Empty (faceless) meshes are not supported." when no voxel is volume.
std::optional<Mesh> build_block_faces(const ScalarField& field, const ValueRange& range);

// The number of triangles build_block_faces would make, counted without building anything.
uint64_t count_blocky_faces(const ScalarField& field, const ValueRange& range);

}  // namespace morvex::mesh
