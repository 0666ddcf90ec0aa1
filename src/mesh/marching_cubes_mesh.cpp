// The welded marching-cubes mesh, built with one vertex per cut grid edge instead of welding the
// cell meshes afterwards.
//
// Welding the joined cell meshes at a quarter voxel merges exactly the copies of each edge
// midpoint, provided that no two distinct midpoints share a weld cell (checked per axis below;
// otherwise the cell meshes are built and welded). Every cut edge is used by the four cells
// around it, so the weld's vertex is the centroid of four equal copies, and its normal the mean
// of the flat normals of the triangles using it, summed in face order. Both are reproduced here
// bit for bit, and so is the weld's numbering: clusters are numbered by their first member,
// which lies in the first cell (in visiting order) that uses the edge. That cell holds the
// edge at its top side on both other axes, as its e4 (X), e5 (Y) or e9 (Z), so every cell
// numbers its own cut e4, e5 and e9 in the order its row first uses them, and looks up the
// other edges' numbers in the cells before it.
//
// Layers of cells (one Z each) are meshed in parallel slabs. A slab's vertex and face numbers
// start at the prefix sums of per-layer counts; it renumbers the layer below it to learn the
// numbers of the edges it shares with it. The normals of those shared vertices get the
// contributions of the slab's first layer after the slab below has added its own, in slab
// order, so every sum keeps the serial order.

#include "base/invariant.h"
#include "base/large_buffers.h"
#include "base/parallel.h"
#include "base/u32.h"
#include "mesh/marching_cubes.h"
#include "mesh/marching_cubes_internal.h"
#include "mesh/weld.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace morvex::mesh {

namespace {

using namespace marching_cubes_internal;

// --- Per-case tables ---

// The edges a cell numbers itself: e4 (X), e5 (Y), e9 (Z).
constexpr bool is_owned_edge(int edge) {
  return edge == 4 || edge == 5 || edge == 9;
}

struct CubeCase {
  uint8_t triangle_count = 0;
  uint8_t owned_count = 0;
  std::array<uint8_t, 3> owned{};  // the cut owned edges in order of first use along the row
  // Per triangle its edges, rotated as the cell mesh stores them: the edge the row uses first
  // comes first (the cell mesh numbers its midpoints by first use and rotates each face to its
  // smallest index).
  std::array<uint8_t, 15> corners{};
};

constexpr std::array<CubeCase, 256> make_cases() {
  std::array<CubeCase, 256> cases{};
  for (int cube = 0; cube < 256; ++cube) {
    const MarchingCubesRow& row = triangle_table[cube];
    CubeCase& c = cases[cube];
    c.triangle_count = row[0];
    uint8_t first_use[12] = {};
    bool seen[12] = {};
    uint8_t used = 0;
    for (int k = 0; k < 3 * row[0]; ++k) {
      const uint8_t edge = row[1 + k];
      if (seen[edge])
        continue;
      seen[edge] = true;
      first_use[edge] = used++;
      if (is_owned_edge(edge))
        c.owned[c.owned_count++] = edge;
    }
    for (int t = 0; t < row[0]; ++t) {
      const uint8_t e[3] = {row[1 + 3 * t], row[2 + 3 * t], row[3 + 3 * t]};
      int first = 0;
      for (int k = 1; k < 3; ++k) {
        if (first_use[e[k]] < first_use[e[first]])
          first = k;
      }
      for (int k = 0; k < 3; ++k)
        c.corners[3 * t + k] = e[(first + k) % 3];
    }
  }
  return cases;
}

constexpr std::array<CubeCase, 256> cases = make_cases();

// Where a cell finds the number of each of its edges: one of five planes of edge numbers,
// indexed by corner (i, j) = (cx + di, cy + dj) of the layer. X and Y edges lie on the layer's
// bottom or top corner plane, Z edges between the two.
enum Plane : uint8_t { x_bottom, x_top, y_bottom, y_top, z_edges, plane_count };

struct EdgeSlot {
  uint8_t plane;
  uint8_t di;
  uint8_t dj;
};

constexpr std::array<EdgeSlot, 12> make_edge_slots() {
  std::array<EdgeSlot, 12> slots{};
  for (int e = 0; e < 12; ++e) {
    const EdgePlacement& p = edge_placements[e];
    const bool top = p.offset[2] != 0;
    switch (p.along) {
      case 0:
        slots[e] = {uint8_t(top ? x_top : x_bottom), 0, p.offset[1]};
        break;
      case 1:
        slots[e] = {uint8_t(top ? y_top : y_bottom), p.offset[0], 0};
        break;
      default:
        slots[e] = {z_edges, p.offset[0], p.offset[1]};
        break;
    }
  }
  return slots;
}

constexpr std::array<EdgeSlot, 12> edge_slots = make_edge_slots();
static_assert(edge_slots[4].plane == x_top && edge_slots[4].dj == 1);
static_assert(edge_slots[5].plane == y_top && edge_slots[5].di == 1);
static_assert(edge_slots[9].plane == z_edges && edge_slots[9].di == 1 && edge_slots[9].dj == 1);

// --- Numbers ---

// The weld's centroid of the four copies of a midpoint, summed from 0 as the weld sums.
inline glm::vec3 centroid_of_four(glm::vec3 p) {
  glm::vec3 sum(0.0f);
  sum += p;
  sum += p;
  sum += p;
  sum += p;
  return sum / 4.0f;
}

// Whether the weld keeps every two distinct midpoints apart: per axis, the weld coordinates of
// all corner and edge-midpoint components rise strictly. A vertex differs from any other in
// the component of at least one axis, so distinct midpoints then lie in distinct weld cells.
bool midpoints_weld_apart(const AxisPositions& axis, float tolerance) {
  int64_t previous = weld_cell_coordinate(axis.across[0], tolerance);
  for (std::size_t c = 0; c < axis.along.size(); ++c) {
    const int64_t along = weld_cell_coordinate(axis.along[c], tolerance);
    const int64_t next = weld_cell_coordinate(axis.across[c + 1], tolerance);
    if (!(previous < along && along < next))
      return false;
    previous = next;
  }
  return true;
}

// A vertex on the bottom plane of a slab, numbered by the slab below, and the normal of one of
// the slab's triangles that uses it.
struct SharedCorner {
  uint32_t vertex;
  glm::vec3 normal;
};

struct Grid {
  const uint8_t* volume;
  glm::uvec3 dims;
  std::vector<uint8_t> outside;      // one row of non-volume
  std::vector<uint8_t> row_volumes;  // per voxel row (y, z): 1 when it holds volume
  AxisPositions px, py, pz;

