#include "mesh/opensimplex_noise.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace morvex::mesh {
namespace {

TEST(OpenSimplexNoise, IsDeterministicWithItsFixedSeed) {
  // Pinned values: a change of seed, permutation, gradients or kernel shows here.
  struct Case {
    double x, y, z, w;
    double value;
  };
  const Case cases[] = {
      {0.5, 0.25, -1.75, 3.0, 0.1130932309197938},
      {10.1, -20.2, 30.3, -0.5, -0.021767085425431532},
      {-123.456, 7.89, 0.0, 42.0, -0.26958421259903265},
  };
  for (const Case& c : cases) {
    const double first = opensimplex_noise4(c.x, c.y, c.z, c.w);
    EXPECT_EQ(opensimplex_noise4(c.x, c.y, c.z, c.w), first);
    EXPECT_NEAR(first, c.value, 1e-12) << c.x << " " << c.y << " " << c.z << " " << c.w;
  }
}

TEST(OpenSimplexNoise, StaysWithinMinusOneAndOneAndUsesTheRange) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> coordinate(-100.0, 100.0);
  double lowest = 0.0, highest = 0.0;
  for (int i = 0; i < 100000; ++i) {
    const double v =
        opensimplex_noise4(coordinate(rng), coordinate(rng), coordinate(rng), coordinate(rng));
    ASSERT_TRUE(v >= -1.0 && v <= 1.0) << v;
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
  }
  EXPECT_LT(lowest, -0.5);
  EXPECT_GT(highest, 0.5);
}

TEST(OpenSimplexNoise, IsContinuous) {
  // Each kernel is attn^4 * linear with attn falling to 0 at its edge, so the sum is smooth:
  // a step of 1e-6 in any direction moves the value by little more than 1e-6 times a bounded
  // slope, also across cell boundaries of the stretched lattice.
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> coordinate(-20.0, 20.0);
  const double step = 1e-6;
  double largest_change = 0.0;
  for (int i = 0; i < 10000; ++i) {
    double p[4] = {coordinate(rng), coordinate(rng), coordinate(rng), coordinate(rng)};
    const double here = opensimplex_noise4(p[0], p[1], p[2], p[3]);
    for (int axis = 0; axis < 4; ++axis) {
      double q[4] = {p[0], p[1], p[2], p[3]};
      q[axis] += step;
      const double there = opensimplex_noise4(q[0], q[1], q[2], q[3]);
      largest_change = std::max(largest_change, std::fabs(there - here));
    }
  }
  EXPECT_LT(largest_change, 20 * step);
  // Along a fine line through many cells the value never jumps.
  double previous = opensimplex_noise4(0, 0, 0, 0);
  for (int i = 1; i <= 100000; ++i) {
    const double t = i * 4e-5;
    const double v = opensimplex_noise4(t, 0.7 * t, -0.3 * t, 0.1 * t);
    ASSERT_LT(std::fabs(v - previous), 1e-3) << t;
    previous = v;
  }
}

// The bit pattern of a value, so that equal means bit for bit.
uint64_t bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

TEST(OpenSimplexNoise, GivesTheValueOfItsDefinitionBitForBit) {
  // Scattered points, points on lattice planes and cell corners (where the stretched
  // coordinates are whole numbers or nearly), voxel grids at the operations' scales, signed
  // zeros, huge and non-finite coordinates.
  std::vector<std::array<double, 4>> points;
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> coordinate(-300.0, 300.0);
  for (int i = 0; i < 200000; ++i)
    points.push_back({coordinate(rng), coordinate(rng), coordinate(rng), coordinate(rng)});
  std::uniform_int_distribution<int> whole(-20, 20);
  for (int i = 0; i < 20000; ++i) {
    // Whole coordinates put the point on the lattice; a tiny nudge puts it just beside.
    const double nudge = (i % 3 - 1) * 1e-15;
    points.push_back(
        {whole(rng) + nudge, double(whole(rng)), whole(rng) - nudge, double(whole(rng))});
  }
  for (float scale : {0.1f, 0.013f, 1.0f, 7.5f}) {
    for (int z = -6; z < 6; ++z)
      for (int y = -6; y < 6; ++y)
        for (int x = -30; x < 30; ++x)
          points.push_back({x * double(scale), y * double(scale), z * double(scale), 1.0});
  }
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const std::array<double, 4>& p :
       std::vector<std::array<double, 4>>{{0, 0, 0, 0},
                                          {-0.0, -0.0, -0.0, -0.0},
                                          {-0.0, 1.0, -2.0, 0.0},
                                          {1e17, -3e16, 5.0, 2.5},
                                          {4.5e15, 1.0, 1.0, 1.0},
                                          {1e300, 1.0, 2.0, 3.0},
                                          {inf, 0.0, 0.0, 0.0},
                                          {nan, 1.0, 2.0, 3.0},
                                          {-1e-300, 1e-300, 0.0, 0.0}}) {
    points.push_back(p);
  }
  std::size_t mismatches = 0;
  for (const auto& p : points) {
    const double fast = opensimplex_noise4(p[0], p[1], p[2], p[3]);
    const double reference = opensimplex_noise4_by_groups(p[0], p[1], p[2], p[3]);
    if (bits(fast) != bits(reference) && mismatches++ < 5) {
      ADD_FAILURE() << "at (" << p[0] << ", " << p[1] << ", " << p[2] << ", " << p[3]
                    << "): " << fast << " instead of " << reference;
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(OpenSimplexNoise, VariesInEveryCoordinate) {
  for (int axis = 0; axis < 4; ++axis) {
    double p[4] = {1.3, 2.1, -0.4, 0.9};
    const double a = opensimplex_noise4(p[0], p[1], p[2], p[3]);
    p[axis] += 0.37;
    const double b = opensimplex_noise4(p[0], p[1], p[2], p[3]);
    EXPECT_NE(a, b) << axis;
  }
}

}  // namespace
}  // namespace morvex::mesh
