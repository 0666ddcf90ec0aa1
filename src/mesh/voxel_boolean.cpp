// The voxel booleans and the interpolation: one pass of flat, branch-free row loops over the
// block of this field whose counterparts can matter, rows split between threads.
//
// A voxel's counterpart is separable per axis (three tables map this field's coordinates to
// the other field's), and each table rises with the coordinate, so the voxels whose
// counterparts lie in a block of the other field form a block of this one. The operations
// look only there: a counterpart outside the other field's volume block is never volume.

#include "base/parallel.h"
#include "mesh/voxel_cloud.h"
#include "mesh/voxel_cloud_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

namespace morvex::mesh {

using namespace voxel_cloud_internal;

namespace {

// Along one axis: for every coordinate of this field, the other field's relative coordinate
// of the voxel that holds this voxel's centre, or -1.
std::vector<int32_t> counterpart_axis(int32_t start, uint32_t count, float voxel_size,
                                      int32_t other_start, uint32_t other_count,
                                      float other_voxel_size) {
  std::vector<int32_t> table(count, -1);
  for (uint32_t i = 0; i < count; ++i) {
    const float centre = float(int64_t(start) + i) * voxel_size;
    const std::optional<int32_t> coordinate = round_to_coordinate(centre / other_voxel_size);
    if (!coordinate)
      continue;
    const int64_t relative = int64_t(*coordinate) - other_start;
    if (relative >= 0 && relative < int64_t(other_count))
      table[i] = int32_t(relative);
  }
  return table;
}

// The counterparts of a field in a block of the other field (relative coordinates).
struct Counterparts {
  std::array<std::vector<int32_t>, 3> tables;
  glm::uvec3 begin{0};  // this field's block whose counterparts lie in the other's block
  glm::uvec3 end{0};
  bool x_rises_by_one = false;  // along X the counterparts of the block are consecutive

