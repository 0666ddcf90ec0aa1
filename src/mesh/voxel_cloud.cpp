#include "mesh/voxel_cloud.h"

#include "base/invariant.h"
#include "base/parallel.h"
#include "mesh/distance_field.h"
#include "mesh/opensimplex_noise.h"
#include "mesh/voxel_cloud_internal.h"
#include "mesh/weld.h"

#include <glm/ext/vector_uint3_sized.hpp>
#include <glm/geometric.hpp>

#include <algorithm>
#include <array>
#include <atomic>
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

using namespace voxel_cloud_internal;

namespace {

// Voxels per chunk of the parallel passes.
constexpr std::size_t voxel_grain = std::size_t(1) << 14;

// An integral value as a voxel coordinate; none outside the int32_t range or for NaN.
std::optional<int32_t> to_coordinate(double integral) {
  if (!(integral >= double(coordinate_min) && integral <= double(coordinate_max))) {
    return std::nullopt;
  }
  return static_cast<int32_t>(integral);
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

// out[i] = 1 where voxel i of the `count` voxels is volume, else 0. Byte stores may alias
// anything: with restrict pointers and the test passed by value the loop vectorizes.
void write_volume_mask(const float* __restrict values, const uint8_t* __restrict presence,
                       std::size_t count, const FlatTest test, uint8_t* __restrict out) {
  for (std::size_t i = 0; i < count; ++i)
    out[i] = test(presence[i], values[i]);
}

// --- Surface sampling ---

// Faces per chunk of the step-count pass, and samples per chunk of the sampling pass.
constexpr std::size_t face_grain = 1024;
constexpr std::size_t sample_grain = 4096;

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

// A face's step count D = ceil(longest edge / smallest voxel dimension); 0 for a face that
// samples nothing (a NaN corner gives NaN samples, which belong to no voxel; with D = 0 all
// corners coincide and the weights would be 0 / 0).
uint64_t face_step_count(glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, float smallest) {
  const glm::vec3 e01 = p1 - p0, e12 = p2 - p1, e20 = p0 - p2;
  const float l01 = glm::dot(e01, e01), l12 = glm::dot(e12, e12), l20 = glm::dot(e20, e20);
  if (std::isnan(l01 + l12 + l20))
    return 0;
  const float longest = std::max({l01, l12, l20});
  const float steps = std::ceil(std::sqrt(longest) / smallest);
  // Capped at 2^31 steps (2^61 samples, which would never be finished anyway), so that the
  // sample numbering stays within 64 bits.
  return steps >= 1.0f ? static_cast<uint64_t>(std::min(steps, 2147483648.0f)) : 0;
}

// The weight pairs (F, I) of a face with step count D, F and I in 0..D, numbered row by row:
// row F holds the D + 1 - F pairs with F + I <= D. (The weight test in floats may end a row
// one pair early or, for a huge D, late; the numbering only spreads the work.)
constexpr uint64_t triangle_sample_count(uint64_t d) {
  return d == 0 ? 0 : (d + 1) * (d + 2) / 2;
}
constexpr uint64_t row_start(uint64_t d, uint64_t f) {
  return f * (d + 1) - f * (f - 1) / 2;
}

// Marks the voxels of a face's surface samples.
struct SurfaceSampler {
  glm::vec3 voxel_dimensions;
  glm::ivec3 start;
  glm::uvec3 dimensions;
  float value;
  float* values;
  uint8_t* presence;

  // Marks the samples numbered [lo, hi) of the face (p0, p1, p2) with step count d >= 1. The
  // piece that ends a row runs on until the weight test ends the row, so that the pieces of a
  // face together take exactly the samples of one pass over it.
  void mark(glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, uint64_t d, uint64_t lo, uint64_t hi) const {
    const float df = static_cast<float>(d);
    // The row holding sample lo: the last F in 0..D whose row starts at or before it.
    uint64_t f_lo = 0, f_hi = d;
    while (f_lo < f_hi) {
      const uint64_t mid = f_lo + (f_hi - f_lo + 1) / 2;
      if (row_start(d, mid) <= lo) {
        f_lo = mid;
      } else {
        f_hi = mid - 1;
      }
    }
    for (uint64_t f = f_lo; f <= d; ++f) {
      const uint64_t first = row_start(d, f);
      if (first >= hi)
        return;
      const uint64_t row_end = first + (d + 1 - f);
      const uint64_t i_begin = lo > first ? lo - first : 0;
      const uint64_t i_end = hi >= row_end ? d + 1 : hi - first;
      const float w0 = static_cast<float>(f) / df;
      for (uint64_t i = i_begin; i < i_end; ++i) {
        const float w2 = static_cast<float>(i) / df;
        const float w1 = 1.0f - w0 - w2;
        // w1 only falls as i grows, so the rest of the row is skipped too.
        if (!(w1 >= 0.0f))
          break;
        // barycentric_to_cartesian, written out so that it inlines.
        mark_voxel(p0 * w0 + p1 * w1 + p2 * w2);
      }
    }
  }

  // Every sample stores the same value, so the marked voxels do not depend on which chunk
  // marks first: where two chunks meet on a voxel, their relaxed atomic stores (plain stores
  // on x86) may come in either order.
  void mark_voxel(glm::vec3 p) const {
    const glm::vec3 v = voxel_dimensions;
    const std::optional<int32_t> x = round_to_coordinate(p.x / v.x);
    const std::optional<int32_t> y = round_to_coordinate(p.y / v.y);
    const std::optional<int32_t> z = round_to_coordinate(p.z / v.z);
    if (!x || !y || !z)
      stop("Coordinates out of bounds");
    // The grid covers the mesh box, but far from the origin the interpolated sample can round
    // one voxel past the box: such a sample belongs to the border voxel.
    const int64_t rx = std::clamp<int64_t>(int64_t(*x) - start.x, 0, int64_t(dimensions.x) - 1);
    const int64_t ry = std::clamp<int64_t>(int64_t(*y) - start.y, 0, int64_t(dimensions.y) - 1);
    const int64_t rz = std::clamp<int64_t>(int64_t(*z) - start.z, 0, int64_t(dimensions.z) - 1);
    const auto index = static_cast<std::size_t>(
        linear_voxel_index(uint32_t(rx), uint32_t(ry), uint32_t(rz), dimensions));
    std::atomic_ref<float>(values[index]).store(value, std::memory_order_relaxed);
    std::atomic_ref<uint8_t>(presence[index]).store(1, std::memory_order_relaxed);
  }
};

}  // namespace

// --- Construction ---

ScalarField::ScalarField(glm::ivec3 start, glm::uvec3 dimensions, glm::vec3 voxel_dimensions,
                         std::size_t count)
    : values_(uninitialized_vector<float>(count)),
      presence_(uninitialized_vector<uint8_t>(count)),
      block_start_(start),
      block_dimensions_(dimensions),
      voxel_dimensions_(voxel_dimensions) {
  parallel::for_chunks(count, voxel_grain, [&](std::size_t begin, std::size_t end) {
    std::memset(values_.data() + begin, 0, (end - begin) * sizeof(float));
    std::memset(presence_.data() + begin, 0, end - begin);
  });
}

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
  const std::span<const glm::vec3> positions = mesh.vertices();
  const std::span<const TriangleFace> faces = mesh.faces();
  const SurfaceSampler sampler{.voxel_dimensions = voxel_dimensions,
                               .start = field.block_start_,
                               .dimensions = field.block_dimensions_,
                               .value = value,
                               .values = field.values_.data(),
                               .presence = field.presence_.data()};
  const auto corners = [&](std::size_t f) {
    return std::array<glm::vec3, 3>{positions[faces[f].vertices[0]],
                                    positions[faces[f].vertices[1]],
                                    positions[faces[f].vertices[2]]};
  };

