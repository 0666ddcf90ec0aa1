// The welded blocky mesh, built with one vertex per used grid corner instead of welding the
// squares afterwards.
//
// A square's corner lies half a voxel from its voxel's centre on every axis, so each of its
// coordinates is c + h or c - h (c the voxel's centre coordinate, h half the voxel size; the
// other additions are of zeros). A grid corner therefore takes, per axis, one of two values:
// c(X) + h from the voxels below it or c(X + 1) - h from those above, which may differ in the
// last bit. Welding at a quarter voxel merges exactly the copies of each grid corner provided
// that both values of a corner fall into one weld cell and the corners of an axis into
// distinct cells (checked per axis; otherwise the squares are built and welded). The weld's
// vertex is then the centroid of the copies, summed in the order the squares are made (voxels
// in index order, faces in template order, corners in order), and its normal the mean of the
// squares' normals, one per triangle corner; both are reproduced here bit for bit, and so is
// the weld's numbering, by first use.
//
// The grid corners lie on planes between voxel layers. A layer numbers, in the order it first
// uses them, the corners of its top plane and those of its bottom plane that the layer below
// does not use. Slabs of layers run in parallel: each first renumbers the layer below it to
// learn the numbers of its bottom plane, and adds its own copies of that plane's corners
// after the slab below has added its, in slab order.

#include "base/invariant.h"
#include "base/large_buffers.h"
#include "base/parallel.h"
#include "base/u32.h"
#include "mesh/blocky_mesh.h"
#include "mesh/weld.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <vector>

namespace morvex::mesh {

namespace {

constexpr uint32_t unnumbered = ~0u;

// Per template and square corner (in create_mesh_plane's order: -x -y, +x -y, +x +y, -x +y of
// the plane frame), the grid corner it lies on, as the side of the voxel per axis (1 = +).
struct SquareCorners {
  std::array<std::array<glm::u8vec3, 4>, 6> sides;
  std::array<glm::vec3, 6> normals;
  // Per exposure mask (bit t = template t), the corners it uses as bits ox + 2 oy + 4 oz.
  std::array<uint8_t, 64> used_octants;
};

SquareCorners make_square_corners() {
  SquareCorners corners{};
  constexpr float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  std::array<uint8_t, 6> octants{};
  for (int t = 0; t < 6; ++t) {
    const BlockFaceTemplate& face = block_face_templates[t];
    const glm::vec3 normal(face.neighbour_offset);
    for (int k = 0; k < 4; ++k) {
      const glm::vec3 direction = normal + signs[k][0] * face.x_axis + signs[k][1] * face.y_axis;
      const glm::u8vec3 side(direction.x > 0, direction.y > 0, direction.z > 0);
      corners.sides[t][k] = side;
      octants[t] |= uint8_t(1u << (side.x + 2 * side.y + 4 * side.z));
    }
    // The square mesh's normal as the constructor leaves it (already of unit length).
    corners.normals[t] = normalize_or_nan(glm::cross(face.x_axis, face.y_axis));
  }
  for (int mask = 0; mask < 64; ++mask) {
    for (int t = 0; t < 6; ++t) {
      if (mask & (1 << t))
        corners.used_octants[mask] |= octants[t];
    }
  }
  return corners;
}

// Per axis, the two values of each grid corner: minus[X] = c(X) - h, plus[X] = c(X) + h for
// the voxel X counted from the grid's start.
struct AxisCorners {
  std::vector<float> minus;
  std::vector<float> plus;
};

AxisCorners axis_corners(int32_t start, uint32_t dimension, float voxel_size) {
  AxisCorners axis{std::vector<float>(dimension), std::vector<float>(dimension)};
  const float half = voxel_size / 2.0f;
  for (uint32_t x = 0; x < dimension; ++x) {
    // As ScalarField::voxel_index_to_cartesian_position forms the centre.
    const float centre = float(int64_t(x) + start) * voxel_size;
    axis.minus[x] = centre - half;
    axis.plus[x] = centre + half;
  }
  return axis;
}

// Whether the weld merges exactly the copies of each grid corner along this axis.
bool corners_weld_apart(const AxisCorners& axis, float tolerance) {
  const std::size_t n = axis.plus.size();
  int64_t previous = weld_cell_coordinate(axis.minus[0], tolerance);
  for (std::size_t x = 0; x < n; ++x) {
    const int64_t key = weld_cell_coordinate(axis.plus[x], tolerance);
    if (!(previous < key))
      return false;
    if (x + 1 < n && weld_cell_coordinate(axis.minus[x + 1], tolerance) != key)
      return false;
    previous = key;
  }
  return true;
}

// Bits per grid corner of a plane between voxel layers: used by the layer below it, by the
// layer above it.
constexpr uint8_t used_from_below = 1;
constexpr uint8_t used_from_above = 2;

struct Grid {
  glm::uvec3 dims;
  std::vector<uint8_t> exposed;
  SquareCorners squares;
  AxisCorners ax, ay, az;

