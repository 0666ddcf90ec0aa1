/*
 * Checks the signed step distances of a voxel block against a plain breadth-first search. The
 * search floods the outside first and then spreads distances from the volume; voxels the flood
 * reached get a positive sign, enclosed ones and the volume itself a negative one. Both sides
 * start from copies of the same field and are compared bit by bit, over random, hollow and meshed
 * shapes and again at each listed thread count. A last test runs the step count alone on a very
 * long row.
 */
#include "mesh/distance_field.h"

#include "base/parallel.h"
#include "mesh/voxel_cloud.h"
#include "voxel_meshing_support.h"
#include "support/thread_counts.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <deque>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace morvex::mesh {
namespace {

using IV = glm::ivec3;
using UV = glm::uvec3;

// The distance field as a plain breadth-first search: an exterior flood from the non-volume
// voxels of the outer layer, then distances from the volume, each step adding 1.0.
void reference_distance_field(ScalarField& field, const ValueRange& range) {
  const UV dims = field.block_dimensions();
  const uint32_t n = field.voxel_count();
  std::vector<bool> exterior(n), discovered(n), volume(n);
  std::deque<uint32_t> flood;
  std::deque<std::pair<uint32_t, float>> distances;
  for (uint32_t i = 0; i < n; ++i) {
    // Recorded before anything is written, because set_voxel below replaces the values that
    // is_volume reads.
    volume[i] = field.is_volume(i, range);
    const uint32_t x = i % dims.x, y = (i / dims.x) % dims.y, z = i / (dims.x * dims.y);
    const bool outer =
        x == 0 || x + 1 == dims.x || y == 0 || y + 1 == dims.y || z == 0 || z + 1 == dims.z;
    if (volume[i]) {
      // All volume voxels start at distance 0 together, so each other voxel gets the distance to
      // its nearest one.
      distances.push_back({i, 0.0f});
      discovered[i] = true;
    } else if (outer) {
      flood.push_back(i);
      exterior[i] = true;
    }
  }
  const auto neighbours = [&](uint32_t i) {
    std::vector<uint32_t> result;
    // Signed, so that a step below 0 becomes -1, which has no index, instead of wrapping round.
    const int x = i % dims.x, y = (i / dims.x) % dims.y, z = i / (dims.x * dims.y);
    const IV steps[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (IV s : steps) {
      const auto j = ScalarField::absolute_voxel_to_index(IV(x, y, z) + s, IV(0), dims);
      if (j)
        result.push_back(*j);
    }
    return result;
  };
  // Has to finish before the distances are spread, as the sign is read when a voxel leaves that
  // queue. Marking a voxel when it is pushed keeps it from entering twice.
  while (!flood.empty()) {
    const uint32_t i = flood.front();
    flood.pop_front();
    for (uint32_t j : neighbours(i)) {
      if (volume[j] || exterior[j])
        continue;
      exterior[j] = true;
      flood.push_back(j);
    }
  }
  // The queue hands voxels out in order of distance, so the first discovery is the shortest way.
  // Nothing blocks this search, so a single volume voxel is enough to reach the whole block,
  // voxels without a value included.
  while (!distances.empty()) {
    const auto [i, d] = distances.front();
    distances.pop_front();
    for (uint32_t j : neighbours(i)) {
      if (discovered[j] || volume[j])
        continue;
      distances.push_back({j, d + 1.0f});
      discovered[j] = true;
    }
    // Volume voxels are not exterior and their d is 0, so they are written as -0.0.
    field.set_voxel(i, exterior[i] ? d : -d);
  }
}

// Bit-for-bit equality of every voxel, so that -0.0 and 0.0 differ.
void expect_same_voxels(const ScalarField& a, const ScalarField& b) {
  ASSERT_EQ(a.voxel_count(), b.voxel_count());
  for (uint32_t i = 0; i < a.voxel_count(); ++i) {
    ASSERT_EQ(a.voxel(i).has_value(), b.voxel(i).has_value()) << i;
    if (a.voxel(i)) {
      ASSERT_EQ(std::bit_cast<uint32_t>(*a.voxel(i)), std::bit_cast<uint32_t>(*b.voxel(i)))
          << i << ": " << *a.voxel(i) << " vs " << *b.voxel(i);
    }
  }
}

TEST(DistanceField, MatchesTheBreadthFirstSearch) {
  struct Case {
    std::string name;
    ScalarField field;
    ValueRange range;
  };
  std::vector<Case> cases;
  std::mt19937 rng(17);
  // In a block with an axis of length 1 every voxel is an outer one, so none can be enclosed
  // there.
  const UV shapes[] = {UV(1),       UV(7, 1, 1), UV(1, 6, 1),   UV(1, 1, 5),
                       UV(9, 7, 1), UV(6, 5, 7), UV(12, 3, 10), UV(2, 2, 2)};
  for (UV dims : shapes) {
    for (int percent : {4, 30, 65, 95}) {
      ScalarField f = *ScalarField::new_block(IV(-2, 3, 1), dims, glm::vec3(1));
      bool any = false;
      for (uint32_t i = 0; i < f.voxel_count(); ++i) {
        if (int(rng() % 100) < percent) {
          f.set_voxel(i, 0.0f);
          any = true;
        }
      }
      // Small blocks may draw no volume at all, which would leave the search nothing to start
      // from.
      if (!any)
        f.set_voxel(f.voxel_count() / 2, 0.0f);
      cases.push_back({std::to_string(dims.x) + "x" + std::to_string(dims.y) + "x" +
                           std::to_string(dims.z) + " at " + std::to_string(percent) + "%",
                       std::move(f), zero_range});
    }
  }
  {
    // Values, gaps and NaN; volume chosen by a range.
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    ScalarField f = *ScalarField::new_block(IV(0), UV(9, 8, 7), glm::vec3(1));
    for (uint32_t i = 0; i < f.voxel_count(); ++i) {
      // On average one voxel in ten stays without a value and another one in ten holds NaN.
      const uint32_t kind = rng() % 10;
      if (kind == 0)
        continue;
      f.set_voxel(i, kind == 1 ? std::numeric_limits<float>::quiet_NaN() : value(rng));
    }
    cases.push_back({"values by range", std::move(f), ValueRange::closed(0.6f, 0.9f)});
  }
  {
    // A hollow box with a hole in one wall: its inside reaches the outer layer.
    ScalarField f = *ScalarField::new_block(IV(0), UV(9), glm::vec3(1));
    for (int z = 1; z <= 7; ++z)
      for (int y = 1; y <= 7; ++y)
        for (int x = 1; x <= 7; ++x) {
          // The walls lie at 1 and 7, so the outer layer is free all round. Through (1, 4, 4) the
          // flood gets into the cavity, which makes the distances there positive.
          const bool wall = x == 1 || x == 7 || y == 1 || y == 7 || z == 1 || z == 7;
          const bool hole = x == 1 && y == 4 && z == 4;
          if (wall && !hole)
            f.set_voxel(x + 9 * (y + 9 * z), 0.0f);
        }
    cases.push_back({"box with a hole", std::move(f), zero_range});
  }
  {
    const Mesh sphere = create_uv_sphere(glm::vec3(0.1f), glm::mat3(1.0f), glm::vec3(3.0f), 12, 18,
                                         NormalStrategy::Flat);
    cases.push_back(
        {"voxelized sphere", *ScalarField::from_mesh(sphere, glm::vec3(0.2f), 0, 1), zero_range});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScalarField expected = c.field;
    reference_distance_field(expected, c.range);
    ScalarField actual = c.field;
    actual.compute_distance_field(c.range);
    expect_same_voxels(actual, expected);
  }
}

// Fields of many layers, so that the joins of non-volume runs are cut into slabs: cavities
// and tunnels that reach across them.
std::vector<std::pair<std::string, ScalarField>> layered_fields() {
  std::vector<std::pair<std::string, ScalarField>> fields;
  std::mt19937 rng(29);
  for (int percent : {10, 45, 70}) {
    ScalarField f = *ScalarField::new_block(IV(3, -2, -40), UV(23, 17, 90), glm::vec3(1));
    for (uint32_t i = 0; i < f.voxel_count(); ++i) {
      if (int(rng() % 100) < percent)
        f.set_voxel(i, 0.0f);
    }
    fields.emplace_back("random at " + std::to_string(percent) + "%", std::move(f));
  }
  // Tall hollow boxes: one closed, one whose cavity opens through a winding tunnel that runs
  // down the wall from the top to the bottom layer before it leaves.
  for (bool open : {false, true}) {
    const UV dims(12, 11, 80);
    ScalarField f = *ScalarField::new_block(IV(0), dims, glm::vec3(1));
    for (uint32_t z = 1; z + 1 < dims.z; ++z)
      for (uint32_t y = 1; y + 1 < dims.y; ++y)
        for (uint32_t x = 1; x + 1 < dims.x; ++x) {
          // Walls are two voxels thick: in x they take 1, 2, 9 and 10 out of 0 to 11.
          const bool wall =
              x <= 2 || x + 3 >= dims.x || y <= 2 || y + 3 >= dims.y || z <= 2 || z + 3 >= dims.z;
          // Clears the column x 2, y 5 from z 2 upwards and the voxel (1, 5, 2), which joins the
          // cavity at x 3 with the free layer at x 0. In the closed box the cavity stays enclosed
          // and its distances are negative.
          const bool tunnel =
              open && ((x == 2 && y == 5 && z >= 2) || (z == 2 && y == 5 && x <= 2));
          if (wall && !tunnel)
            f.set_voxel(uint32_t(linear_voxel_index(x, y, z, dims)), 0.0f);
        }
    fields.emplace_back(open ? "box with a tunnel" : "closed box", std::move(f));
  }
  return fields;
}

// The parameter is the thread count, which must not change a single bit of the result.
class DistanceFieldParallel : public testing_support::AtThreadCount {};

TEST_P(DistanceFieldParallel, MatchesTheBreadthFirstSearch) {
  for (auto& [name, field] : layered_fields()) {
    SCOPED_TRACE(name);
    ScalarField expected = field;
    reference_distance_field(expected, zero_range);
    ScalarField actual = field;
    actual.compute_distance_field(zero_range);
    expect_same_voxels(actual, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, DistanceFieldParallel, ::testing::ValuesIn(testing_support::thread_counts),
                         ::testing::PrintToStringParamName());

TEST(DistanceField, CountsSaturateLikeRepeatedFloatAdditions) {
  // One volume voxel at the start of a row of 2^24 + 3 voxels: the step counts beyond 2^24
  // stay at 2^24, as 2^24 + 1.0 rounds back to 2^24.
  const uint32_t length = (1u << 24) + 3;
  std::vector<uint8_t> volume(length, 0);
  volume[0] = 1;
  std::vector<float> distances(length);
  compute_step_distances(volume, UV(length, 1, 1), distances);
  // -0.0 compares equal to 0.0, so the sign bit has to be tested to see that the volume voxel is
  // negative.
  EXPECT_TRUE(std::signbit(distances[0]));
  EXPECT_EQ(distances[1], 1.0f);
  // The last count below the limit. The end of the row is 2^24 + 2 steps away and still reads
  // 2^24.
  EXPECT_EQ(distances[(1u << 24) - 1], 16777215.0f);
  EXPECT_EQ(distances[1u << 24], 16777216.0f);
  EXPECT_EQ(distances[length - 1], 16777216.0f);
}

}  // namespace
}  // namespace morvex::mesh