  // --- Step counts, and where each face's samples start ---
  // Faces in fixed chunks; a face's first sample is its chunk's start plus the samples of the
  // chunk's faces before it.
  const float smallest = std::min({voxel_dimensions.x, voxel_dimensions.y, voxel_dimensions.z});
  const std::size_t face_count = faces.size();
  const std::unique_ptr<uint64_t[]> steps = scratch_array<uint64_t>(face_count);
  const std::unique_ptr<uint64_t[]> within_chunk = scratch_array<uint64_t>(face_count);
  std::vector<uint64_t> chunk_starts(parallel::chunk_count(face_count, face_grain) + 1, 0);
  parallel::for_chunks(face_count, face_grain, [&](std::size_t begin, std::size_t end) {
    uint64_t samples = 0;
    for (std::size_t f = begin; f < end; ++f) {
      const auto [p0, p1, p2] = corners(f);
      steps[f] = face_step_count(p0, p1, p2, smallest);
      within_chunk[f] = samples;
      samples = saturating_add(samples, triangle_sample_count(steps[f]));
    }
    chunk_starts[begin / face_grain + 1] = samples;
  });
  for (std::size_t c = 1; c < chunk_starts.size(); ++c)
    chunk_starts[c] = saturating_add(chunk_starts[c], chunk_starts[c - 1]);