  std::size_t corner_stride() const { return std::size_t(dims.x) + 1; }
  std::size_t plane_size() const { return corner_stride() * (std::size_t(dims.y) + 1); }
  const uint8_t* layer(uint32_t z) const {
    return exposed.data() + std::size_t(z) * dims.x * dims.y;
  }

  // The copy of a grid corner that corner k of square t of voxel (x, y, z) makes.
  glm::vec3 corner_position(int t, int k, uint32_t x, uint32_t y, uint32_t z) const {
    const glm::u8vec3 side = squares.sides[t][k];
    return glm::vec3(side.x ? ax.plus[x] : ax.minus[x], side.y ? ay.plus[y] : ay.minus[y],
                     side.z ? az.plus[z] : az.minus[z]);
  }
};

// Plane p's use bits and counts: corners first used by layer p (not by p - 1), and corners
// used by layer p - 1.
struct PlaneCounts {
  uint32_t new_from_above = 0;
  uint32_t used_from_below = 0;
};

PlaneCounts mark_plane(const Grid& grid, uint32_t p, uint8_t* uses) {
  const glm::uvec3 d = grid.dims;
  const std::size_t stride = grid.corner_stride();
  std::memset(uses, 0, grid.plane_size());
  for (int side = 0; side < 2; ++side) {
    // side 0: layer p - 1, whose top (oz = 1) corners lie here; side 1: layer p, its bottom.
    if ((side == 0 && p == 0) || (side == 1 && p == d.z))
      continue;
    const uint8_t* layer = grid.layer(side == 0 ? p - 1 : p);
    const uint8_t bit = side == 0 ? used_from_below : used_from_above;
    const int octant_z = side == 0 ? 4 : 0;
    for (uint32_t y = 0; y < d.y; ++y) {
      for (uint32_t x = 0; x < d.x; ++x) {
        const uint8_t octants = grid.squares.used_octants[layer[std::size_t(y) * d.x + x]];
        if (octants == 0)
          continue;
        for (int o = 0; o < 4; ++o) {
          if (octants & (1 << (octant_z + o)))
            uses[(x + (o & 1)) + (y + (o >> 1)) * stride] |= bit;
        }
      }
    }
  }
  PlaneCounts counts;
  for (std::size_t i = 0; i < grid.plane_size(); ++i) {
    counts.new_from_above += uses[i] == used_from_above;
    counts.used_from_below += uses[i] & used_from_below;
  }
  return counts;
}

// The vertex numbers of a layer's bottom and top planes.
class CornerNumbers {
 public:
  explicit CornerNumbers(const Grid& grid)
      : stride_(grid.corner_stride()),
        bottom_(grid.plane_size(), unnumbered),
        top_(grid.plane_size(), unnumbered) {}

  uint32_t& at(bool top, uint32_t i, uint32_t j) { return (top ? top_ : bottom_)[i + j * stride_]; }

  // The top plane becomes the bottom one; the new top plane has no numbers yet.
  void next_layer() {
    std::swap(bottom_, top_);
    std::fill(top_.begin(), top_.end(), unnumbered);
  }

  // Marks the bottom corners in `uses` that the layer below used as numbered (by it).
  void take_bottom_from(const uint8_t* uses) {
    for (std::size_t i = 0; i < bottom_.size(); ++i)
      bottom_[i] = (uses[i] & used_from_below) ? 0 : unnumbered;
  }

