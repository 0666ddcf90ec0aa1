/*
 * Checks two tables of cases, one for which values a range contains and one for how a number is
 * carried linearly from a source range to a target range, then covers sources of almost no length
 * and NaN bounds separately. Rows are traced by name, and a failed row does not stop the ones
 * after it. Results are compared exactly, so the tables use numbers whose expected results are
 * exact in binary.
 */
#include "mesh/value_range.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvex::mesh {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(ValueRange, BoundsIncludeExcludeOrAllow) {
  struct Case {
    const char* name;
    ValueRange range;
    float value;
    bool contained;
  };
  const RangeBound none = RangeBound::unbounded();
  // Without bounds even NaN is contained, but one included bound is enough to reject it, since
  // comparisons with NaN are false. A range from 0.5 down to -0.5 holds nothing: 0 is already
  // below its start.
  const Case cases[] = {
      {"included start, at it", {RangeBound::included(1), none}, 1, true},
      {"included start, below", {RangeBound::included(1), none}, 0.999f, false},
      {"excluded start, at it", {RangeBound::excluded(1), none}, 1, false},
      {"excluded start, above", {RangeBound::excluded(1), none}, 1.001f, true},
      {"included end, at it", {none, RangeBound::included(2)}, 2, true},
      {"excluded end, at it", {none, RangeBound::excluded(2)}, 2, false},
      {"excluded end, below", {none, RangeBound::excluded(2)}, -1e30f, true},
      {"closed, inside", ValueRange::closed(-3, 3), 0, true},
      {"closed, above", ValueRange::closed(-3, 3), 3.5f, false},
      {"closed zero, negative zero", ValueRange::closed(0, 0), -0.0f, true},
      {"inverted closed", ValueRange::closed(0.5f, -0.5f), 0, false},
      {"unbounded both, NaN", {none, none}, nan, true},
      {"unbounded both, infinity", {none, none}, INFINITY, true},
      {"closed, NaN", ValueRange::closed(-1, 1), nan, false},
      {"unbounded start, NaN", {none, RangeBound::included(1)}, nan, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.range.contains(c.value), c.contained);
  }
}

TEST(RemapValue, MapsLinearlyBetweenBoundedRanges) {
  struct Case {
    const char* name;
    double x;
    ValueRange source;
    ValueRange target;
    std::optional<double> expected;
  };
  const RangeBound none = RangeBound::unbounded();
  const ValueRange upward{none, RangeBound::included(4)};
  // 2.5 lies a quarter along 0..10, and a quarter of the way from 1 down to 0 is 0.75. Identical
  // ranges take precedence over the midpoint rule, so 7.25 survives 3..3 onto itself.
  const Case cases[] = {
      {"5 of 0..10 onto 0..1", 5, ValueRange::closed(0, 10), ValueRange::closed(0, 1), 0.5},
      {"outside the source extrapolates", 20, ValueRange::closed(0, 10), ValueRange::closed(0, 1),
       2.0},
      {"reversed target", 2.5, ValueRange::closed(0, 10), ValueRange::closed(1, 0), 0.75},
      {"excluded ends count alike",
       5,
       {RangeBound::excluded(0), RangeBound::excluded(10)},
       ValueRange::closed(0, 100),
       50.0},
      {"source of length 0: target midpoint", 7, ValueRange::closed(3, 3),
       ValueRange::closed(-1, 5), 2.0},
      {"identical ranges: unchanged", 7.25, ValueRange::closed(3, 3), ValueRange::closed(3, 3),
       7.25},
      {"identical unbounded ranges: unchanged", -9, upward, upward, -9.0},
      {"unbounded source", 1, upward, ValueRange::closed(0, 1), std::nullopt},
      {"unbounded target", 1, ValueRange::closed(0, 1), upward, std::nullopt},
      // Same kinds, but the ends differ: not identical, and unbounded.
      {"unbounded with other end", 1, upward, {none, RangeBound::included(5)}, std::nullopt},
      // Included and excluded bounds of one value are different ranges.
      {"kinds differ",
       5,
       ValueRange::closed(0, 10),
       {RangeBound::included(0), RangeBound::excluded(10)},
       5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(remap_value(c.x, c.source, c.target), c.expected);
  }
}

TEST(RemapValue, NearlyEmptySourceUsesTheMidpoint) {
  // 2^-52 apart or less counts as no length; a little more divides.
  const double tiny = 2.220446049250313e-16;
  const ValueRange target = ValueRange::closed(0, 10);
  // 2^-52 is a power of two, so the cast to float is exact and the source length sits right on the
  // threshold.
  const ValueRange nearly{RangeBound::included(0), RangeBound::included(float(tiny))};
  EXPECT_EQ(remap_value(123, nearly, target), 5.0);
  const ValueRange small{RangeBound::included(0), RangeBound::included(1e-6f)};
  // Dividing by a length of 1e-6 sends 123 to about 1.23e9, far from the midpoint.
  EXPECT_NE(remap_value(123, small, target), 5.0);
}

TEST(RemapValue, NaNBoundsAreNeverIdentical) {
  const ValueRange with_nan = ValueRange::closed(nan, 1);
  // NaN is unequal to itself, so even the same object passed twice is not identical. Both ends are
  // bounded, hence a value comes back, and the NaN start makes it NaN.
  const std::optional<double> remapped = remap_value(0.5, with_nan, with_nan);
  ASSERT_TRUE(remapped.has_value());
  EXPECT_TRUE(std::isnan(*remapped));
}

}  // namespace
}  // namespace morvex::mesh