  // --- Samples, in chunks of equal size on every core ---
  // A chunk may start or end inside a face, so a few large faces spread over every core as
  // well as many small ones.
  parallel::for_chunks(chunk_starts.back(), sample_grain, [&](std::size_t begin, std::size_t end) {
    // The face holding sample `begin`: its chunk, then its place in the chunk.
    const std::size_t chunk =
        std::size_t(std::upper_bound(chunk_starts.begin(), chunk_starts.end(), begin) -
                    chunk_starts.begin()) -
        1;
    const uint64_t* chunk_within = within_chunk.get() + chunk * face_grain;
    const std::size_t chunk_faces = std::min(face_grain, face_count - chunk * face_grain);
    std::size_t f = chunk * face_grain +
                    std::size_t(std::upper_bound(chunk_within, chunk_within + chunk_faces,
                                                 begin - chunk_starts[chunk]) -
                                chunk_within) -
                    1;
    uint64_t face_start = chunk_starts[chunk] + within_chunk[f];
    for (; f < face_count && face_start < end; ++f) {
      const uint64_t count = triangle_sample_count(steps[f]);
      if (count > 0) {
        const auto [p0, p1, p2] = corners(f);
        sampler.mark(p0, p1, p2, steps[f], std::max<uint64_t>(begin, face_start) - face_start,
                     std::min<uint64_t>(end, face_start + count) - face_start);
      }
      face_start += count;
    }
  });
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
  if (!contains_voxels_within_range(range))
    return;
  // The volume as one byte per voxel; every voxel will hold a value.
  const std::size_t n = presence_.size();
  const std::unique_ptr<uint8_t[]> volume = scratch_array<uint8_t>(n);
  const FlatTest test(range);
  parallel::for_chunks(n, voxel_grain, [&](std::size_t begin, std::size_t end) {
    write_volume_mask(values_.data() + begin, presence_.data() + begin, end - begin, test,
                      volume.get() + begin);
    std::memset(presence_.data() + begin, 1, end - begin);
  });
  compute_step_distances(std::span<const uint8_t>(volume.get(), n), block_dimensions_, values_);
}

void ScalarField::fill_with_noise(float scale, float time) {
  const double s = scale;
  const double t = time;
  const glm::uvec3 d = block_dimensions_;
  const std::size_t rows_per_chunk = std::max<std::size_t>(1, 4096 / std::max(d.x, 1u));
  parallel::for_chunks(
      std::size_t(d.y) * d.z, rows_per_chunk, [&](std::size_t begin, std::size_t end) {
        std::vector<double> noise(d.x);
        for (std::size_t row = begin; row < end; ++row) {
          const double py = double(int64_t(block_start_.y) + int64_t(row % d.y)) * s;
          const double pz = double(int64_t(block_start_.z) + int64_t(row / d.y)) * s;
          opensimplex_noise4_row(block_start_.x, s, py, pz, t, noise);
          float* values = values_.data() + row * d.x;
          for (uint32_t x = 0; x < d.x; ++x)
            values[x] = static_cast<float>(noise[x]);
          std::memset(presence_.data() + row * d.x, 1, d.x);
        }
      });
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
  const glm::ivec3 old_start = block_start_;
  const glm::uvec3 old_dims = block_dimensions_;
  // The new grid's rows (y, z) and the old rows they take voxels from.
  const int64_t x_shift = int64_t(start.x) - old_start.x;  // new x 0 is old x x_shift
  const int64_t x_begin = std::max<int64_t>(0, -x_shift);
  const int64_t x_end = std::min<int64_t>(dimensions.x, int64_t(old_dims.x) - x_shift);
  const auto old_row = [&](uint32_t y, uint32_t z) -> std::optional<std::size_t> {
    const int64_t old_z = int64_t(start.z) + z - old_start.z;
    const int64_t old_y = int64_t(start.y) + y - old_start.y;
    if (x_begin >= x_end || old_z < 0 || old_z >= old_dims.z || old_y < 0 || old_y >= old_dims.y)
      return std::nullopt;
    return static_cast<std::size_t>(
        linear_voxel_index(0, uint32_t(old_y), uint32_t(old_z), old_dims));
  };
  const std::size_t row_count = std::size_t(dimensions.y) * dimensions.z;

  if (count == 0) {
    values_.clear();
    presence_.clear();
  } else {
    // New arrays, each row written once, on every core: the part inside the old grid copied,
    // the rest without value.
    DefaultInitVector<float> values = uninitialized_vector<float>(count);
    DefaultInitVector<uint8_t> presence = uninitialized_vector<uint8_t>(count);
    const std::size_t rows_per_chunk = std::max<std::size_t>(1, voxel_grain / dimensions.x);
    parallel::for_chunks(
        row_count, rows_per_chunk, [&](std::size_t row_begin, std::size_t row_end) {
          for (std::size_t row = row_begin; row < row_end; ++row) {
            float* to_values = values.data() + row * dimensions.x;
            uint8_t* to_presence = presence.data() + row * dimensions.x;
            const std::optional<std::size_t> from =
                old_row(uint32_t(row % dimensions.y), uint32_t(row / dimensions.y));
            const std::size_t copy_begin = from ? std::size_t(x_begin) : dimensions.x;
            const std::size_t copy_end = from ? std::size_t(x_end) : dimensions.x;
            std::memset(to_values, 0, copy_begin * sizeof(float));
            std::memset(to_presence, 0, copy_begin);
            if (from) {
              const std::size_t old_x = *from + std::size_t(int64_t(copy_begin) + x_shift);
              std::memcpy(to_values + copy_begin, values_.data() + old_x,
                          (copy_end - copy_begin) * sizeof(float));
              std::memcpy(to_presence + copy_begin, presence_.data() + old_x,
                          copy_end - copy_begin);
            }
            std::memset(to_values + copy_end, 0, (dimensions.x - copy_end) * sizeof(float));
            std::memset(to_presence + copy_end, 0, dimensions.x - copy_end);
          }
        });
    values_ = std::move(values);
    presence_ = std::move(presence);
  }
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
  shrink_to_block(compute_volume_block(range));
}

