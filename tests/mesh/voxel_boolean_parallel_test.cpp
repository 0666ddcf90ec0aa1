// The booleans, the interpolation and the volume queries on all threads, against the voxel by
// voxel definitions written out here: equal fields for a table of grids and ranges.

#include "base/parallel.h"
#include "mesh/value_range.h"
#include "mesh/voxel_cloud.h"
#include "support/thread_counts.h"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace morvex::mesh {
namespace {

using IV = glm::ivec3;
using UV = glm::uvec3;
using V = glm::vec3;

// --- The definitions, one voxel at a time ---

std::optional<uint32_t> counterpart(const ScalarField& field, uint32_t i,
                                    const ScalarField& other) {
  const V centre = ScalarField::voxel_index_to_cartesian_position(
      i, field.block_start(), field.block_dimensions(), field.voxel_dimensions());
  // Voxel centres sit at whole multiples of the voxel size, so dividing by the other size and
  // rounding gives the voxel whose cell holds the centre. Halves round away from zero: with sizes
  // 1 and 2, voxel 1 gives 0.5 and so voxel 1, voxel 3 gives 1.5 and so voxel 2.
  const V q = centre / other.voxel_dimensions();
  const IV voxel(int(std::round(q.x)), int(std::round(q.y)), int(std::round(q.z)));
  return ScalarField::absolute_voxel_to_index(voxel, other.block_start(), other.block_dimensions());
}

bool counterpart_is_volume(const ScalarField& field, uint32_t i, const ScalarField& other,
                           const ValueRange& range) {
  const std::optional<uint32_t> j = counterpart(field, i, other);
  // A centre outside the other grid has no index and counts as not volume; the test of `j` must
  // come first because it guards the dereference.
  return j && other.is_volume(*j, range);
}

std::optional<BoundingBoxI> reference_volume_box(const ScalarField& f, const ValueRange& range) {
  std::optional<BoundingBoxI> box;
  const UV d = f.block_dimensions();
  for (uint32_t i = 0; i < f.voxel_count(); ++i) {
    if (!f.is_volume(i, range))
      continue;
    // X runs fastest. With dimensions 4 x 3 x 5, index 17 is x = 17 % 4 = 1, y = (17 / 4) % 3 = 1
    // and z = 17 / 12 = 1, relative to the block start.
    const IV at = f.block_start() + IV(i % d.x, (i / d.x) % d.y, i / (d.x * d.y));
    // The maximum is exclusive, one past the last volume voxel, so max - min is directly the
    // block's dimensions. The first hit starts the box; without a hit it stays empty.
    box = box ? BoundingBoxI{glm::min(box->min, at), glm::max(box->max, at + 1)}
              : BoundingBoxI{at, at + 1};
  }
  return box;
}

// `f` re-gridded to `box` voxel by voxel.
ScalarField regrid(const ScalarField& f, const BoundingBoxI& box) {
  const UV d(box.max - box.min);
  ScalarField out = *ScalarField::new_block(box.min, d, f.voxel_dimensions());
  for (uint32_t i = 0; i < out.voxel_count(); ++i) {
    const IV at = box.min + IV(i % d.x, (i / d.x) % d.y, i / (d.x * d.y));
    // Positions are matched by absolute voxel coordinate. Those outside `f` keep the state of a
    // new block, which is no value.
    if (const auto j =
            ScalarField::absolute_voxel_to_index(at, f.block_start(), f.block_dimensions()))
      out.set_voxel(i, f.voxel(*j));
  }
  return out;
}

ScalarField shrunk_to_volume(const ScalarField& f, const ValueRange& range) {
  const std::optional<BoundingBoxI> box = reference_volume_box(f, range);
  if (!box) {
    ScalarField empty = f;
    // Without volume the result is whatever clear() leaves, not a block full of valueless voxels,
    // so the comparison also checks that the grid itself collapses.
    empty.clear();
    return empty;
  }
  return regrid(f, *box);
}

ScalarField reference_intersection(const ScalarField& a, const ValueRange& ra, const ScalarField& b,
                                   const ValueRange& rb) {
  const auto own = reference_volume_box(a, ra);
  const auto other = reference_volume_box(b, rb);
  ScalarField empty = a;
  empty.clear();
  if (!own || !other)
    return empty;
  // The boxes are combined as plain voxel coordinates, each counted in its own grid, with no
  // scaling between voxel sizes.
  const BoundingBoxI overlap{glm::max(own->min, other->min), glm::min(own->max, other->max)};
  // Since maxima are exclusive, boxes that merely touch do not overlap: one ending at 2 and one
  // starting at 2 give min = max = 2. One such axis is enough to make the result empty.
  if (glm::any(glm::greaterThanEqual(overlap.min, overlap.max)))
    return empty;
  ScalarField out = regrid(a, overlap);
  for (uint32_t i = 0; i < out.voxel_count(); ++i) {
    if (!counterpart_is_volume(out, i, b, rb))
      out.set_voxel(i, std::nullopt);
  }
  // Removing voxels can leave border layers without volume, so the block is measured again. Values
  // outside `ra` do not hold the block open, but those inside the final box are kept.
  return shrunk_to_volume(out, ra);
}

ScalarField reference_union(const ScalarField& a, const ValueRange& ra, const ScalarField& b,
                            const ValueRange& rb) {
  // Stands in where a value of `b` cannot be remapped: the own start if bounded, else the own end,
  // else 0. The bound's value is taken even if that bound is excluded.
  const float fallback = ra.start.is_bounded() ? ra.start.value
                         : ra.end.is_bounded() ? ra.end.value
                                               : 0.0f;
  const auto other = reference_volume_box(b, rb);
  // Returns `a` with its grid untouched. Past this point the grid becomes the box around both
  // volumes, which also drops values of `a` lying outside that box.
  if (!other)
    return a;
  const auto own = reference_volume_box(a, ra);
  const BoundingBoxI united =
      own ? BoundingBoxI{glm::min(own->min, other->min), glm::max(own->max, other->max)} : *other;
  ScalarField out = regrid(a, united);
  for (uint32_t i = 0; i < out.voxel_count(); ++i) {
    // Own volume wins where both overlap; only the remaining voxels can take a value from `b`.
    if (out.is_volume(i, ra))
      continue;
    const std::optional<uint32_t> j = counterpart(out, i, b);
    if (!j || !b.is_volume(*j, rb))
      continue;
    // Carries the value from the other range into the own one. With the ranges -2..1 and 0..1,
    // -0.5 is halfway along the first and becomes 0.5.
    const std::optional<double> remapped = remap_value(*b.voxel(*j), rb, ra);
    out.set_voxel(i, remapped ? static_cast<float>(*remapped) : fallback);
  }
  return out;
}

ScalarField reference_difference(const ScalarField& a, const ValueRange& ra, const ScalarField& b,
                                 const ValueRange& rb) {
  ScalarField out = a;
  for (uint32_t i = 0; i < out.voxel_count(); ++i) {
    // Editing in place is fine because each decision reads only this voxel and `b`, never a
    // neighbour. The grid must not shrink until the loop is done, as the indices refer to the full
    // block.
    if (out.is_volume(i, ra) && counterpart_is_volume(out, i, b, rb))
      out.set_voxel(i, std::nullopt);
  }
  return shrunk_to_volume(out, ra);
}

ScalarField reference_interpolation(const ScalarField& a, const ScalarField& b, float factor) {
  ScalarField out = a;
  for (uint32_t i = 0; i < out.voxel_count(); ++i) {
    const std::optional<uint32_t> j = counterpart(out, i, b);
    const std::optional<float> s = out.voxel(i);
    const std::optional<float> o = j ? b.voxel(*j) : std::nullopt;
    if (!s || !o) {
      out.set_voxel(i, std::nullopt);
      continue;
    }
    // Both ranges are bounded, so the result can be dereferenced. When the two values are exactly
    // 0 and 1 the ranges are identical and the factor comes back unchanged, including the sign of
    // a factor of -0.0.
    out.set_voxel(i, static_cast<float>(*remap_value(factor, ValueRange::closed(0.0f, 1.0f),
                                                     ValueRange::closed(*s, *o))));
  }
  return out;
}

// --- Cases ---

// Values in [-3, 3] in steps of 0.25 (so that closed bounds are hit exactly), a few voxels
// without value, a few holding 0 and 1 (the interpolation's identical-range case).
ScalarField random_field(IV start, UV dims, V size, uint32_t seed) {
  std::mt19937 rng(seed);
  ScalarField f = *ScalarField::new_block(start, dims, size);
  for (uint32_t i = 0; i < f.voxel_count(); ++i) {
    const uint32_t r = rng() % 100;
    if (r < 10)
      continue;
    // The cast to int comes before subtracting 12, as the unsigned difference would wrap. The
    // draws 0..24 become -12..12 and then -3..3. Of each hundred values of `r`, ten give no value,
    // three give 0 and three give 1.
    f.set_voxel(i, r < 13 ? 0.0f : r < 16 ? 1.0f : float(int(rng() % 25) - 12) * 0.25f);
  }
  return f;
}

// Distance to a ball minus its radius, in steps of 0.25, at every voxel: the ranges select
// balls and shells whose blocks lie inside the grid.
ScalarField ball_field(IV start, UV dims, V size, V centre, float radius) {
  ScalarField f = *ScalarField::new_block(start, dims, size);
  for (uint32_t i = 0; i < f.voxel_count(); ++i) {
    const V at = ScalarField::voxel_index_to_cartesian_position(i, start, dims, size);
    // Rounding to quarters lets closed bounds such as 0.5 be met exactly: a distance of 0.6
    // becomes 2.4, then 2, then 0.5.
    f.set_voxel(i, std::round((glm::length(at - centre) - radius) * 4.0f) * 0.25f);
  }
  return f;
}

// Every voxel holding `value`.
ScalarField constant_field(IV start, UV dims, V size, float value) {
  ScalarField f = *ScalarField::new_block(start, dims, size);
  for (uint32_t i = 0; i < f.voxel_count(); ++i)
    f.set_voxel(i, value);
  return f;
}

struct FieldPair {
  std::string name;
  ScalarField a;
  ScalarField b;
};

// Pairs large enough to split into several chunks of rows (2^14 voxels each): overlapping, offset,
// other voxel sizes (counterparts that skip or repeat coordinates), and disjoint.
std::vector<FieldPair> field_pairs() {
  std::vector<FieldPair> pairs;
  pairs.push_back({"same grid", random_field(IV(-20, -15, -30), UV(30, 25, 60), V(0.5f), 1),
                   random_field(IV(-20, -15, -30), UV(30, 25, 60), V(0.5f), 2)});
  pairs.push_back({"offset grids", random_field(IV(0, 0, 0), UV(25, 30, 50), V(1), 3),
                   random_field(IV(7, -9, 11), UV(23, 31, 45), V(1), 4)});
  // Several voxels share one counterpart here: along X, -1, 0 and 1 land at -0.43, 0 and 0.43 and
  // all round to 0.
  pairs.push_back({"coarser other", random_field(IV(-30, -20, -25), UV(40, 30, 35), V(0.3f), 5),
                   random_field(IV(-8, -6, -9), UV(15, 12, 13), V(0.7f, 0.45f, 0.9f), 6)});
  // Here counterparts skip coordinates: along X, 0, 1 and 2 land at 0, 2.17 and 4.33, so the
  // other's voxels 1 and 3 are passed over.
  pairs.push_back({"finer other", random_field(IV(-5, -5, -5), UV(12, 10, 14), V(1.3f), 7),
                   random_field(IV(-20, -15, -20), UV(30, 26, 36), V(0.6f), 8)});
  pairs.push_back({"disjoint", random_field(IV(0), UV(15, 15, 15), V(1), 9),
                   random_field(IV(100, 0, 0), UV(15, 15, 15), V(1), 10)});
  // The other ball reaches past this grid on -X and +Y: the union grid has rows and row ends
  // that only the other covers.
  pairs.push_back({"balls", ball_field(IV(0), UV(32, 28, 30), V(1), V(20, 14, 15), 7.0f),
                   ball_field(IV(-12, 5, -8), UV(30, 40, 36), V(1), V(-4, 30, 12), 6.0f)});
  // This field has volume only for the ranges that take 9; its grid and the other's are apart.
  pairs.push_back({"nothing beside a ball", constant_field(IV(0), UV(16, 12, 14), V(0.5f), 9.0f),
                   ball_field(IV(40, -3, 2), UV(20, 22, 24), V(0.5f), V(25, 2, 7), 3.0f)});
  return pairs;
}

struct RangePair {
  std::string name;
  ValueRange a;
  ValueRange b;
};

std::vector<RangePair> range_pairs() {
  const RangeBound unbounded = RangeBound::unbounded();
  // The rows steer the union through its different remappings: identical ranges keep the value,
  // "other unbounded" falls back to the own start -0.5, "everything" falls back to 0, and "other
  // of no length" gives the midpoint 0 of -2..2.
  return {
      {"same closed", ValueRange::closed(-1.0f, 0.5f), ValueRange::closed(-1.0f, 0.5f)},
      {"up to a bound",
       {unbounded, RangeBound::included(0.0f)},
       {unbounded, RangeBound::included(0.0f)}},
      {"remapped", ValueRange::closed(0.0f, 1.0f), ValueRange::closed(-2.0f, 1.0f)},
      {"excluded bounds",
       {RangeBound::excluded(-1.0f), RangeBound::excluded(1.0f)},
       {RangeBound::excluded(-0.5f), RangeBound::included(2.0f)}},
      {"other unbounded", ValueRange::closed(-0.5f, 0.5f), {RangeBound::included(1.0f), unbounded}},
      {"everything", {unbounded, unbounded}, ValueRange::closed(0.25f, 0.25f)},
      {"other of no length", ValueRange::closed(-2.0f, 2.0f), ValueRange::closed(0.5f, 0.5f)},
  };
}

// The definitions' results, computed once for every thread count.
struct Expected {
  ScalarField intersection;
  ScalarField united;
  ScalarField difference;
};

const std::vector<FieldPair>& pairs() {
  // Built on the first call and then shared by the tests, so callers copy a field before running
  // an operation that modifies it.
  static const std::vector<FieldPair> all = field_pairs();
  return all;
}

const std::vector<std::vector<Expected>>& expected_booleans() {
  static const std::vector<std::vector<Expected>> all = [] {
    std::vector<std::vector<Expected>> results;
    for (const FieldPair& f : pairs()) {
      results.emplace_back();
      for (const RangePair& r : range_pairs()) {
        // Results are stored as [field pair][range pair] in the order of pairs() and
        // range_pairs(). The boolean test indexes by those positions, so both lists must keep a
        // stable order between calls.
        results.back().push_back({reference_intersection(f.a, r.a, f.b, r.b),
                                  reference_union(f.a, r.a, f.b, r.b),
                                  reference_difference(f.a, r.a, f.b, r.b)});
      }
    }
    return results;
  }();
  return all;
}

class VoxelBooleanParallel : public testing_support::AtThreadCount {};

TEST_P(VoxelBooleanParallel, BooleansFollowTheirVoxelByVoxelDefinitions) {
  const std::vector<RangePair> ranges = range_pairs();
  for (std::size_t p = 0; p < pairs().size(); ++p) {
    const FieldPair& f = pairs()[p];
    for (std::size_t k = 0; k < ranges.size(); ++k) {
      const RangePair& r = ranges[k];
      const Expected& expected = expected_booleans()[p][k];
      SCOPED_TRACE(f.name + ", " + r.name);
      ScalarField intersection = f.a;
      intersection.boolean_intersection(r.a, f.b, r.b);
      EXPECT_EQ(intersection, expected.intersection) << "intersection";
      ScalarField united = f.a;
      // The union can refuse a grid that is too large, so its result is asserted before the field
      // is compared.
      ASSERT_TRUE(united.boolean_union(r.a, f.b, r.b).has_value());
      EXPECT_EQ(united, expected.united) << "union";
      ScalarField difference = f.a;
      difference.boolean_difference(r.a, f.b, r.b);
      EXPECT_EQ(difference, expected.difference) << "difference";
    }
  }
}

TEST_P(VoxelBooleanParallel, InterpolationFollowsItsDefinition) {
  for (const FieldPair& f : pairs()) {
    // The factor -0.0 compares equal to 0.0 and differs only in sign, which the loop over the sign
    // bits below checks.
    for (float factor : {0.0f, 0.3f, 1.0f, -0.0f}) {
      SCOPED_TRACE(f.name + ", factor " + std::to_string(factor));
      ScalarField mixed = f.a;
      mixed.interpolate(f.b, factor);
      const ScalarField expected = reference_interpolation(f.a, f.b, factor);
      EXPECT_EQ(mixed, expected);
      // Equal values include the sign of zero.
      for (uint32_t i = 0; i < mixed.voxel_count(); ++i) {
        if (mixed.voxel(i) && std::signbit(*mixed.voxel(i)) != std::signbit(*expected.voxel(i))) {
          ADD_FAILURE() << "sign of zero differs at " << i;
          break;
        }
      }
    }
  }
}

TEST_P(VoxelBooleanParallel, VolumeQueriesFollowTheirDefinitions) {
  for (const FieldPair& f : pairs()) {
    for (const RangePair& r : range_pairs()) {
      SCOPED_TRACE(f.name + ", " + r.name);
      const std::optional<BoundingBoxI> expected = reference_volume_box(f.a, r.a);
      EXPECT_EQ(f.a.volume_bounding_box(r.a), expected);
      EXPECT_EQ(f.a.contains_voxels_within_range(r.a), expected.has_value());
      const std::vector<uint8_t> mask = f.a.volume_mask(r.a);
      for (uint32_t i = 0; i < f.a.voxel_count(); ++i) {
        // Both sides are promoted to int, so the mask must hold exactly 1 for a volume voxel, not
        // just something nonzero.
        if (mask[i] != f.a.is_volume(i, r.a)) {
          ADD_FAILURE() << "mask differs at " << i;
          break;
        }
      }
    }
  }
  // A single volume voxel in a corner chunk, and none.
  ScalarField sparse = *ScalarField::new_block(IV(-3), UV(70, 60, 50), V(1));
  EXPECT_FALSE(sparse.contains_voxels_within_range(ValueRange::closed(0.0f, 0.0f)));
  EXPECT_EQ(sparse.volume_bounding_box(ValueRange::closed(0.0f, 0.0f)), std::nullopt);
  // The last index is the far corner: -3 + 69, -3 + 59 and -3 + 49 give (66, 56, 46), and the
  // exclusive maximum is one more on each axis. A search that misses the final chunk would find
  // nothing.
  sparse.set_voxel(sparse.voxel_count() - 1, 0.0f);
  EXPECT_TRUE(sparse.contains_voxels_within_range(ValueRange::closed(0.0f, 0.0f)));
  EXPECT_EQ(sparse.volume_bounding_box(ValueRange::closed(0.0f, 0.0f)),
            (BoundingBoxI{IV(66, 56, 46), IV(67, 57, 47)}));
}

// Runs each test of the suite once per entry of `thread_counts`; the expected booleans are cached
// across these runs within a process.
INSTANTIATE_TEST_SUITE_P(Threads, VoxelBooleanParallel,
                         ::testing::ValuesIn(testing_support::thread_counts),
                         ::testing::PrintToStringParamName());

}  // namespace
}  // namespace morvex::mesh
