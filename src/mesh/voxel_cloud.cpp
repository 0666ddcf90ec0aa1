#include "mesh/voxel_cloud.h"

#include "base/invariant.h"
#include "mesh/distance_field.h"
#include "mesh/opensimplex_noise.h"
#include "mesh/weld.h"

#include <glm/ext/vector_uint3_sized.hpp>
#include <glm/geometric.hpp>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace morvex::mesh {

std::string_view to_string(VoxelGridError error) {
  switch (error) {
    case VoxelGridError::CoordinatesOutOfRange:
      return "The voxel grid reaches beyond the voxel coordinate range";
    case VoxelGridError::TooManyVoxels:
      return "The voxel grid would hold more than 2147483647 voxels";
  }
  return "";
}

namespace {

constexpr const char* voxel_dimensions_message = "Voxel dimensions can't be below or equal to zero";

constexpr int64_t coordinate_min = std::numeric_limits<int32_t>::min();
constexpr int64_t coordinate_max = std::numeric_limits<int32_t>::max();

// Every component > 0; NaN fails.
void check_voxel_dimensions(glm::vec3 v, const char* message) {
  if (!(v.x > 0.0f && v.y > 0.0f && v.z > 0.0f)) [[unlikely]] {
    stop(message);
  }
}

// An integral value as a voxel coordinate; none outside the int32_t range or for NaN.
std::optional<int32_t> to_coordinate(double integral) {
  if (!(integral >= double(coordinate_min) && integral <= double(coordinate_max))) {
    return std::nullopt;
  }
  return static_cast<int32_t>(integral);
}

// round(q) with halves away from zero, as a voxel coordinate. A float has at most 24
// significant bits, so q + 0.5 is exact in double wherever q has a fraction; truncation then
// rounds halves away from zero without a call into libm.
std::optional<int32_t> round_to_coordinate(float q) {
  const double d = double(q) + std::copysign(0.5, double(q));
  if (!(d > double(coordinate_min) - 1.0 && d < double(coordinate_max) + 1.0)) {
    return std::nullopt;
  }
  return static_cast<int32_t>(d);
}

// a * b * c, saturating at UINT64_MAX.
uint64_t saturating_product(uint64_t a, uint64_t b, uint64_t c) {
  constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
  if (a == 0 || b == 0 || c == 0)
    return 0;
  if (a > max / b)
    return max;
  const uint64_t ab = a * b;
  if (ab > max / c)
    return max;
  return ab * c;
}

// Whether a grid (start, dimensions) can be held: its one-past-the-end corner fits int32_t on
// every axis and it has at most max_voxel_count voxels.
std::optional<VoxelGridError> check_block(glm::ivec3 start, glm::u64vec3 dimensions) {
  for (int axis = 0; axis < 3; ++axis) {
    if (dimensions[axis] > uint64_t(coordinate_max - start[axis])) {
      return VoxelGridError::CoordinatesOutOfRange;
    }
  }
  if (saturating_product(dimensions.x, dimensions.y, dimensions.z) > max_voxel_count) {
    return VoxelGridError::TooManyVoxels;
  }
  return std::nullopt;
}

// max - min + 1 per axis as a voxel count; stops for max < min.
glm::u64vec3 span_dimensions(glm::ivec3 min, glm::ivec3 max) {
  glm::u64vec3 dimensions;
  for (int axis = 0; axis < 3; ++axis) {
    const int64_t difference = int64_t(max[axis]) - min[axis];
    if (difference < 0)
      stop("Expected {} to fit in u32", difference);
    dimensions[axis] = uint64_t(difference) + 1;
  }
  return dimensions;
}

// max - min per axis of a voxel-space box; stops for a negative extent.
glm::uvec3 box_dimensions(const BoundingBoxI& box) {
  glm::uvec3 dimensions;
  for (int axis = 0; axis < 3; ++axis) {
    const int64_t difference = int64_t(box.max[axis]) - box.min[axis];
    if (difference < 0)
      stop("Expected {} to fit in u32", difference);
    dimensions[axis] = static_cast<uint32_t>(difference);
  }
  return dimensions;
}

// Marks "no counterpart" in the lookup tables below.
constexpr uint32_t no_counterpart = ~0u;

// Along one axis: for every coordinate of this field, the other field's relative coordinate
// of the voxel that holds this voxel's centre, or -1. The counterpart of a voxel is separable
// per axis, so three short tables replace a division and rounding per voxel.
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

// Calls visit(i, j) for every voxel i of `field` in index order, j being the index of its
// counterpart in `other` or no_counterpart.
template <typename Visit>
void visit_counterparts(const ScalarField& field, const ScalarField& other, Visit&& visit) {
  check_voxel_dimensions(other.voxel_dimensions(), voxel_dimensions_message);
  const glm::ivec3 start = field.block_start();
  const glm::uvec3 dims = field.block_dimensions();
  const glm::vec3 size = field.voxel_dimensions();
  const glm::ivec3 other_start = other.block_start();
  const glm::uvec3 other_dims = other.block_dimensions();
  const glm::vec3 other_size = other.voxel_dimensions();
  const std::vector<int32_t> tx =
      counterpart_axis(start.x, dims.x, size.x, other_start.x, other_dims.x, other_size.x);
  const std::vector<int32_t> ty =
      counterpart_axis(start.y, dims.y, size.y, other_start.y, other_dims.y, other_size.y);
  const std::vector<int32_t> tz =
      counterpart_axis(start.z, dims.z, size.z, other_start.z, other_dims.z, other_size.z);
  uint32_t i = 0;
  for (uint32_t z = 0; z < dims.z; ++z) {
    for (uint32_t y = 0; y < dims.y; ++y) {
      const bool row_has_counterparts = tz[z] >= 0 && ty[y] >= 0;
      const uint32_t row_base =
          row_has_counterparts
              ? static_cast<uint32_t>(linear_voxel_index(0, ty[y], tz[z], other_dims))
              : 0;
      for (uint32_t x = 0; x < dims.x; ++x, ++i) {
        const bool has = row_has_counterparts && tx[x] >= 0;
        visit(i, has ? row_base + uint32_t(tx[x]) : no_counterpart);
      }
    }
  }
}

// A range as one closed float interval [lo, hi], so that the test is two comparisons without
// branches: an excluded bound becomes the next float inward, an unbounded one infinity. A
// range unbounded on both sides also holds NaN and tests nothing.
struct IntervalTest {
  bool holds_everything = false;
  float lo = -INFINITY;
  float hi = INFINITY;

