#include "mesh/blocky_mesh.h"

#include "base/invariant.h"
#include "base/u32.h"
#include "mesh/weld.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <vector>

namespace morvex::mesh {

std::optional<Mesh> build_block_faces(const ScalarField& field, const ValueRange& range) {
  const glm::uvec3 dims = field.block_dimensions();
  if (dims.x == 0 || dims.y == 0 || dims.z == 0)
    return std::nullopt;
  const glm::vec3 v = field.voxel_dimensions();
  if (!(v.x > 0.0f && v.y > 0.0f && v.z > 0.0f)) {
    stop("Voxel dimensions can't be below or equal to zero");
  }
  const glm::ivec3 start = field.block_start();
  const uint32_t n = field.voxel_count();
  std::vector<uint8_t> volume(n);
  for (uint32_t i = 0; i < n; ++i)
    volume[i] = field.is_volume(i, range) ? 1 : 0;

  // Per template: the offset of the face centre from the voxel centre, the half extents of
  // the square along its axes (as create_mesh_plane scales them) and its normal.
  struct Frame {
    glm::vec3 centre_offset;
    glm::vec3 half_x;
    glm::vec3 half_y;
    glm::vec3 normal;
  };
  std::array<Frame, 6> frames;
  for (std::size_t t = 0; t < 6; ++t) {
    const BlockFaceTemplate& face = block_face_templates[t];
    const glm::vec3 direction(face.neighbour_offset);
    glm::vec3 offset(0.0f);
    for (int axis = 0; axis < 3; ++axis) {
      if (direction[axis] != 0.0f)
        offset[axis] = direction[axis] * (v[axis] / 2.0f);
    }
    const float size_x = v[face.size_axes[0]];
    const float size_y = v[face.size_axes[1]];
    frames[t] = Frame{offset, face.x_axis * (size_x / 2.0f), face.y_axis * (size_y / 2.0f),
                      glm::cross(face.x_axis, face.y_axis)};
  }

  std::vector<TriangleFace> faces;
  std::vector<glm::vec3> vertices;
  std::vector<glm::vec3> normals;
  const uint32_t dxy = dims.x * dims.y;
  uint32_t i = 0;
  for (uint32_t z = 0; z < dims.z; ++z) {
    const float cz = float(int64_t(z) + start.z) * v.z;
    for (uint32_t y = 0; y < dims.y; ++y) {
      const float cy = float(int64_t(y) + start.y) * v.y;
      for (uint32_t x = 0; x < dims.x; ++x, ++i) {
        if (!volume[i])
          continue;
        const glm::vec3 centre(float(int64_t(x) + start.x) * v.x, cy, cz);
        // Whether the neighbour of each template is inside the grid and volume.
        const bool covered[6] = {
            z + 1 < dims.z && volume[i + dxy], z > 0 && volume[i - dxy],
            x + 1 < dims.x && volume[i + 1],   x > 0 && volume[i - 1],
            y > 0 && volume[i - dims.x],       y + 1 < dims.y && volume[i + dims.x],
        };
        for (std::size_t t = 0; t < 6; ++t) {
          if (covered[t])
            continue;
          const Frame& frame = frames[t];
          const glm::vec3 origin = centre + frame.centre_offset;
          const uint32_t base = to_u32(vertices.size());
          const uint32_t normal_index = to_u32(normals.size());
          vertices.push_back(origin - frame.half_x - frame.half_y);
          vertices.push_back(origin + frame.half_x - frame.half_y);
          vertices.push_back(origin + frame.half_x + frame.half_y);
          vertices.push_back(origin - frame.half_x + frame.half_y);
          normals.push_back(frame.normal);
          faces.push_back(
              TriangleFace{{base, base + 1, base + 2}, {normal_index, normal_index, normal_index}});
          faces.push_back(
              TriangleFace{{base, base + 2, base + 3}, {normal_index, normal_index, normal_index}});
        }
      }
    }
  }
  return Mesh::from_triangle_faces_with_vertices_and_normals(std::move(faces), std::move(vertices),
                                                             std::move(normals));
}

std::optional<Mesh> ScalarField::to_blocky_mesh(const ValueRange& range) const {
  std::optional<Mesh> joined = build_block_faces(*this, range);
  if (!joined)
    return std::nullopt;
  const glm::vec3 v = voxel_dimensions();
  Result<Mesh, WeldError> welded = weld(*joined, std::min({v.x, v.y, v.z}) * 0.25f);
  if (!welded)
    return std::nullopt;
  return std::move(*welded);
}

}  // namespace morvex::mesh