  uint32_t layer_count() const { return dims.z + 1; }

  // Room for the column codes of a cell row, zero beyond the row so that it can be read in
  // words.
  std::vector<uint8_t> make_codes() const { return std::vector<uint8_t>(dims.x + 2 + 8, 0); }

  // Whether one of the four voxel rows that cell row (cy, cz) touches holds volume.
  bool row_touches_volume(uint32_t cy, uint32_t cz) const {
    for (uint32_t z = std::max(cz, 1u) - 1; z < std::min(cz + 1, dims.z); ++z) {
      for (uint32_t y = std::max(cy, 1u) - 1; y < std::min(cy + 1, dims.y); ++y) {
        if (row_volumes[std::size_t(z) * dims.y + y])
          return true;
      }
    }
    return false;
  }

  // Calls visit(cx, cube) for the cells of row (cy, cz) with triangles, in visiting order.
  template <typename Visit>
  void for_each_cell_of_row(uint32_t cy, uint32_t cz, std::vector<uint8_t>& codes,
                            Visit&& visit) const {
    if (!row_touches_volume(cy, cz))
      return;
    column_codes(volume, dims, cy, cz, outside.data(), codes.data());
    const uint8_t* c = codes.data();
    if constexpr (std::endian::native == std::endian::little) {
      // Cell cx is empty or full exactly when columns cx and cx + 1 have equal codes and that
      // code is 0 or 15, that is when ((code + 1) & 14) == 0: eight cells per test.
      constexpr uint64_t ones = 0x0101010101010101ull;
      for (uint32_t x0 = 0; x0 <= dims.x; x0 += 8) {
        uint64_t low, high;
        std::memcpy(&low, c + x0, 8);
        std::memcpy(&high, c + x0 + 1, 8);
        uint64_t cut = (((low + ones) & (14 * ones)) | (low ^ high));
        while (cut != 0) {
          const uint32_t cx = x0 + uint32_t(std::countr_zero(cut)) / 8;
          if (cx > dims.x)
            break;
          visit(cx, uint8_t(low_corners[c[cx]] | high_corners[c[cx + 1]]));
          cut &= ~(0xFFull << (8 * (cx - x0)));
        }
      }
    } else {
      for (uint32_t cx = 0; cx <= dims.x; ++cx) {
        const uint8_t cube = low_corners[c[cx]] | high_corners[c[cx + 1]];
        if (cube != 0 && cube != 255)
          visit(cx, cube);
      }
    }
  }

