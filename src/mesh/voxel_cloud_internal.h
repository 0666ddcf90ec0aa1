#pragma once
// Helpers shared by the voxel cloud's source files (voxel_cloud.cpp, voxel_boolean.cpp).

#include "base/invariant.h"
#include "mesh/bounding_box.h"
#include "mesh/value_range.h"
#include "mesh/voxel_cloud.h"

#include <glm/common.hpp>
#include <glm/ext/vector_uint3_sized.hpp>
#include <glm/vec3.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvex::mesh::voxel_cloud_internal {

inline constexpr const char* voxel_dimensions_message =
    "Voxel dimensions can't be below or equal to zero";

// Every component > 0; NaN fails.
inline void check_voxel_dimensions(glm::vec3 v, const char* message) {
  if (!(v.x > 0.0f && v.y > 0.0f && v.z > 0.0f)) [[unlikely]] {
    stop(message);
  }
}

// round(q) with halves away from zero, as a voxel coordinate. A float has at most 24
// significant bits, so q + 0.5 is exact in double wherever q has a fraction; truncation then
// rounds halves away from zero without a call into libm.
inline std::optional<int32_t> round_to_coordinate(float q) {
  const double d = double(q) + std::copysign(0.5, double(q));
  if (!(d > double(std::numeric_limits<int32_t>::min()) - 1.0 &&
        d < double(std::numeric_limits<int32_t>::max()) + 1.0)) {
    return std::nullopt;
  }
  return static_cast<int32_t>(d);
}

inline constexpr int64_t coordinate_min = std::numeric_limits<int32_t>::min();
inline constexpr int64_t coordinate_max = std::numeric_limits<int32_t>::max();

// a * b * c, saturating at UINT64_MAX.
inline uint64_t saturating_product(uint64_t a, uint64_t b, uint64_t c) {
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
inline std::optional<VoxelGridError> check_block(glm::ivec3 start, glm::u64vec3 dimensions) {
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

// max - min per axis of a voxel-space box; stops for a negative extent.
inline glm::uvec3 box_dimensions(const BoundingBoxI& box) {
  glm::uvec3 dimensions;
  for (int axis = 0; axis < 3; ++axis) {
    const int64_t difference = int64_t(box.max[axis]) - box.min[axis];
    if (difference < 0)
      stop("Expected {} to fit in u32", difference);
    dimensions[axis] = static_cast<uint32_t>(difference);
  }
  return dimensions;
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

// The range test as flat arithmetic: presence & (everything | lo <= v <= hi).
struct FlatTest {
  uint8_t everything;
  float lo;
  float hi;

  explicit FlatTest(const ValueRange& range) {
    const IntervalTest test(range);
    everything = test.holds_everything;
    lo = test.lo;
    hi = test.hi;
  }

  uint8_t operator()(uint8_t present, float v) const {
    return present & (everything | (uint8_t(v >= lo) & uint8_t(v <= hi)));
  }
};

// Whether one of n voxels is volume, the whole run tested at once (no early exit inside).
inline bool any_volume(const float* values, const uint8_t* presence, std::size_t n,
                       const FlatTest& test) {
  uint8_t any = 0;
  for (std::size_t i = 0; i < n; ++i)
    any |= test(presence[i], values[i]);
  return any != 0;
}

#if defined(__SSE2__)
// The SSE2 part of volume_bits: sixteen voxels per step, in_range(v) giving the all-ones lanes
// of four floats in the range, narrowed to bytes with the presence bytes and gathered into
// sixteen bits. Returns the bits and leaves `i` at the first voxel not done.
template <typename InRange>
inline uint64_t volume_bits_sse2(const float* values, const uint8_t* presence, uint32_t n,
                                 const FlatTest& test, uint32_t& i, InRange in_range) {
  uint64_t bits = 0;
  const __m128i everything = _mm_set1_epi8(test.everything ? char(-1) : char(0));
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    __m128i lanes[4];
    for (int q = 0; q < 4; ++q)
      lanes[q] = _mm_castps_si128(in_range(_mm_loadu_ps(values + i + 4 * q)));
    // All-ones lanes stay all-ones through the saturating narrowing.
    const __m128i bytes = _mm_or_si128(
        _mm_packs_epi16(_mm_packs_epi32(lanes[0], lanes[1]), _mm_packs_epi32(lanes[2], lanes[3])),
        everything);
    const __m128i absent =
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(presence + i)), zero);
    bits |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_andnot_si128(absent, bytes)))) << i;
  }
  return bits;
}
#endif