  bool contains_row(uint32_t y, uint32_t z) const {
    return y >= begin.y && y < end.y && z >= begin.z && z < end.z;
  }
};

// The counterparts of the grid (start, dimensions) of voxel size `voxel`.
Counterparts find_counterparts(glm::ivec3 start, glm::uvec3 dimensions, glm::vec3 voxel,
                               const ScalarField& other, const VoxelBlock& other_block) {
  check_voxel_dimensions(other.voxel_dimensions(), voxel_dimensions_message);
  Counterparts c;
  for (int axis = 0; axis < 3; ++axis) {
    const uint32_t count = dimensions[axis];
    std::vector<int32_t>& table = c.tables[axis];
    table = counterpart_axis(start[axis], count, voxel[axis], other.block_start()[axis],
                             other.block_dimensions()[axis], other.voxel_dimensions()[axis]);
    // The table rises, so the coordinates mapped into [lo, hi) are consecutive.
    const int64_t lo = other_block.start[axis];
    const int64_t hi = lo + other_block.dimensions[axis];
    uint32_t b = 0;
    while (b < count && !(table[b] >= lo && table[b] < hi))
      ++b;
    uint32_t e = b;
    while (e < count && table[e] >= lo && table[e] < hi)
      ++e;
    c.begin[axis] = b;
    c.end[axis] = e;
  }
  const std::vector<int32_t>& tx = c.tables[0];
  c.x_rises_by_one = c.begin.x < c.end.x;
  for (uint32_t x = c.begin.x + 1; x < c.end.x && c.x_rises_by_one; ++x)
    c.x_rises_by_one = tx[x] == tx[x - 1] + 1;
  return c;
}

Counterparts find_counterparts(const ScalarField& field, const ScalarField& other,
                               const VoxelBlock& other_block) {
  return find_counterparts(field.block_start(), field.block_dimensions(), field.voxel_dimensions(),
                           other, other_block);
}

// One row segment: this field's voxels from `i`, their counterparts at other_row + x_table[k]
// (or other_row + x_table[0] + k when they rise by one).
struct Segment {
  std::size_t i;
  std::size_t other_row;
  const int32_t* x_table;
  std::size_t count;
};

// A field's arrays as the row loops write them.
struct ScalarFieldArrays {
  float* values;
  uint8_t* presence;
  glm::uvec3 dims;
};

// Rows per chunk of the row loops.
std::size_t rows_per_chunk(glm::uvec3 dims) {
  return std::max<std::size_t>(1, (std::size_t(1) << 14) / std::max<std::size_t>(dims.x, 1));
}

// Calls kernel(segment) for the part of every row of `field` whose counterparts lie in the
// block, and, when `clear_elsewhere`, clears the voxels of the rest; then after_row(row,
// chunk) for every row, with the row's chunk index. Rows are split between threads; each
// writes only its own rows.
template <typename Kernel, typename AfterRow>
void for_each_segment(ScalarFieldArrays field, const ScalarField& other, const Counterparts& c,
                      bool clear_elsewhere, Kernel&& kernel, AfterRow&& after_row) {
  const glm::uvec3 dims = field.dims;
  const glm::uvec3 other_dims = other.block_dimensions();
  const auto clear = [&](std::size_t i, std::size_t n) {
    std::memset(field.values + i, 0, n * sizeof(float));
    std::memset(field.presence + i, 0, n);
  };
  const std::size_t chunk_rows = rows_per_chunk(dims);
  parallel::for_chunks(
      std::size_t(dims.y) * dims.z, chunk_rows, [&](std::size_t row_begin, std::size_t row_end) {
        for (std::size_t row = row_begin; row < row_end; ++row) {
          const auto y = uint32_t(row % dims.y);
          const auto z = uint32_t(row / dims.y);
          const std::size_t i = row * dims.x;
          if (!c.contains_row(y, z) || c.begin.x == c.end.x) {
            if (clear_elsewhere)
              clear(i, dims.x);
          } else {
            if (clear_elsewhere) {
              clear(i, c.begin.x);
              clear(i + c.end.x, dims.x - c.end.x);
            }
            const std::size_t other_row =
                (std::size_t(c.tables[2][z]) * other_dims.y + std::size_t(c.tables[1][y])) *
                other_dims.x;
            kernel(Segment{i + c.begin.x, other_row, c.tables[0].data() + c.begin.x,
                           std::size_t(c.end.x - c.begin.x)});
          }
          after_row(row, row_begin / chunk_rows);
        }
      });
}

// What a union writes into a voxel that takes the other's value c: remap_value(c, from, to),
// or the fallback where that is none; decided once, as it depends only on the ranges.
struct UnionValue {
  enum class Kind : uint8_t { Same, Constant, Linear } kind;
  float constant = 0.0f;
  double s0 = 0.0, s1 = 0.0, t0 = 0.0, t1 = 0.0;

