/*
 * Turns the voxels that volume_mask selects for a value range into a mesh of separate squares.
 * exposed_faces reduces a 1 / 0 volume to a six-bit mask per voxel; build_block_faces counts the
 * set bits, sizes its arrays from that count and emits one square per bit. Bit t stands for
 * block_face_templates[t] in both, so the order of neighbours in the mask and the order of the
 * templates must change together.
 */
#include "mesh/blocky_mesh.h"

#include "base/invariant.h"
#include "base/parallel.h"
#include "base/u32.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace morvex::mesh {

std::vector<uint8_t> exposed_faces(const std::vector<uint8_t>& volume, glm::uvec3 dims) {
  std::vector<uint8_t> exposed(volume.size());
  const std::size_t dxy = std::size_t(dims.x) * dims.y;
  // A row of zeros stands in for neighbour rows beyond the grid, so voxels at its border count as
  // exposed there and the inner loop needs no test for y or z.
  const std::vector<uint8_t> outside(dims.x, 0);
  // Each layer writes its own part of exposed and only reads volume, so the chunks need no
  // locking.
  parallel::for_chunks(dims.z, 1, [&](std::size_t z_begin, std::size_t z_end) {
    for (std::size_t z = z_begin; z < z_end; ++z) {
      for (uint32_t y = 0; y < dims.y; ++y) {
        const std::size_t row_start = z * dxy + std::size_t(y) * dims.x;
        const uint8_t* row = volume.data() + row_start;
        uint8_t* out = exposed.data() + row_start;
        if (std::memchr(row, 1, dims.x) == nullptr) {
          std::memset(out, 0, dims.x);
          continue;
        }
        // Neighbour rows in template order top, bottom, -Y, +Y.
        const uint8_t* top = z + 1 < dims.z ? row + dxy : outside.data();
        const uint8_t* bottom = z > 0 ? row - dxy : outside.data();
        const uint8_t* minus_y = y > 0 ? row - dims.x : outside.data();
        const uint8_t* plus_y = y + 1 < dims.y ? row + dims.x : outside.data();
        for (uint32_t x = 0; x < dims.x; ++x) {
          const uint8_t plus_x = x + 1 < dims.x ? row[x + 1] : 0;
          const uint8_t minus_x = x > 0 ? row[x - 1] : 0;
          // The shifts need volume values of exactly 0 or 1; a 2 would spill into the next face's
          // bit. A voxel whose one neighbour is at +X has covered = 4 and gets ~4 & 0x3F = 59,
          // which is five squares. The 0x3F also keeps the mask within the 64 entries of
          // exposed_face_counts.
          const uint8_t covered = uint8_t(top[x] | bottom[x] << 1 | plus_x << 2 | minus_x << 3 |
                                          minus_y[x] << 4 | plus_y[x] << 5);
          out[x] = row[x] ? uint8_t(~covered & 0x3F) : 0;
        }
      }
    }
  });
  return exposed;
}

std::optional<Mesh> build_block_faces(const ScalarField& field, const ValueRange& range) {
  const glm::uvec3 dims = field.block_dimensions();
  if (dims.x == 0 || dims.y == 0 || dims.z == 0)
    return std::nullopt;
  const glm::vec3 v = field.voxel_dimensions();
  // Written as a negated test so that a NaN size stops too, since comparisons with NaN are false.
  if (!(v.x > 0.0f && v.y > 0.0f && v.z > 0.0f)) {
    stop("Voxel dimensions can't be below or equal to zero");
  }
  const glm::ivec3 start = field.block_start();
  const std::vector<uint8_t> volume = field.volume_mask(range);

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
    // For the +X face of a 2 x 4 x 6 voxel, size_axes {1, 2} picks 4 and 6: the offset is (1, 0,
    // 0) and the half extents are (0, 2, 0) and (0, 0, 3).
    const float size_x = v[face.size_axes[0]];
    const float size_y = v[face.size_axes[1]];
    frames[t] = Frame{offset, face.x_axis * (size_x / 2.0f), face.y_axis * (size_y / 2.0f),
                      glm::cross(face.x_axis, face.y_axis)};
  }

  // --- Exposed faces, voxel by voxel ---
  // Per exposed voxel its index and one bit per template whose neighbour is not volume (or
  // outside the grid).
  struct Exposed {
    uint32_t index;
    uint8_t faces;
  };
  std::vector<Exposed> exposed;
  std::size_t square_count = 0;
  const std::vector<uint8_t> faces_of = exposed_faces(volume, dims);
  for (std::size_t index = 0; index < faces_of.size(); ++index) {
    if (faces_of[index] != 0) {
      exposed.push_back(Exposed{static_cast<uint32_t>(index), faces_of[index]});
      square_count += exposed_face_counts[faces_of[index]];
    }
  }

  // --- The squares, joined ---
  std::vector<TriangleFace> faces;
  std::vector<glm::vec3> vertices;
  std::vector<glm::vec3> normals;
  (void)to_u32(4 * square_count);
  faces.reserve(2 * square_count);
  vertices.reserve(4 * square_count);
  normals.reserve(square_count);
  for (const Exposed& voxel : exposed) {
    const glm::vec3 centre =
        ScalarField::voxel_index_to_cartesian_position(voxel.index, start, dims, v);
    for (std::size_t t = 0; t < 6; ++t) {
      if (!(voxel.faces & (1u << t)))
        continue;
      const Frame& frame = frames[t];
      const glm::vec3 origin = centre + frame.centre_offset;
      // Both are taken before the pushes, so they number this square's first corner and its
      // normal: the second square gets 4 and 1.
      const auto base = static_cast<uint32_t>(vertices.size());
      const auto normal_index = static_cast<uint32_t>(normals.size());
      vertices.push_back(origin - frame.half_x - frame.half_y);
      vertices.push_back(origin + frame.half_x - frame.half_y);
      vertices.push_back(origin + frame.half_x + frame.half_y);
      vertices.push_back(origin - frame.half_x + frame.half_y);
      normals.push_back(frame.normal);
      // Both triangles run the same way round the corners, counter-clockwise seen from outside the
      // voxel, and share the diagonal from base to base + 2.
      faces.push_back(
          TriangleFace{{base, base + 1, base + 2}, {normal_index, normal_index, normal_index}});
      faces.push_back(
          TriangleFace{{base, base + 2, base + 3}, {normal_index, normal_index, normal_index}});
    }
  }
  return Mesh::from_triangle_faces_with_vertices_and_normals(std::move(faces), std::move(vertices),
                                                             std::move(normals));
}

}  // namespace morvex::mesh