  // Calls visit(cx, cy, cube) for the cells of layer cz with triangles, in visiting order.
  template <typename Visit>
  void for_each_cell(uint32_t cz, std::vector<uint8_t>& codes, Visit&& visit) const {
    for (uint32_t cy = 0; cy <= dims.y; ++cy) {
      for_each_cell_of_row(cy, cz, codes, [&](uint32_t cx, uint8_t cube) { visit(cx, cy, cube); });
    }
  }
};

struct LayerCounts {
  uint64_t vertices = 0;
  uint64_t faces = 0;
};

LayerCounts count_layer(const Grid& grid, uint32_t cz, std::vector<uint8_t>& codes) {
  LayerCounts counts;
  grid.for_each_cell(cz, codes, [&](uint32_t, uint32_t, uint8_t cube) {
    counts.vertices += cases[cube].owned_count;
    counts.faces += cases[cube].triangle_count;
  });
  return counts;
}

// Per layer its counts, computed in parallel.
std::vector<LayerCounts> count_layers(const Grid& grid) {
  std::vector<LayerCounts> counts(grid.layer_count());
  parallel::for_chunks(counts.size(), 1, [&](std::size_t begin, std::size_t end) {
    std::vector<uint8_t> codes = grid.make_codes();
    for (std::size_t cz = begin; cz < end; ++cz)
      counts[cz] = count_layer(grid, uint32_t(cz), codes);
  });
  return counts;
}

// A vertex's sum of its triangles' normals and their count, in one 16-byte entry so that a
// triangle adds to a corner with one vector addition. The count is exact as a float.
struct alignas(16) NormalSum {
  float x, y, z, count;

  void add(glm::vec3 n) {
    x += n.x;
    y += n.y;
    z += n.z;
    count += 1.0f;
  }
};

// The output arrays; every slab writes only its own ranges (and the shared corners it owns).
struct Output {
  TriangleFace* faces;
  glm::vec3* positions;
  NormalSum* normal_sums;
  const uint32_t* layer_vertex_offsets;
  const uint32_t* layer_face_offsets;
};

// The five planes of edge numbers of one slab; entries are written before they are read.
class EdgeNumbers {
 public:
  explicit EdgeNumbers(glm::uvec3 dims)
      : stride_(std::size_t(dims.x) + 2),
        plane_size_(stride_ * (std::size_t(dims.y) + 2)),
        numbers_(std::make_unique_for_overwrite<uint32_t[]>(plane_count * plane_size_)) {
    for (int p = 0; p < plane_count; ++p)
      planes_[p] = numbers_.get() + p * plane_size_;
  }

  uint32_t& at(int edge, uint32_t cx, uint32_t cy) { return row(edge, cy)[cx]; }

  // The numbers of `edge` for the cells of row cy, indexed by cx.
  uint32_t* row(int edge, uint32_t cy) {
    const EdgeSlot& s = edge_slots[edge];
    return planes_[s.plane] + s.di + (cy + s.dj) * stride_;
  }

  // The top planes of one layer are the bottom planes of the next.
  void next_layer() {
    std::swap(planes_[x_bottom], planes_[x_top]);
    std::swap(planes_[y_bottom], planes_[y_top]);
  }

 private:
  std::size_t stride_;
  std::size_t plane_size_;
  std::unique_ptr<uint32_t[]> numbers_;
  uint32_t* planes_[plane_count];
};

// For the cells of one row, each edge's numbers (indexed by cx) and midpoint: its X component
// indexed by cx, its Y and Z components the same for the whole row.
struct RowEdges {
  std::array<uint32_t*, 12> numbers;
  std::array<const float*, 12> x;
  std::array<float, 12> y;
  std::array<float, 12> z;

  RowEdges(const Grid& grid, EdgeNumbers& edge_numbers, uint32_t cy, uint32_t cz) {
    for (int e = 0; e < 12; ++e) {
      const EdgePlacement& p = edge_placements[e];
      numbers[e] = edge_numbers.row(e, cy);
      x[e] = p.along == 0 ? grid.px.along.data() : grid.px.across.data() + p.offset[0];
      y[e] = p.along == 1 ? grid.py.along[cy] : grid.py.across[cy + p.offset[1]];
      z[e] = p.along == 2 ? grid.pz.along[cz] : grid.pz.across[cz + p.offset[2]];
    }
  }