  UnionValue(const ValueRange& from, const ValueRange& to, float fallback) {
    if (from == to) {
      kind = Kind::Same;
    } else if (!from.start.is_bounded() || !from.end.is_bounded() || !to.start.is_bounded() ||
               !to.end.is_bounded()) {
      kind = Kind::Constant;
      constant = fallback;
    } else {
      s0 = from.start.value;
      s1 = from.end.value;
      t0 = to.start.value;
      t1 = to.end.value;
      kind = std::fabs(s1 - s0) <= 2.220446049250313e-16 ? Kind::Constant : Kind::Linear;
      // remap_value's midpoint, and its result as the union stores it.
      constant = static_cast<float>((t0 + t1) * 0.5);
    }
  }
};

// --- Row kernels ---
// Each takes one segment: this field's voxels (v, p) and the other's row (ov, op), with the
// counterparts at x[0] + k when they rise by one (so that the loop vectorises), else at x[k].
// Everything is passed by value so that nothing in the loop may alias the stores.

template <bool rises_by_one>
inline std::size_t counterpart(const int32_t* x, std::size_t k) {
  return rises_by_one ? std::size_t(x[0]) + k : std::size_t(x[k]);
}

// Keeps a voxel where its counterpart is volume; clears it elsewhere.
template <bool rises_by_one>
void intersect_row(float* __restrict v, uint8_t* __restrict p, const float* __restrict ov,
                   const uint8_t* __restrict op, const int32_t* __restrict x, std::size_t n,
                   FlatTest other) {
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t j = counterpart<rises_by_one>(x, k);
    const uint8_t keep = other(op[j], ov[j]);
    v[k] = keep ? v[k] : 0.0f;
    p[k] = p[k] & keep;
  }
}

// Writes into (v, p) this field's voxels (iv, ip), where a voxel that is not volume takes the
// value of a counterpart that is, through `value_of`.
template <bool rises_by_one, typename ValueOf>
void unite_row(float* __restrict v, uint8_t* __restrict p, const float* __restrict iv,
               const uint8_t* __restrict ip, const float* __restrict ov,
               const uint8_t* __restrict op, const int32_t* __restrict x, std::size_t n,
               FlatTest own, FlatTest other, ValueOf value_of) {
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t j = counterpart<rises_by_one>(x, k);
    const float b = ov[j];
    const float a = iv[k];
    const uint8_t take = uint8_t(own(ip[k], a) ^ 1) & other(op[j], b);
    v[k] = take ? value_of(b) : a;
    p[k] = ip[k] | take;
  }
}

// Writes into (v, p) voxels without value of this field: those whose counterpart is volume
// take its value through `value_of`.
template <bool rises_by_one, typename ValueOf>
void take_row(float* __restrict v, uint8_t* __restrict p, const float* __restrict ov,
              const uint8_t* __restrict op, const int32_t* __restrict x, std::size_t n,
              FlatTest other, ValueOf value_of) {
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t j = counterpart<rises_by_one>(x, k);
    const float b = ov[j];
    const uint8_t take = other(op[j], b);
    v[k] = take ? value_of(b) : 0.0f;
    p[k] = take;
  }
}

// Clears a volume voxel whose counterpart is volume.
template <bool rises_by_one>
void subtract_row(float* __restrict v, uint8_t* __restrict p, const float* __restrict ov,
                  const uint8_t* __restrict op, const int32_t* __restrict x, std::size_t n,
                  FlatTest own, FlatTest other) {
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t j = counterpart<rises_by_one>(x, k);
    const uint8_t cut = own(p[k], v[k]) & other(op[j], ov[j]);
    v[k] = cut ? 0.0f : v[k];
    p[k] = p[k] & uint8_t(cut ^ 1);
  }
}

// remap_value(factor, (0, 1), (s, o)) where both hold values: s + q * (o - s) in doubles with
// q = (factor - 0) / (1 - 0), or the factor itself where the ranges are identical (s = 0,
// o = 1); no value elsewhere.
template <bool rises_by_one>
void interpolate_row(float* __restrict v, uint8_t* __restrict p, const float* __restrict ov,
                     const uint8_t* __restrict op, const int32_t* __restrict x, std::size_t n,
                     double q, float factor) {
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t j = counterpart<rises_by_one>(x, k);
    const float a = v[k];
    const float b = ov[j];
    const uint8_t both = p[k] & op[j];
    const float mixed = float(double(a) + q * (double(b) - double(a)));
    const bool identical = (a == 0.0f) & (b == 1.0f);
    const float value = identical ? factor : mixed;
    v[k] = both ? value : 0.0f;
    p[k] = both;
  }
}

// Runs row(rises_by_one, v, p, ov, op, x, n) on every segment, then after_row(row, chunk).
template <typename Row, typename AfterRow>
void run_rows(ScalarFieldArrays field, const ScalarField& other, const Counterparts& c,
              bool clear_elsewhere, Row&& row, AfterRow&& after_row) {
  const float* ov = other.values().data();
  const uint8_t* op = other.presence().data();
  for_each_segment(
      field, other, c, clear_elsewhere,
      [&](const Segment& s) {
        float* v = field.values + s.i;
        uint8_t* p = field.presence + s.i;
        if (c.x_rises_by_one) {
          row(std::true_type{}, v, p, ov + s.other_row, op + s.other_row, s.x_table, s.count);
        } else {
          row(std::false_type{}, v, p, ov + s.other_row, op + s.other_row, s.x_table, s.count);
        }
      },
      after_row);
}

