// Noise fills at 1, 2 and 7 threads: every voxel holds the single-sample noise at its scaled
// absolute coordinates, bit for bit, whichever thread filled its row.

#include "mesh/opensimplex_noise.h"
#include "mesh/voxel_cloud.h"
#include "support/thread_counts.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

namespace morvex::mesh {
namespace {

struct NoiseBlock {
  std::string name;
  glm::ivec3 start;
  glm::uvec3 dimensions;
  float scale, time;
};

const NoiseBlock noise_blocks[] = {
    // Long rows split into several chunks of rows; an odd row length ends in a partial batch.
    {"rows of 131 around the origin", {-70, -3, 5}, {131, 9, 8}, 0.1f, 0.5f},
    {"short rows, many chunks", {-2, -40, -30}, {3, 70, 61}, 0.37f, -1.5f},
    {"coarse scale far out", {1000000, -2000000, 7}, {45, 11, 13}, 3.7f, 1e6f},
};

class ScalarFieldNoiseParallel : public testing_support::AtThreadCount {};

TEST_P(ScalarFieldNoiseParallel, EveryVoxelHoldsTheSingleSampleNoise) {
  for (const NoiseBlock& c : noise_blocks) {
    SCOPED_TRACE(c.name);
    ScalarField field = *ScalarField::new_block(c.start, c.dimensions, glm::vec3(1.0f));
    field.fill_with_noise(c.scale, c.time);
    const double s = c.scale;
    std::size_t mismatches = 0;
    uint32_t i = 0;
    for (uint32_t z = 0; z < c.dimensions.z; ++z)
      for (uint32_t y = 0; y < c.dimensions.y; ++y)
        for (uint32_t x = 0; x < c.dimensions.x; ++x, ++i) {
          const float expected = static_cast<float>(opensimplex_noise4(
              double(int64_t(c.start.x) + x) * s, double(int64_t(c.start.y) + y) * s,
              double(int64_t(c.start.z) + z) * s, double(c.time)));
          const std::optional<float> value = field.voxel(i);
          if ((!value || std::bit_cast<uint32_t>(*value) != std::bit_cast<uint32_t>(expected)) &&
              mismatches++ < 3) {
            ADD_FAILURE() << "voxel (" << x << ", " << y << ", " << z << ")";
          }
        }
    EXPECT_EQ(mismatches, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, ScalarFieldNoiseParallel,
                         ::testing::ValuesIn(testing_support::thread_counts),
                         ::testing::PrintToStringParamName());

}  // namespace
}  // namespace morvex::mesh
