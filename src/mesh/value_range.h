#pragma once
// Value ranges select the voxels of a field that count as volume, and remap values from one
// range onto another.

#include <cstdint>
#include <optional>

namespace morvex::mesh {

enum class BoundKind : uint8_t {
  Included,   // the bound value itself belongs to the range
  Excluded,   // values up to, but not including, the bound value
  Unbounded,  // no limit on this side; `value` is unused
};

// One end of a ValueRange.
struct RangeBound {
  BoundKind kind = BoundKind::Unbounded;
  float value = 0.0f;

  static constexpr RangeBound included(float v) { return {BoundKind::Included, v}; }
  static constexpr RangeBound excluded(float v) { return {BoundKind::Excluded, v}; }
  static constexpr RangeBound unbounded() { return {BoundKind::Unbounded, 0.0f}; }

  bool is_bounded() const { return kind != BoundKind::Unbounded; }

  // Same kind and, for bounded kinds, equal values (IEEE equality, so a NaN bound is never
  // identical to anything).
  friend bool operator==(const RangeBound& a, const RangeBound& b) {
    return a.kind == b.kind && (a.kind == BoundKind::Unbounded || a.value == b.value);
  }
};

// A start bound and an end bound. A value is contained when both bounds allow it; NaN is
// contained only by a range unbounded on both sides.
struct ValueRange {
  RangeBound start;
  RangeBound end;

  // The closed range [lo, hi]: Included(lo), Included(hi).
  static constexpr ValueRange closed(float lo, float hi) {
    return {RangeBound::included(lo), RangeBound::included(hi)};
  }

  bool contains(float v) const {
    switch (start.kind) {
      case BoundKind::Included:
        if (!(v >= start.value))
          return false;
        break;
      case BoundKind::Excluded:
        if (!(v > start.value))
          return false;
        break;
      case BoundKind::Unbounded:
        break;
    }
    switch (end.kind) {
      case BoundKind::Included:
        return v <= end.value;
      case BoundKind::Excluded:
        return v < end.value;
      case BoundKind::Unbounded:
        break;
    }
    return true;
  }

  friend bool operator==(const ValueRange&, const ValueRange&) = default;
};

// Maps x from `source` onto `target` linearly, in 64-bit floats:
//   identical ranges          -> x unchanged;
//   any bound Unbounded       -> none;
//   |s1 - s0| <= 2^-52        -> the target midpoint (t0 + t1) / 2;
//   otherwise                 -> t0 + (x - s0) / (s1 - s0) * (t1 - t0).
// Included and Excluded ends are used alike.
std::optional<double> remap_value(double x, const ValueRange& source, const ValueRange& target);

}  // namespace morvex::mesh