// Cuts [0, n) where the spans [a_begin, a_end) and [b_begin, b_end) begin and end, and calls
// piece(x, count, in_a, in_b) for each part in order.
template <typename Piece>
void for_each_piece(uint32_t n, uint32_t a_begin, uint32_t a_end, uint32_t b_begin, uint32_t b_end,
                    Piece&& piece) {
  for (uint32_t x = 0; x < n;) {
    uint32_t next = n;
    for (const uint32_t cut : {a_begin, a_end, b_begin, b_end}) {
      if (cut > x && cut < next)
        next = cut;
    }
    piece(x, std::size_t(next - x), x >= a_begin && x < a_end, x >= b_begin && x < b_end);
    x = next;
  }
}

// No work after a row.
constexpr auto nothing_after_row = [](std::size_t, std::size_t) {};

// Bounds of the volume of a field's rows as the row loops leave them, per chunk of rows.
class RowBounds {
 public:
  RowBounds(ScalarFieldArrays field, const ValueRange& range)
      : field_(field),
        test_(range),
        chunks_(parallel::chunk_count(std::size_t(field.dims.y) * field.dims.z,
                                      rows_per_chunk(field.dims))) {}

  // Adds the row (its chunk's own entry: no two threads share one).
  void add(std::size_t row, std::size_t chunk) {
    const std::size_t i = row * field_.dims.x;
    chunks_[chunk].add_row(field_.values + i, field_.presence + i, field_.dims.x, test_,
                           uint32_t(row % field_.dims.y), uint32_t(row / field_.dims.y));
  }

  std::optional<VoxelBlock> block(glm::ivec3 start) const {
    return VolumeBounds::join(chunks_).block(start);
  }

 private:
  ScalarFieldArrays field_;
  FlatTest test_;
  std::vector<VolumeBounds> chunks_;
};

}  // namespace

// --- Booleans and interpolation ---

void ScalarField::boolean_intersection(const ValueRange& range, const ScalarField& other,
                                       const ValueRange& other_range) {
  const std::optional<BoundingBoxI> own_box = volume_bounding_box(range);
  const std::optional<BoundingBoxI> other_box = other.volume_bounding_box(other_range);
  if (!own_box || !other_box) {
    clear();
    return;
  }
  const BoundingBoxI boxes[] = {*own_box, *other_box};
  const std::optional<BoundingBoxI> overlap = bounding_box_intersection(boxes);
  if (!overlap) {
    clear();
    return;
  }
  // The overlap lies inside this field's volume block: a re-grid that only shrinks.
  shrink_to(VoxelBlock{overlap->min, box_dimensions(*overlap)});
  // Every voxel whose counterpart is not volume loses its value; this one's is not tested.
  const FlatTest other_test(other_range);
  const VoxelBlock other_volume{other_box->min - other.block_start(), box_dimensions(*other_box)};
  const Counterparts c = find_counterparts(*this, other, other_volume);
  // The rows are in cache after their pass: their volume bounds come with it.
  const ScalarFieldArrays arrays{values_.data(), presence_.data(), block_dimensions_};
  RowBounds bounds(arrays, range);
  run_rows(
      arrays, other, c, true,
      [&](auto rises_by_one, auto... row) {
        intersect_row<decltype(rises_by_one)::value>(row..., other_test);
      },
      [&](std::size_t row, std::size_t chunk) { bounds.add(row, chunk); });
  shrink_to_block(bounds.block(block_start_));
}