  // The midpoint of edge e of cell cx, as march_cubes forms it.
  glm::vec3 midpoint(int e, uint32_t cx) const { return glm::vec3(x[e][cx], y[e], z[e]); }
};

// Numbers the owned edges of layer cz as its slab does, writing nothing else.
void number_layer(const Grid& grid, uint32_t cz, uint32_t first_vertex, EdgeNumbers& numbers,
                  std::vector<uint8_t>& codes) {
  uint32_t vertex = first_vertex;
  grid.for_each_cell(cz, codes, [&](uint32_t cx, uint32_t cy, uint8_t cube) {
    const CubeCase& c = cases[cube];
    for (int k = 0; k < c.owned_count; ++k)
      numbers.at(c.owned[k], cx, cy) = vertex++;
  });
}

// For n triangles with corners a, b, c given one array per coordinate, writes
// normalize_or_nan(compute_triangle_normal(a, b, c)) operation for operation, several
// triangles at a time.
void flat_normals(std::size_t n, const float* __restrict ax, const float* __restrict ay,
                  const float* __restrict az, const float* __restrict bx,
                  const float* __restrict by, const float* __restrict bz,
                  const float* __restrict cx, const float* __restrict cy,
                  const float* __restrict cz, float* __restrict nx, float* __restrict ny,
                  float* __restrict nz) {
  for (std::size_t i = 0; i < n; ++i) {
    const float ux = bx[i] - ax[i], uy = by[i] - ay[i], uz = bz[i] - az[i];
    const float wx = cx[i] - ax[i], wy = cy[i] - ay[i], wz = cz[i] - az[i];
    const float x = uy * wz - uz * wy, y = uz * wx - ux * wz, z = ux * wy - uy * wx;
    const float length = std::sqrt(x * x + y * y + z * z);
    const float x1 = x / length, y1 = y / length, z1 = z / length;
    const float length1 = std::sqrt(x1 * x1 + y1 * y1 + z1 * z1);
    nx[i] = x1 / length1;
    ny[i] = y1 / length1;
    nz[i] = z1 / length1;
  }
}

// The triangles of one cell row, gathered so that their flat normals are computed several at
// a time: corner numbers, and corner positions one array per coordinate.
class RowTriangles {
 public:
  explicit RowTriangles(glm::uvec3 dims)
      : capacity_(5 * (std::size_t(dims.x) + 1)),
        corners_(capacity_),
        coordinates_(12 * capacity_) {}

  void clear() { count_ = 0; }
  std::size_t count() const { return count_; }

  void add(const std::array<uint32_t, 3>& corners, glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    const std::size_t i = count_++;
    corners_[i] = corners;
    const glm::vec3 points[3] = {a, b, c};
    for (int k = 0; k < 9; ++k)
      coordinates_[k * capacity_ + i] = points[k / 3][k % 3];
  }

  const std::array<uint32_t, 3>& corners(std::size_t i) const { return corners_[i]; }
  glm::vec3 normal(std::size_t i) const {
    return glm::vec3(array(9)[i], array(10)[i], array(11)[i]);
  }

  // normalize_or_nan(compute_triangle_normal(a, b, c)) of every triangle.
  void compute_normals() {
    flat_normals(count_, array(0), array(1), array(2), array(3), array(4), array(5), array(6),
                 array(7), array(8), array(9), array(10), array(11));
  }

 private:
  float* array(int k) { return coordinates_.data() + k * capacity_; }
  const float* array(int k) const { return coordinates_.data() + k * capacity_; }