  explicit IntervalTest(const ValueRange& range) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    holds_everything = !range.start.is_bounded() && !range.end.is_bounded();
    const float s = range.start.value;
    const float e = range.end.value;
    switch (range.start.kind) {
      case BoundKind::Included:
        lo = s;
        break;
      case BoundKind::Excluded:
        // Nothing lies above +infinity (or NaN): a NaN bound fails every comparison.
        lo = s == INFINITY ? nan : std::nextafter(s, INFINITY);
        break;
      case BoundKind::Unbounded:
        break;
    }
    switch (range.end.kind) {
      case BoundKind::Included:
        hi = e;
        break;
      case BoundKind::Excluded:
        hi = e == -INFINITY ? nan : std::nextafter(e, -INFINITY);
        break;
      case BoundKind::Unbounded:
        break;
    }
  }

  bool is_volume(uint8_t present, float v) const {
    return present && (holds_everything || (v >= lo && v <= hi));
  }
};

}  // namespace

// --- Construction ---

Result<ScalarField, VoxelGridError> ScalarField::new_field(const BoundingBoxF& box,
                                                           glm::vec3 voxel_dimensions) {
  check_voxel_dimensions(voxel_dimensions, "One or more voxel dimensions are 0.0");
  glm::ivec3 start;
  glm::ivec3 end;
  for (int axis = 0; axis < 3; ++axis) {
    const std::optional<int32_t> s =
        to_coordinate(std::floor(box.min[axis] / voxel_dimensions[axis]));
    const std::optional<int32_t> e =
        to_coordinate(std::ceil(box.max[axis] / voxel_dimensions[axis]));
    if (!s || !e)
      return Err{VoxelGridError::CoordinatesOutOfRange};
    start[axis] = *s;
    end[axis] = *e;
  }
  const glm::u64vec3 dimensions = span_dimensions(start, end);
  if (const auto error = check_block(start, dimensions))
    return Err{*error};
  const std::size_t count = dimensions.x * dimensions.y * dimensions.z;
  return ScalarField(start, glm::uvec3(dimensions), voxel_dimensions, count);
}