Result<Ok, VoxelGridError> ScalarField::boolean_union(const ValueRange& range,
                                                      const ScalarField& other,
                                                      const ValueRange& other_range) {
  const float fallback = range.start.is_bounded() ? range.start.value
                         : range.end.is_bounded() ? range.end.value
                                                  : 0.0f;
  const std::optional<BoundingBoxI> other_box = other.volume_bounding_box(other_range);
  if (!other_box)
    return Ok{};
  const std::optional<BoundingBoxI> own_box = volume_bounding_box(range);
  const std::optional<BoundingBoxI> united = bounding_box_union(own_box, other_box);
  MV_ENSURE(united.has_value(), "Failed to create union box");
  const glm::ivec3 start = united->min;
  const glm::uvec3 dims = box_dimensions(*united);
  if (const auto error = check_block(start, glm::u64vec3(dims)))
    return Err{*error};

  // The re-grid to the union block and the union in one pass that writes every voxel of the
  // new grid once: each row is cut where this grid's old row and the counterparts that can be
  // volume begin and end, and each piece is copied, united, taken from the other or left
  // without value.
  const FlatTest own_test(range);
  const FlatTest other_test(other_range);
  const UnionValue taken(other_range, range, fallback);
  const VoxelBlock other_volume{other_box->min - other.block_start(), box_dimensions(*other_box)};
  const Counterparts c = find_counterparts(start, dims, voxel_dimensions_, other, other_volume);
  const glm::ivec3 old_start = block_start_;
  const glm::uvec3 old_dims = block_dimensions_;
  // The new grid's x at which the old rows' voxels begin and end.
  const int64_t x_shift = int64_t(start.x) - old_start.x;  // new x 0 is old x x_shift
  const auto x_begin = uint32_t(std::clamp<int64_t>(-x_shift, 0, dims.x));
  const auto x_end = uint32_t(std::clamp<int64_t>(int64_t(old_dims.x) - x_shift, x_begin, dims.x));

  const std::size_t count = std::size_t(dims.x) * dims.y * dims.z;
  DefaultInitVector<float> values = uninitialized_vector<float>(count);
  DefaultInitVector<uint8_t> presence = uninitialized_vector<uint8_t>(count);
  const float* iv = values_.data();
  const uint8_t* ip = presence_.data();
  const float* ov = other.values().data();
  const uint8_t* op = other.presence().data();
  const glm::uvec3 other_dims = other.block_dimensions();
  const auto unite_rows = [&](auto rises_by_one, auto value_of) {
    constexpr bool rises = decltype(rises_by_one)::value;
    const std::size_t chunk_rows = rows_per_chunk(dims);
    parallel::for_chunks(
        std::size_t(dims.y) * dims.z, chunk_rows, [&](std::size_t row_begin, std::size_t row_end) {
          for (std::size_t row = row_begin; row < row_end; ++row) {
            const auto y = uint32_t(row % dims.y);
            const auto z = uint32_t(row / dims.y);
            float* to_v = values.data() + row * dims.x;
            uint8_t* to_p = presence.data() + row * dims.x;
            const int64_t old_y = int64_t(start.y) + y - old_start.y;
            const int64_t old_z = int64_t(start.z) + z - old_start.z;
            const bool has_own = x_begin < x_end && old_y >= 0 && old_y < old_dims.y &&
                                 old_z >= 0 && old_z < old_dims.z;
            const uint32_t own_begin = has_own ? x_begin : dims.x;
            const uint32_t own_end = has_own ? x_end : dims.x;
            // Old index of the new row's x = 0 (only read inside [own_begin, own_end)).
            const int64_t from =
                has_own
                    ? int64_t(linear_voxel_index(0, uint32_t(old_y), uint32_t(old_z), old_dims)) +
                          x_shift
                    : 0;
            const bool has_other = c.contains_row(y, z) && c.begin.x < c.end.x;
            const uint32_t other_begin = has_other ? c.begin.x : dims.x;
            const uint32_t other_end = has_other ? c.end.x : dims.x;
            const std::size_t other_row =
                has_other
                    ? (std::size_t(c.tables[2][z]) * other_dims.y + std::size_t(c.tables[1][y])) *
                          other_dims.x
                    : 0;
            for_each_piece(dims.x, own_begin, own_end, other_begin, other_end,
                           [&](uint32_t x, std::size_t n, bool in_own, bool in_other) {
                             const int32_t* x_table = c.tables[0].data() + x;
                             if (in_own && in_other) {
                               unite_row<rises>(to_v + x, to_p + x, iv + (from + x),
                                                ip + (from + x), ov + other_row, op + other_row,
                                                x_table, n, own_test, other_test, value_of);
                             } else if (in_own) {
                               std::memcpy(to_v + x, iv + (from + x), n * sizeof(float));
                               std::memcpy(to_p + x, ip + (from + x), n);
                             } else if (in_other) {
                               take_row<rises>(to_v + x, to_p + x, ov + other_row, op + other_row,
                                               x_table, n, other_test, value_of);
                             } else {
                               std::memset(to_v + x, 0, n * sizeof(float));
                               std::memset(to_p + x, 0, n);
                             }
                           });
          }
        });
  };
  const auto with_value = [&](auto rises_by_one) {
    switch (taken.kind) {
      case UnionValue::Kind::Same:
        unite_rows(rises_by_one, [](float b) { return b; });
        break;
      case UnionValue::Kind::Constant:
        unite_rows(rises_by_one, [constant = taken.constant](float) { return constant; });
        break;
      case UnionValue::Kind::Linear:
        unite_rows(rises_by_one, [t = taken](float b) {
          return static_cast<float>(t.t0 + (double(b) - t.s0) / (t.s1 - t.s0) * (t.t1 - t.t0));
        });
        break;
    }
  };
  if (c.x_rises_by_one) {
    with_value(std::true_type{});
  } else {
    with_value(std::false_type{});
  }
  values_ = std::move(values);
  presence_ = std::move(presence);
  block_start_ = start;
  block_dimensions_ = dims;
  return Ok{};
}