  std::size_t capacity_;
  std::size_t count_ = 0;
  std::vector<std::array<uint32_t, 3>> corners_;
  std::vector<float> coordinates_;  // a, b, c (x, y, z each), then the normals
};

// Builds the vertices and faces of layer cz. Normals go to the vertices numbered from
// `slab_first_vertex` on; those of earlier slabs' vertices are appended to `shared`.
void mesh_layer(const Grid& grid, uint32_t cz, uint32_t slab_first_vertex, const Output& out,
                EdgeNumbers& numbers, std::vector<uint8_t>& codes, RowTriangles& row,
                std::vector<SharedCorner>& shared) {
  uint32_t vertex = out.layer_vertex_offsets[cz];
  uint32_t face = out.layer_face_offsets[cz];
  for (uint32_t cy = 0; cy <= grid.dims.y; ++cy) {
    row.clear();
    const RowEdges edges(grid, numbers, cy, cz);
    grid.for_each_cell_of_row(cy, cz, codes, [&](uint32_t cx, uint8_t cube) {
      const CubeCase& c = cases[cube];
      for (int k = 0; k < c.owned_count; ++k) {
        const int edge = c.owned[k];
        edges.numbers[edge][cx] = vertex;
        out.positions[vertex] = centroid_of_four(edges.midpoint(edge, cx));
        out.normal_sums[vertex] = NormalSum{0.0f, 0.0f, 0.0f, 0.0f};
        ++vertex;
      }
      for (int t = 0; t < c.triangle_count; ++t) {
        const uint8_t* e = &c.corners[3 * t];
        row.add({edges.numbers[e[0]][cx], edges.numbers[e[1]][cx], edges.numbers[e[2]][cx]},
                edges.midpoint(e[0], cx), edges.midpoint(e[1], cx), edges.midpoint(e[2], cx));
      }
    });
    // The cell mesh's flat normals, scaled once more by its constructor.
    row.compute_normals();
    for (std::size_t t = 0; t < row.count(); ++t) {
      const std::array<uint32_t, 3>& v = row.corners(t);
      const glm::vec3 normal = row.normal(t);
      out.faces[face++] = TriangleFace::new_face(v[0], v[1], v[2]);
      for (uint32_t corner : v) {
        if (corner >= slab_first_vertex) {
          out.normal_sums[corner].add(normal);
        } else {
          shared.push_back(SharedCorner{corner, normal});
        }
      }
    }
  }
}

// Cell layers per slab: enough cells that a slab outweighs renumbering the layer below it, few
// enough that a grid of 256 cells across makes some 90 slabs, which keep every core busy to the
// end.
uint32_t layers_per_slab(glm::uvec3 dims) {
  const uint64_t cells_per_layer = (uint64_t(dims.x) + 1) * (uint64_t(dims.y) + 1);
  const uint64_t wanted = (uint64_t(1) << 18) / cells_per_layer;
  return uint32_t(std::clamp<uint64_t>(wanted, 2, 8));
}

std::optional<Mesh> mesh_by_edges(const Grid& grid) {
  // --- Counts and offsets per layer ---
  const std::vector<LayerCounts> counts = count_layers(grid);
  const uint32_t layer_count = grid.layer_count();
  std::vector<uint32_t> vertex_offsets(layer_count + 1, 0);
  std::vector<uint32_t> face_offsets(layer_count + 1, 0);
  for (uint32_t cz = 0; cz < layer_count; ++cz) {
    vertex_offsets[cz + 1] = to_u32(uint64_t(vertex_offsets[cz]) + counts[cz].vertices);
    face_offsets[cz + 1] = to_u32(uint64_t(face_offsets[cz]) + counts[cz].faces);
  }
  const uint32_t vertex_count = vertex_offsets[layer_count];
  const uint32_t face_count = face_offsets[layer_count];
  if (face_count == 0)
    return std::nullopt;

  // The mesh's own arrays, their pages touched on every core (the slabs write them at
  // scattered places).
  std::vector<TriangleFace> faces = reserved_vector<TriangleFace>(face_count);
  std::vector<glm::vec3> positions = reserved_vector<glm::vec3>(vertex_count);
  std::vector<glm::vec3> normals = reserved_vector<glm::vec3>(vertex_count);
  // A vector of plain values is zero-filled by one thread; the three fill side by side.
  parallel::invoke_side_by_side([&] { faces.resize(face_count); },
                                [&] { positions.resize(vertex_count); },
                                [&] { normals.resize(vertex_count); });
  // Each entry is set to zero by the cell that numbers its vertex, before any triangle adds.
  const std::unique_ptr<NormalSum[]> sums = scratch_array<NormalSum>(vertex_count);
  const Output out{faces.data(), positions.data(), sums.get(), vertex_offsets.data(),
                   face_offsets.data()};

  // --- Slabs ---
  const uint32_t slab_layers = layers_per_slab(grid.dims);
  std::vector<std::vector<SharedCorner>> shared(parallel::chunk_count(layer_count, slab_layers));
  parallel::for_chunks(layer_count, slab_layers, [&](std::size_t begin, std::size_t end) {
    EdgeNumbers numbers(grid.dims);
    RowTriangles row(grid.dims);
    std::vector<uint8_t> codes = grid.make_codes();
    const auto first_layer = uint32_t(begin);
    std::vector<SharedCorner>& slab_shared = shared[begin / slab_layers];
    if (first_layer > 0) {
      number_layer(grid, first_layer - 1, vertex_offsets[first_layer - 1], numbers, codes);
      // Only the first layer's triangles reach below the slab.
      slab_shared.reserve(3 *
                          std::size_t(face_offsets[first_layer + 1] - face_offsets[first_layer]));
    }
    for (auto cz = first_layer; cz < end; ++cz) {
      numbers.next_layer();
      mesh_layer(grid, cz, vertex_offsets[first_layer], out, numbers, codes, row, slab_shared);
    }
  });

  // --- Normals ---
  // A slab's vertices have every contribution once the slab above has added its shared
  // corners, which come after the slab's own in face order and touch only its top plane.
  parallel::for_each_index(shared.size(), 1, [&](std::size_t slab) {
    if (slab + 1 < shared.size()) {
      for (const SharedCorner& corner : shared[slab + 1])
        sums[corner.vertex].add(corner.normal);
    }
    const std::size_t first_layer = slab * slab_layers;
    const std::size_t end_layer = std::min<std::size_t>(first_layer + slab_layers, layer_count);
    const uint32_t end_vertex = vertex_offsets[end_layer];
    for (std::size_t v = vertex_offsets[first_layer]; v < end_vertex; ++v)
      normals[v] = normalize_or_nan(glm::vec3(sums[v].x, sums[v].y, sums[v].z) / sums[v].count);
  });
  return Mesh::from_triangle_faces_with_vertices_and_unit_normals(
      std::move(faces), std::move(positions), std::move(normals));
}

Grid make_grid(const std::vector<uint8_t>& volume, const ScalarField& field) {
  const glm::uvec3 dims = field.block_dimensions();
  const glm::ivec3 start = field.block_start();
  const glm::vec3 v = field.voxel_dimensions();
  std::vector<uint8_t> row_volumes(std::size_t(dims.y) * dims.z);
  parallel::for_chunks(row_volumes.size(), 1024, [&](std::size_t begin, std::size_t end) {
    for (std::size_t row = begin; row < end; ++row)
      row_volumes[row] = std::memchr(volume.data() + row * dims.x, 1, dims.x) != nullptr;
  });
  return Grid{volume.data(),
              dims,
              std::vector<uint8_t>(dims.x, 0),
              std::move(row_volumes),
              axis_positions(start.x, dims.x, v.x),
              axis_positions(start.y, dims.y, v.y),
              axis_positions(start.z, dims.z, v.z)};
}

}  // namespace