void ScalarField::shrink_to_block(const std::optional<VoxelBlock>& block) {
  if (block) {
    shrink_to(*block);
  } else {
    clear();
  }
}

// --- Queries ---

std::vector<uint8_t> ScalarField::volume_mask(const ValueRange& range) const {
  const std::size_t n = presence_.size();
  std::vector<uint8_t> mask = sized_vector<uint8_t>(n);
  const FlatTest test(range);
  parallel::for_chunks(n, voxel_grain, [&](std::size_t begin, std::size_t end) {
    write_volume_mask(values_.data() + begin, presence_.data() + begin, end - begin, test,
                      mask.data() + begin);
  });
  return mask;
}

bool ScalarField::contains_voxels_within_range(const ValueRange& range) const {
  const FlatTest test(range);
  const std::size_t n = presence_.size();
  // Per chunk whether it holds volume; a chunk stops at its first run with volume.
  std::vector<uint8_t> found(parallel::chunk_count(n, voxel_grain), 0);
  parallel::for_chunks(n, voxel_grain, [&](std::size_t begin, std::size_t end) {
    constexpr std::size_t run = 256;
    for (std::size_t i = begin; i < end; i += run) {
      if (any_volume(values_.data() + i, presence_.data() + i, std::min(run, end - i), test)) {
        found[begin / voxel_grain] = 1;
        return;
      }
    }
  });
  return std::find(found.begin(), found.end(), uint8_t(1)) != found.end();
}

std::optional<VoxelBlock> ScalarField::compute_volume_block(const ValueRange& range) const {
  if (presence_.empty())
    return std::nullopt;
  const FlatTest test(range);
  const uint32_t dx = block_dimensions_.x;
  const std::size_t row_count = std::size_t(block_dimensions_.y) * block_dimensions_.z;
  const std::size_t rows_per_chunk = std::max<std::size_t>(1, voxel_grain / dx);
  std::vector<VolumeBounds> chunks(parallel::chunk_count(row_count, rows_per_chunk));
  parallel::for_chunks(row_count, rows_per_chunk, [&](std::size_t row_begin, std::size_t row_end) {
    for (std::size_t row = row_begin; row < row_end; ++row) {
      chunks[row_begin / rows_per_chunk].add_row(
          values_.data() + row * dx, presence_.data() + row * dx, dx, test,
          uint32_t(row % block_dimensions_.y), uint32_t(row / block_dimensions_.y));
    }
  });
  return VolumeBounds::join(chunks).block(block_start_);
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