Result<ScalarField, VoxelGridError> ScalarField::new_block(glm::ivec3 start, glm::uvec3 dimensions,
                                                           glm::vec3 voxel_dimensions) {
  check_voxel_dimensions(voxel_dimensions, voxel_dimensions_message);
  if (const auto error = check_block(start, glm::u64vec3(dimensions)))
    return Err{*error};
  const std::size_t count = std::size_t(dimensions.x) * dimensions.y * dimensions.z;
  return ScalarField(start, dimensions, voxel_dimensions, count);
}

Result<ScalarField, VoxelGridError> ScalarField::from_mesh(const Mesh& mesh,
                                                           glm::vec3 voxel_dimensions, float value,
                                                           uint32_t growth) {
  check_voxel_dimensions(voxel_dimensions, "One or more voxel dimensions are 0.0.");
  const BoundingBoxF box =
      mesh::bounding_box(mesh).inflated(static_cast<float>(growth) * voxel_dimensions);
  Result<ScalarField, VoxelGridError> made = new_field(box, voxel_dimensions);
  if (!made)
    return made;
  ScalarField& field = *made;

  const glm::vec3 v = voxel_dimensions;
  const glm::ivec3 start = field.block_start_;
  const glm::uvec3 dims = field.block_dimensions_;
  const float smallest = std::min({v.x, v.y, v.z});
  const std::span<const glm::vec3> positions = mesh.vertices();
  for (const TriangleFace& face : mesh.faces()) {
    const glm::vec3 p0 = positions[face.vertices[0]];
    const glm::vec3 p1 = positions[face.vertices[1]];
    const glm::vec3 p2 = positions[face.vertices[2]];
    const glm::vec3 e01 = p1 - p0, e12 = p2 - p1, e20 = p0 - p2;
    const float l01 = glm::dot(e01, e01), l12 = glm::dot(e12, e12), l20 = glm::dot(e20, e20);
    // A NaN corner would give NaN samples, which belong to no voxel: sample nothing.
    if (std::isnan(l01 + l12 + l20))
      continue;
    const float longest = std::max({l01, l12, l20});
    const float steps = std::ceil(std::sqrt(longest) / smallest);
    // D = 0: all corners coincide, and the weights would be 0 / 0.
    if (!(steps >= 1.0f))
      continue;
    const uint64_t d = static_cast<uint64_t>(steps);
    const float df = static_cast<float>(d);
    for (uint64_t f = 0; f <= d; ++f) {
      const float w0 = static_cast<float>(f) / df;
      for (uint64_t i = 0; i <= d; ++i) {
        const float w2 = static_cast<float>(i) / df;
        const float w1 = 1.0f - w0 - w2;
        // w1 only falls as i grows, so the rest of the row is skipped too.
        if (!(w1 >= 0.0f))
          break;
        const glm::vec3 p = barycentric_to_cartesian(glm::vec3(w0, w1, w2), p0, p1, p2);
        const std::optional<int32_t> x = round_to_coordinate(p.x / v.x);
        const std::optional<int32_t> y = round_to_coordinate(p.y / v.y);
        const std::optional<int32_t> z = round_to_coordinate(p.z / v.z);
        if (!x || !y || !z)
          stop("Coordinates out of bounds");
        // The grid covers the mesh box, but far from the origin the interpolated sample can
        // round one voxel past the box: such a sample belongs to the border voxel.
        const int64_t rx = std::clamp<int64_t>(int64_t(*x) - start.x, 0, int64_t(dims.x) - 1);
        const int64_t ry = std::clamp<int64_t>(int64_t(*y) - start.y, 0, int64_t(dims.y) - 1);
        const int64_t rz = std::clamp<int64_t>(int64_t(*z) - start.z, 0, int64_t(dims.z) - 1);
        const auto index = static_cast<std::size_t>(
            linear_voxel_index(uint32_t(rx), uint32_t(ry), uint32_t(rz), dims));
        field.values_[index] = value;
        field.presence_[index] = 1;
      }
    }
  }
  return made;
}

uint32_t ScalarField::estimate_voxel_count(const BoundingBoxF& box, glm::vec3 voxel_dimensions) {
  check_voxel_dimensions(voxel_dimensions, voxel_dimensions_message);
  constexpr double saturated = std::numeric_limits<uint32_t>::max();
  double product = 1.0;
  for (int axis = 0; axis < 3; ++axis) {
    const double hi = std::round(box.max[axis] / voxel_dimensions[axis]);
    const double lo = std::round(box.min[axis] / voxel_dimensions[axis]);
    const double count = hi - lo + 1.0;
    // An inverted or NaN axis counts as too large, so a limit refuses it.
    if (!(count >= 1.0))
      return std::numeric_limits<uint32_t>::max();
    product *= count;
  }
  // Exact while it matters: counts below 2^32 multiply exactly in double.
  if (!(product <= saturated))
    return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(product);
}