// Bit i set where voxel i of the n <= 64 voxels is volume. A range open at one end needs one
// comparison: against an infinite bound every number passes and NaN fails the other one too.
inline uint64_t volume_bits(const float* values, const uint8_t* presence, uint32_t n,
                            const FlatTest& test) {
  uint64_t bits = 0;
  uint32_t i = 0;
#if defined(__SSE2__)
  const __m128 lo = _mm_set1_ps(test.lo);
  const __m128 hi = _mm_set1_ps(test.hi);
  if (test.lo == -INFINITY) {
    bits = volume_bits_sse2(values, presence, n, test, i,
                            [hi](__m128 v) { return _mm_cmple_ps(v, hi); });
  } else if (test.hi == INFINITY) {
    bits = volume_bits_sse2(values, presence, n, test, i,
                            [lo](__m128 v) { return _mm_cmpge_ps(v, lo); });
  } else {
    bits = volume_bits_sse2(values, presence, n, test, i, [lo, hi](__m128 v) {
      return _mm_and_ps(_mm_cmpge_ps(v, lo), _mm_cmple_ps(v, hi));
    });
  }
#endif
  for (; i < n; ++i)
    bits |= uint64_t(test(presence[i], values[i])) << i;
  return bits;
}

// The smallest and largest relative coordinates of the volume voxels seen, row by row.
struct VolumeBounds {
  glm::uvec3 lo{std::numeric_limits<uint32_t>::max()};
  glm::uvec3 hi{0};
  bool found = false;

  // Adds row (y, z) of n voxels, tested 64 at a time into a word of bits (no early exit: a
  // test that stops at every run costs more than the whole row), whose first and last set
  // bits are the row's bounds.
  void add_row(const float* values, const uint8_t* presence, uint32_t n, const FlatTest& test,
               uint32_t y, uint32_t z) {
    const FlatTest local = test;
    int64_t first = -1, last = -1;
    for (uint32_t begin = 0; begin < n; begin += 64) {
      const uint64_t bits =
          volume_bits(values + begin, presence + begin, std::min(64u, n - begin), local);
      if (bits == 0)
        continue;
      if (first < 0)
        first = begin + std::countr_zero(bits);
      last = begin + 63 - std::countl_zero(bits);
    }
    if (first < 0)
      return;
    lo = glm::min(lo, glm::uvec3(uint32_t(first), y, z));
    hi = glm::max(hi, glm::uvec3(uint32_t(last), y, z));
    found = true;
  }

  // The bounds of several parts together (in any order: minima and maxima).
  static VolumeBounds join(std::span<const VolumeBounds> parts) {
    VolumeBounds all;
    for (const VolumeBounds& part : parts) {
      if (!part.found)
        continue;
      all.lo = glm::min(all.lo, part.lo);
      all.hi = glm::max(all.hi, part.hi);
      all.found = true;
    }
    return all;
  }

  // The block holding them, for a grid starting at `start`; none without volume.
  std::optional<VoxelBlock> block(glm::ivec3 start) const {
    if (!found)
      return std::nullopt;
    return VoxelBlock{start + glm::ivec3(lo), hi - lo + 1u};
  }
};

}  // namespace morvex::mesh::voxel_cloud_internal
