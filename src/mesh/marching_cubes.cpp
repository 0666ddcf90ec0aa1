#include "mesh/marching_cubes.h"

#include "base/invariant.h"
#include "base/u32.h"
#include "mesh/marching_cubes_internal.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace morvex::mesh {

namespace {

using namespace marching_cubes_internal;

// A cell that has triangles: its coordinates counted from the first cell, and its cube index.
struct Cell {
  uint32_t x, y, z;
  uint8_t cube;
};

// Per cube index, how many distinct edges its triangles use: the vertices of its cell mesh.
constexpr std::array<uint8_t, 256> make_used_edge_counts() {
  std::array<uint8_t, 256> counts{};
  for (int cube = 0; cube < 256; ++cube) {
    bool used[12] = {};
    for (int k = 0; k < 3 * triangle_table[cube][0]; ++k)
      used[triangle_table[cube][1 + k]] = true;
    for (bool u : used)
      counts[cube] += u ? 1 : 0;
  }
  return counts;
}

constexpr std::array<uint8_t, 256> used_edge_counts = make_used_edge_counts();

// Calls visit(cx, cy, cz, cube) for every cell whose cube index is neither 0 nor 255, Z
// outermost, then Y, then X. Cell (cx, cy, cz) counts from 0 and has its lowest voxel at
// relative (cx - 1, cy - 1, cz - 1), so cells reach one voxel beyond the grid on every side.
template <typename Visit>
void for_each_surface_cell(const std::vector<uint8_t>& volume, glm::uvec3 dims, Visit&& visit) {
  const std::vector<uint8_t> outside(dims.x, 0);
  // Column codes of one cell row; entries 0 and dims.x + 1 are the columns outside the grid.
  std::vector<uint8_t> codes(std::size_t(dims.x) + 2, 0);
  for (uint32_t cz = 0; cz <= dims.z; ++cz) {
    for (uint32_t cy = 0; cy <= dims.y; ++cy) {
      const uint8_t any = column_codes(volume.data(), dims, cy, cz, outside.data(), codes.data());
      if (any == 0)
        continue;
      for (uint32_t cx = 0; cx <= dims.x; ++cx) {
        const uint8_t cube = low_corners[codes[cx]] | high_corners[codes[cx + 1]];
        if (cube != 0 && cube != 255)
          visit(cx, cy, cz, cube);
      }
    }
  }
}

}  // namespace

const std::array<MarchingCubesRow, 256>& marching_cubes_triangle_table() {
  return triangle_table;
}

std::optional<Mesh> march_cubes(const ScalarField& field, const ValueRange& range) {
  const glm::uvec3 dims = field.block_dimensions();
  if (dims.x == 0 || dims.y == 0 || dims.z == 0)
    return std::nullopt;
  const glm::vec3 v = field.voxel_dimensions();
  if (!(v.x > 0.0f && v.y > 0.0f && v.z > 0.0f)) {
    stop("Voxel dimensions can't be below or equal to zero");
  }
  const std::vector<uint8_t> volume = field.volume_mask(range);
  if (std::memchr(volume.data(), 1, volume.size()) == nullptr)
    return std::nullopt;

  // --- Cells with triangles, in visiting order ---
  std::vector<Cell> cells;
  for_each_surface_cell(volume, dims, [&](uint32_t cx, uint32_t cy, uint32_t cz, uint8_t cube) {
    cells.push_back(Cell{cx, cy, cz, cube});
  });

  // --- The cell meshes, joined ---
  std::size_t face_total = 0;
  std::size_t vertex_total = 0;
  for (const Cell& cell : cells) {
    face_total += triangle_table[cell.cube][0];
    vertex_total += used_edge_counts[cell.cube];
  }
  std::vector<TriangleFace> faces;
  std::vector<glm::vec3> vertices;
  std::vector<glm::vec3> normals;
  // The mesh's counts must fit 32 bits; checked before anything is allocated for them.
  (void)to_u32(vertex_total);
  (void)to_u32(face_total);
  faces.reserve(face_total);
  vertices.reserve(vertex_total);
  normals.reserve(face_total);

  const glm::ivec3 start = field.block_start();
  const AxisPositions px = axis_positions(start.x, dims.x, v.x);
  const AxisPositions py = axis_positions(start.y, dims.y, v.y);
  const AxisPositions pz = axis_positions(start.z, dims.z, v.z);
  for (const Cell& cell : cells) {
    const MarchingCubesRow& row = triangle_table[cell.cube];
    const uint32_t triangle_count = row[0];
    // The cell's mesh: the used midpoints numbered by first use along the triangles, then
    // one flat normal per triangle from its corners in stored (rotated) order.
    uint8_t local[12];
    std::fill(std::begin(local), std::end(local), uint8_t(0xFF));
    const auto base = static_cast<uint32_t>(vertices.size());
    uint8_t used = 0;
    for (uint32_t k = 0; k < 3 * triangle_count; ++k) {
      const uint8_t edge = row[1 + k];
      if (local[edge] != 0xFF)
        continue;
      local[edge] = used++;
      const EdgePlacement& e = edge_placements[edge];
      vertices.emplace_back(e.along == 0 ? px.along[cell.x] : px.across[cell.x + e.offset[0]],
                            e.along == 1 ? py.along[cell.y] : py.across[cell.y + e.offset[1]],
                            e.along == 2 ? pz.along[cell.z] : pz.across[cell.z + e.offset[2]]);
    }
    for (uint32_t t = 0; t < triangle_count; ++t) {
      const auto normal_index = static_cast<uint32_t>(normals.size());
      const TriangleFace face = TriangleFace::new_separate(
          base + local[row[1 + 3 * t]], base + local[row[2 + 3 * t]], base + local[row[3 + 3 * t]],
          normal_index, normal_index, normal_index);
      normals.push_back(compute_triangle_normal(
          vertices[face.vertices[0]], vertices[face.vertices[1]], vertices[face.vertices[2]]));
      faces.push_back(face);
    }
  }
  if (faces.empty())
    return std::nullopt;
  return Mesh::from_triangle_faces_with_vertices_and_normals(std::move(faces), std::move(vertices),
                                                             std::move(normals));
}

}  // namespace morvex::mesh