void ScalarField::boolean_difference(const ValueRange& range, const ScalarField& other,
                                     const ValueRange& other_range) {
  check_voxel_dimensions(other.voxel_dimensions(), voxel_dimensions_message);
  const std::optional<BoundingBoxI> other_box = other.volume_bounding_box(other_range);
  if (!other_box) {
    shrink_to_volume(range);
    return;
  }
  const FlatTest own_test(range);
  const FlatTest other_test(other_range);
  const VoxelBlock other_volume{other_box->min - other.block_start(), box_dimensions(*other_box)};
  const Counterparts c = find_counterparts(*this, other, other_volume);
  // Every row's volume bounds are taken right after its pass, while it is in cache.
  const ScalarFieldArrays arrays{values_.data(), presence_.data(), block_dimensions_};
  RowBounds bounds(arrays, range);
  run_rows(
      arrays, other, c, false,
      [&](auto rises_by_one, auto... row) {
        subtract_row<decltype(rises_by_one)::value>(row..., own_test, other_test);
      },
      [&](std::size_t row, std::size_t chunk) { bounds.add(row, chunk); });
  shrink_to_block(bounds.block(block_start_));
}

void ScalarField::interpolate(const ScalarField& other, float factor) {
  // remap_value(factor, (0, 1), (s, o)): s + (factor - 0) / (1 - 0) * (o - s) in doubles, or
  // the factor itself where the two ranges are identical (s = 0, o = 1).
  const double q = (double(factor) - 0.0) / (1.0 - 0.0);
  const VoxelBlock whole{glm::ivec3(0), other.block_dimensions()};
  const Counterparts c = find_counterparts(*this, other, whole);
  run_rows(
      {values_.data(), presence_.data(), block_dimensions_}, other, c, true,
      [&](auto rises_by_one, auto... row) {
        interpolate_row<decltype(rises_by_one)::value>(row..., q, factor);
      },
      nothing_after_row);
}

}  // namespace morvex::mesh