// --- Distance field ---

void ScalarField::compute_distance_field(const ValueRange& range) {
  const std::vector<uint8_t> volume = volume_mask(range);
  if (std::find(volume.begin(), volume.end(), uint8_t(1)) == volume.end())
    return;
  compute_step_distances(volume, block_dimensions_, values_);
  std::fill(presence_.begin(), presence_.end(), uint8_t(1));
}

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
  visit_counterparts(*this, other, [&](uint32_t i, uint32_t j) {
    if (j == no_counterpart || !other.is_volume(j, other_range))
      set_voxel(i, std::nullopt);
  });
  shrink_to_volume(range);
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
  if (Result<Ok, VoxelGridError> resized =
          resize_to_voxel_space(united->min, box_dimensions(*united));
      !resized) {
    return resized;
  }
  visit_counterparts(*this, other, [&](uint32_t i, uint32_t j) {
    if (is_volume(i, range) || j == no_counterpart || !other.is_volume(j, other_range))
      return;
    const std::optional<double> remapped = remap_value(other.values_[j], other_range, range);
    set_voxel(i, remapped ? static_cast<float>(*remapped) : fallback);
  });
  return Ok{};
}

void ScalarField::boolean_difference(const ValueRange& range, const ScalarField& other,
                                     const ValueRange& other_range) {
  visit_counterparts(*this, other, [&](uint32_t i, uint32_t j) {
    if (j != no_counterpart && is_volume(i, range) && other.is_volume(j, other_range)) {
      set_voxel(i, std::nullopt);
    }
  });
  shrink_to_volume(range);
}

void ScalarField::interpolate(const ScalarField& other, float factor) {
  const ValueRange unit = ValueRange::closed(0.0f, 1.0f);
  visit_counterparts(*this, other, [&](uint32_t i, uint32_t j) {
    if (!presence_[i] || j == no_counterpart || !other.presence_[j]) {
      set_voxel(i, std::nullopt);
      return;
    }
    // A bounded source range always yields a value.
    const ValueRange target = ValueRange::closed(values_[i], other.values_[j]);
    values_[i] = static_cast<float>(*remap_value(factor, unit, target));
  });
}

void ScalarField::fill_with_noise(float scale, float time) {
  const double s = scale;
  const double t = time;
  uint32_t i = 0;
  for (uint32_t z = 0; z < block_dimensions_.z; ++z) {
    const double pz = double(int64_t(block_start_.z) + z) * s;
    for (uint32_t y = 0; y < block_dimensions_.y; ++y) {
      const double py = double(int64_t(block_start_.y) + y) * s;
      for (uint32_t x = 0; x < block_dimensions_.x; ++x, ++i) {
        const double px = double(int64_t(block_start_.x) + x) * s;
        values_[i] = static_cast<float>(opensimplex_noise4(px, py, pz, t));
        presence_[i] = 1;
      }
    }
  }
}

// --- Re-gridding ---