uint64_t count_marching_cubes_faces(const ScalarField& field, const ValueRange& range) {
  const glm::uvec3 dims = field.block_dimensions();
  if (dims.x == 0 || dims.y == 0 || dims.z == 0)
    return 0;
  const std::vector<uint8_t> volume = field.volume_mask(range);
  uint64_t faces = 0;
  for (const LayerCounts& layer : count_layers(make_grid(volume, field)))
    faces += layer.faces;
  return faces;
}

std::optional<Mesh> ScalarField::to_marching_cubes_mesh(const ValueRange& range) const {
  const glm::uvec3 dims = block_dimensions();
  if (dims.x == 0 || dims.y == 0 || dims.z == 0)
    return std::nullopt;
  const glm::vec3 v = voxel_dimensions();
  if (!(v.x > 0.0f && v.y > 0.0f && v.z > 0.0f)) {
    stop("Voxel dimensions can't be below or equal to zero");
  }
  const std::vector<uint8_t> volume = volume_mask(range);
  const Grid grid = make_grid(volume, *this);
  const float tolerance = std::min({v.x, v.y, v.z}) * 0.25f;
  if (!midpoints_weld_apart(grid.px, tolerance) || !midpoints_weld_apart(grid.py, tolerance) ||
      !midpoints_weld_apart(grid.pz, tolerance)) {
    return weld_voxel_pieces(march_cubes(*this, range), v);
  }
  return mesh_by_edges(grid);
}

}  // namespace morvex::mesh