 private:
  std::size_t stride_;
  std::vector<uint32_t> bottom_;
  std::vector<uint32_t> top_;
};

// A copy of a bottom-plane corner numbered by the slab below, made by this slab's first layer.
struct SharedCopy {
  uint32_t vertex;
  glm::vec3 position;
  uint8_t square_template;
  uint8_t corner_uses;
};

struct Output {
  TriangleFace* faces;
  glm::vec3* position_sums;
  glm::vec3* normal_sums;
  uint8_t* copy_counts;
  uint8_t* corner_counts;
  const uint32_t* layer_vertex_offsets;
  const uint32_t* layer_face_offsets;
};

// Triangle corners per square corner: corners 0 and 2 belong to both triangles.
constexpr uint8_t corner_uses[4] = {2, 1, 2, 1};

// Walks the squares of layer z in order, numbering corners at first use. With `out`, also
// writes the faces and adds the copies; copies on the bottom plane go to `shared` when
// `bottom_is_shared`.
void walk_layer(const Grid& grid, uint32_t z, uint32_t first_vertex, CornerNumbers& numbers,
                const Output* out, bool bottom_is_shared, std::vector<SharedCopy>* shared) {
  const glm::uvec3 d = grid.dims;
  const uint8_t* layer = grid.layer(z);
  uint32_t vertex = first_vertex;
  uint32_t face = out ? out->layer_face_offsets[z] : 0;
  for (uint32_t y = 0; y < d.y; ++y) {
    const uint8_t* row = layer + std::size_t(y) * d.x;
    for (uint32_t x = 0; x < d.x; ++x) {
      uint8_t faces = row[x];
      while (faces != 0) {
        const int t = std::countr_zero(faces);
        faces &= uint8_t(faces - 1);
        uint32_t v[4];
        for (int k = 0; k < 4; ++k) {
          const glm::u8vec3 side = grid.squares.sides[t][k];
          uint32_t& number = numbers.at(side.z != 0, x + side.x, y + side.y);
          if (number == unnumbered)
            number = vertex++;
          v[k] = number;
        }
        if (out == nullptr)
          continue;
        out->faces[face++] = TriangleFace::new_face(v[0], v[1], v[2]);
        out->faces[face++] = TriangleFace::new_face(v[0], v[2], v[3]);
        for (int k = 0; k < 4; ++k) {
          const glm::vec3 position = grid.corner_position(t, k, x, y, z);
          if (bottom_is_shared && grid.squares.sides[t][k].z == 0) {
            shared->push_back(SharedCopy{v[k], position, uint8_t(t), corner_uses[k]});
            continue;
          }
          out->position_sums[v[k]] += position;
          ++out->copy_counts[v[k]];
          for (int use = 0; use < corner_uses[k]; ++use)
            out->normal_sums[v[k]] += grid.squares.normals[t];
          out->corner_counts[v[k]] += corner_uses[k];
        }
      }
    }
  }
  assert(out == nullptr || vertex == out->layer_vertex_offsets[z + 1]);
}

// Voxel layers per slab: enough voxels that a slab outweighs renumbering the layer below it,
// few enough that a grid of 256 voxels across makes some 90 slabs, which keep every core busy
// to the end.
uint32_t layers_per_slab(glm::uvec3 dims) {
  const uint64_t voxels_per_layer = uint64_t(dims.x) * dims.y;
  return uint32_t(std::clamp<uint64_t>((uint64_t(3) << 16) / voxels_per_layer, 2, 8));
}

Mesh mesh_by_corners(const Grid& grid) {
  const glm::uvec3 d = grid.dims;
  // --- Use bits per plane, counts and offsets per layer ---
  std::vector<uint8_t> uses((std::size_t(d.z) + 1) * grid.plane_size());
  std::vector<PlaneCounts> plane_counts(d.z + 1);
  parallel::for_each_index(d.z + 1, 1, [&](std::size_t p) {
    plane_counts[p] = mark_plane(grid, uint32_t(p), uses.data() + p * grid.plane_size());
  });
  std::vector<uint64_t> layer_squares(d.z, 0);
  parallel::for_each_index(d.z, 1, [&](std::size_t z) {
    const uint8_t* layer = grid.layer(uint32_t(z));
    uint64_t squares = 0;
    for (std::size_t i = 0; i < std::size_t(d.x) * d.y; ++i)
      squares += exposed_face_counts[layer[i]];
    layer_squares[z] = squares;
  });
  std::vector<uint32_t> vertex_offsets(d.z + 1, 0);
  std::vector<uint32_t> face_offsets(d.z + 1, 0);
  for (uint32_t z = 0; z < d.z; ++z) {
    const uint64_t vertices =
        uint64_t(plane_counts[z].new_from_above) + plane_counts[z + 1].used_from_below;
    vertex_offsets[z + 1] = to_u32(vertex_offsets[z] + vertices);
    face_offsets[z + 1] = to_u32(face_offsets[z] + 2 * layer_squares[z]);
  }
  const uint32_t vertex_count = vertex_offsets[d.z];
  const uint32_t face_count = face_offsets[d.z];

  // The mesh's own arrays, their pages touched on every core (the slabs write them at
  // scattered places).
  std::vector<TriangleFace> faces = reserved_vector<TriangleFace>(face_count);
  std::vector<glm::vec3> positions = reserved_vector<glm::vec3>(vertex_count);
  std::vector<glm::vec3> normals = reserved_vector<glm::vec3>(vertex_count);
  std::vector<uint8_t> copy_counts = reserved_vector<uint8_t>(vertex_count);
  std::vector<uint8_t> corner_counts = reserved_vector<uint8_t>(vertex_count);
  // A vector of plain values is zero-filled by one thread; the arrays fill side by side.
  parallel::invoke_side_by_side([&] { faces.resize(face_count); },
                                [&] { positions.resize(vertex_count); },
                                [&] { normals.resize(vertex_count); },
                                [&] { copy_counts.resize(vertex_count); },
                                [&] { corner_counts.resize(vertex_count); });
  const Output out{faces.data(),       positions.data(),     normals.data(),
                   copy_counts.data(), corner_counts.data(), vertex_offsets.data(),
                   face_offsets.data()};

  // --- Slabs ---
  const uint32_t slab_layers = layers_per_slab(d);
  std::vector<std::vector<SharedCopy>> shared(parallel::chunk_count(d.z, slab_layers));
  parallel::for_chunks(d.z, slab_layers, [&](std::size_t begin, std::size_t end) {
    CornerNumbers numbers(grid);
    const auto first_layer = uint32_t(begin);
    if (first_layer > 0) {
      numbers.take_bottom_from(uses.data() + (first_layer - 1) * grid.plane_size());
      walk_layer(grid, first_layer - 1, vertex_offsets[first_layer - 1], numbers, nullptr, false,
                 nullptr);
      numbers.next_layer();
      // The first layer's copies on its bottom plane: at most four per square, two per triangle.
      shared[begin / slab_layers].reserve(
          2 * std::size_t(face_offsets[first_layer + 1] - face_offsets[first_layer]));
    }
    for (auto z = first_layer; z < end; ++z) {
      walk_layer(grid, z, vertex_offsets[z], numbers, &out, z == first_layer && z > 0,
                 &shared[begin / slab_layers]);
      numbers.next_layer();
    }
  });

  // --- Centroids and normals ---
  // A slab's shared copies follow every copy the slabs below made, as the squares are made.
  parallel::for_each_index(shared.size(), 1, [&](std::size_t slab) {
    for (const SharedCopy& copy : shared[slab]) {
      positions[copy.vertex] += copy.position;
      ++copy_counts[copy.vertex];
      for (int use = 0; use < copy.corner_uses; ++use)
        normals[copy.vertex] += grid.squares.normals[copy.square_template];
      corner_counts[copy.vertex] += copy.corner_uses;
    }
  });
  parallel::for_chunks(vertex_count, 1 << 16, [&](std::size_t begin, std::size_t end) {
    for (std::size_t v = begin; v < end; ++v) {
      positions[v] /= static_cast<float>(copy_counts[v]);
      normals[v] = normalize_or_nan(normals[v] / static_cast<float>(corner_counts[v]));
    }
  });
  return Mesh::from_triangle_faces_with_vertices_and_unit_normals(
      std::move(faces), std::move(positions), std::move(normals));
}

}  // namespace

uint64_t count_blocky_faces(const ScalarField& field, const ValueRange& range) {
  const glm::uvec3 dims = field.block_dimensions();
  if (dims.x == 0 || dims.y == 0 || dims.z == 0)
    return 0;
  const std::vector<uint8_t> exposed = exposed_faces(field.volume_mask(range), dims);
  uint64_t squares = 0;
  for (uint8_t faces : exposed)
    squares += exposed_face_counts[faces];
  return 2 * squares;
}

std::optional<Mesh> ScalarField::to_blocky_mesh(const ValueRange& range) const {
  const glm::uvec3 dims = block_dimensions();
  if (dims.x == 0 || dims.y == 0 || dims.z == 0)
    return std::nullopt;
  const glm::vec3 v = voxel_dimensions();
  if (!(v.x > 0.0f && v.y > 0.0f && v.z > 0.0f)) {
    stop("Voxel dimensions can't be below or equal to zero");
  }
  const glm::ivec3 start = block_start();
  Grid grid{dims,
            exposed_faces(volume_mask(range), dims),
            make_square_corners(),
            axis_corners(start.x, dims.x, v.x),
            axis_corners(start.y, dims.y, v.y),
            axis_corners(start.z, dims.z, v.z)};
  const float tolerance = std::min({v.x, v.y, v.z}) * 0.25f;
  if (!corners_weld_apart(grid.ax, tolerance) || !corners_weld_apart(grid.ay, tolerance) ||
      !corners_weld_apart(grid.az, tolerance)) {
    return weld_voxel_pieces(build_block_faces(*this, range), v);
  }
  return mesh_by_corners(grid);
}

}  // namespace morvex::mesh