Result<Ok, VoxelGridError> ScalarField::resize_to_voxel_space(glm::ivec3 start,
                                                              glm::uvec3 dimensions) {
  if (start == block_start_ && dimensions == block_dimensions_)
    return Ok{};
  if (dimensions == glm::uvec3(0)) {
    clear();
    return Ok{};
  }
  if (const auto error = check_block(start, glm::u64vec3(dimensions)))
    return Err{*error};
  const std::size_t count = std::size_t(dimensions.x) * dimensions.y * dimensions.z;
  std::vector<float> values(count, 0.0f);
  std::vector<uint8_t> presence(count, 0);

  // Copy the overlap row by row: new rows whose old row exists take the old X range that
  // lies inside both grids.
  const int64_t x_shift = int64_t(start.x) - block_start_.x;  // new x 0 is old x x_shift
  const int64_t x_begin = std::max<int64_t>(0, -x_shift);
  const int64_t x_end = std::min<int64_t>(dimensions.x, int64_t(block_dimensions_.x) - x_shift);
  if (x_begin < x_end) {
    for (uint32_t z = 0; z < dimensions.z; ++z) {
      const int64_t old_z = int64_t(start.z) + z - block_start_.z;
      if (old_z < 0 || old_z >= block_dimensions_.z)
        continue;
      for (uint32_t y = 0; y < dimensions.y; ++y) {
        const int64_t old_y = int64_t(start.y) + y - block_start_.y;
        if (old_y < 0 || old_y >= block_dimensions_.y)
          continue;
        const auto to =
            static_cast<std::size_t>(linear_voxel_index(uint32_t(x_begin), y, z, dimensions));
        const auto from = static_cast<std::size_t>(linear_voxel_index(
            uint32_t(x_begin + x_shift), uint32_t(old_y), uint32_t(old_z), block_dimensions_));
        const auto length = static_cast<std::size_t>(x_end - x_begin);
        std::memcpy(values.data() + to, values_.data() + from, length * sizeof(float));
        std::memcpy(presence.data() + to, presence_.data() + from, length);
      }
    }
  }
  values_ = std::move(values);
  presence_ = std::move(presence);
  block_start_ = start;
  block_dimensions_ = dimensions;
  return Ok{};
}

Result<Ok, VoxelGridError> ScalarField::resize_to_bounding_box(const BoundingBoxF& box) {
  const glm::vec3 v = voxel_dimensions_;
  check_voxel_dimensions(v, voxel_dimensions_message);
  glm::ivec3 start;
  glm::u64vec3 dimensions;
  for (int axis = 0; axis < 3; ++axis) {
    const std::optional<int32_t> s = round_to_coordinate(box.min[axis] / v[axis]);
    const float extent = (box.max[axis] - box.min[axis]) / v[axis];
    const double count = std::round(double(extent)) + 1.0;
    if (!s || std::isnan(count))
      return Err{VoxelGridError::CoordinatesOutOfRange};
    if (count < 0.0)
      stop("Expected {} to fit in u32", static_cast<int64_t>(std::max(count, -9e18)));
    // More voxels along an axis than int32_t has coordinates.
    if (count > double(std::numeric_limits<uint32_t>::max())) {
      return Err{VoxelGridError::CoordinatesOutOfRange};
    }
    start[axis] = *s;
    dimensions[axis] = static_cast<uint64_t>(count);
  }
  return resize_to_voxel_space(start, glm::uvec3(dimensions));
}

void ScalarField::clear() {
  values_.clear();
  values_.shrink_to_fit();
  presence_.clear();
  presence_.shrink_to_fit();
  block_start_ = glm::ivec3(0);
  block_dimensions_ = glm::uvec3(0);
}

void ScalarField::shrink_to(const VoxelBlock& block) {
  const Result<Ok, VoxelGridError> resized = resize_to_voxel_space(block.start, block.dimensions);
  MV_ENSURE(resized.has_value(), "A sub-block of a voxel grid must fit the grid limits");
}

void ScalarField::shrink_to_volume(const ValueRange& range) {
  if (const std::optional<VoxelBlock> block = compute_volume_block(range)) {
    shrink_to(*block);
  } else {
    clear();
  }
}

// --- Queries ---

std::vector<uint8_t> ScalarField::volume_mask(const ValueRange& range) const {
  const std::size_t n = presence_.size();
  std::vector<uint8_t> mask(n);
  const IntervalTest test(range);
  if (test.holds_everything) {
    mask = presence_;
    return mask;
  }
  const float lo = test.lo, hi = test.hi;
  // Byte stores may alias anything; the restrict pointers let the loop vectorize.
  const float* __restrict values = values_.data();
  const uint8_t* __restrict presence = presence_.data();
  uint8_t* __restrict out = mask.data();
  for (std::size_t i = 0; i < n; ++i) {
    const float v = values[i];
    out[i] = presence[i] & uint8_t(v >= lo) & uint8_t(v <= hi);
  }
  return mask;
}

bool ScalarField::contains_voxels_within_range(const ValueRange& range) const {
  const IntervalTest test(range);
  for (std::size_t i = 0; i < presence_.size(); ++i) {
    if (test.is_volume(presence_[i], values_[i]))
      return true;
  }
  return false;
}

