#include "mesh/opensimplex_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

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