std::optional<VoxelBlock> ScalarField::compute_volume_block(const ValueRange& range) const {
  if (presence_.empty())
    return std::nullopt;
  const IntervalTest test(range);
  glm::uvec3 lo(std::numeric_limits<uint32_t>::max());
  glm::uvec3 hi(0);
  bool found = false;
  std::size_t row_start = 0;
  for (uint32_t z = 0; z < block_dimensions_.z; ++z) {
    for (uint32_t y = 0; y < block_dimensions_.y; ++y, row_start += block_dimensions_.x) {
      // The first and the last volume voxel of the row bound it along X.
      const auto volume_at = [&](uint32_t x) {
        return test.is_volume(presence_[row_start + x], values_[row_start + x]);
      };
      uint32_t first = 0;
      while (first < block_dimensions_.x && !volume_at(first))
        ++first;
      if (first == block_dimensions_.x)
        continue;
      uint32_t last = block_dimensions_.x - 1;
      while (!volume_at(last))
        --last;
      found = true;
      lo = glm::min(lo, glm::uvec3(first, y, z));
      hi = glm::max(hi, glm::uvec3(last, y, z));
    }
  }
  if (!found)
    return std::nullopt;
  return VoxelBlock{block_start_ + glm::ivec3(lo), hi - lo + 1u};
}

std::optional<BoundingBoxI> ScalarField::volume_bounding_box(const ValueRange& range) const {
  const std::optional<VoxelBlock> block = compute_volume_block(range);
  if (!block)
    return std::nullopt;
  // Within int32_t: every grid keeps start + dimensions representable.
  return BoundingBoxI{block->start, block->start + glm::ivec3(block->dimensions)};
}

BoundingBoxF ScalarField::bounding_box() const {
  const glm::vec3 v = voxel_dimensions_;
  glm::vec3 first;
  glm::vec3 last;
  for (int axis = 0; axis < 3; ++axis) {
    first[axis] = float(block_start_[axis]) * v[axis];
    last[axis] = float(int64_t(block_start_[axis]) + block_dimensions_[axis] - 1) * v[axis];
  }
  return BoundingBoxF::new_box(first, last);
}

glm::vec3 ScalarField::voxel_index_to_cartesian_position(uint64_t index, glm::ivec3 start,
                                                         glm::uvec3 dimensions,
                                                         glm::vec3 voxel_dimensions) {
  assert(dimensions.x > 0 && dimensions.y > 0 && dimensions.z > 0);
  const uint64_t dxy = uint64_t(dimensions.x) * dimensions.y;
  const uint64_t x = index % dimensions.x;
  const uint64_t y = (index % dxy) / dimensions.x;
  const uint64_t z = index / dxy;
  return glm::vec3(float(int64_t(x) + start.x) * voxel_dimensions.x,
                   float(int64_t(y) + start.y) * voxel_dimensions.y,
                   float(int64_t(z) + start.z) * voxel_dimensions.z);
}

std::optional<uint32_t> ScalarField::absolute_voxel_to_index(glm::ivec3 absolute, glm::ivec3 start,
                                                             glm::uvec3 dimensions) {
  glm::uvec3 relative;
  for (int axis = 0; axis < 3; ++axis) {
    const int64_t r = int64_t(absolute[axis]) - start[axis];
    if (r < 0 || r >= int64_t(dimensions[axis]))
      return std::nullopt;
    relative[axis] = uint32_t(r);
  }
  const uint64_t index = linear_voxel_index(relative.x, relative.y, relative.z, dimensions);
  if (index >= max_voxel_count)
    return std::nullopt;
  return static_cast<uint32_t>(index);
}

bool operator==(const ScalarField& a, const ScalarField& b) {
  if (a.block_start_ != b.block_start_ || a.block_dimensions_ != b.block_dimensions_ ||
      a.voxel_dimensions_ != b.voxel_dimensions_ || a.presence_ != b.presence_) {
    return false;
  }
  for (std::size_t i = 0; i < a.values_.size(); ++i) {
    if (a.presence_[i] && !(a.values_[i] == b.values_[i]))
      return false;
  }
  return true;
}

std::optional<Mesh> weld_voxel_pieces(std::optional<Mesh> pieces, glm::vec3 voxel_dimensions) {
  if (!pieces)
    return std::nullopt;
  const glm::vec3 v = voxel_dimensions;
  Result<Mesh, WeldError> welded = weld(*pieces, std::min({v.x, v.y, v.z}) * 0.25f);
  if (!welded)
    return std::nullopt;
  return std::move(*welded);
}

}  // namespace morvex::mesh
