#include "mesh/opensimplex_noise.h"
#include "mesh/opensimplex_noise_internal.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <string>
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

// A row of samples: x runs over the whole numbers x_first .. x_first + length - 1, scaled.
struct Row {
  std::string name;
  int64_t x_first;
  double scale, y, z, w;
  std::size_t length;
};

std::vector<Row> rows() {
  std::vector<Row> rows;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Scales of "Voxel Noise" arrive as floats; 0.1 and double(0.1f) differ.
  const double scales[] = {0.001, 0.1, double(0.1f), 3.7, 100.0};
  const int64_t starts[] = {-64, -1, 0, 37, 1000000, -1000000000000000};
  // Odd lengths leave partial batches; 200 spans several segments of the row.
  const std::size_t lengths[] = {1, 3, 5, 127, 200};
  const double times[] = {0.0, 0.5, -7.25, 1e6};
  int n = 0;
  for (double scale : scales)
    for (int64_t start : starts)
      for (std::size_t length : lengths)
        for (double w : times) {
          // y and z move with the case so that the rows cut the cells differently.
          const double y = (n % 7 - 3) * 0.61 * scale, z = (n % 5 - 2) * 1.37 * scale;
          rows.push_back({"scale " + std::to_string(scale) + " x " + std::to_string(start) +
                              " length " + std::to_string(length) + " w " + std::to_string(w),
                          start, scale, y, z, w, length});
          ++n;
        }
  rows.push_back({"large y, z and w", 5, 0.1, 1e15, -1e15, 1e15, 127});
  rows.push_back({"on lattice planes", -20, 1.0, 3.0, -2.0, 0.0, 41});
  rows.push_back({"signed zeros", 0, -0.0, -0.0, -0.0, -0.0, 3});
  rows.push_back({"cells beyond 64 bits", -3, 1e300, 1.0, 2.0, 3.0, 7});
  rows.push_back({"NaN scale", 0, nan, 1.0, 2.0, 3.0, 5});
  rows.push_back({"NaN time", -2, 0.1, 1.0, 2.0, nan, 5});
  rows.push_back({"infinite y", -2, 0.1, inf, 2.0, 3.0, 5});
  rows.push_back({"infinite scale", -2, -inf, 1.0, 2.0, 3.0, 5});
  rows.push_back({"infinite z and time", 3, 0.1, 1.0, -inf, inf, 3});
  return rows;
}

using RowNoise = void (*)(int64_t, double, double, double, double, std::span<double>);

void expect_rows_equal_single_samples(RowNoise row_noise) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    // Guards beside the row show writes past its end.
    std::vector<double> values(row.length + 2, 42.0);
    row_noise(row.x_first, row.scale, row.y, row.z, row.w,
              std::span<double>(values).subspan(1, row.length));
    EXPECT_EQ(values.front(), 42.0);
    EXPECT_EQ(values.back(), 42.0);
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < row.length; ++i) {
      const double x = double(row.x_first + int64_t(i)) * row.scale;
      const double expected = opensimplex_noise4(x, row.y, row.z, row.w);
      if (bits(values[i + 1]) != bits(expected) && mismatches++ < 3) {
        ADD_FAILURE() << "sample " << i << ": " << values[i + 1] << " instead of " << expected;
      }
    }
    EXPECT_EQ(mismatches, 0u);
  }
}

TEST(OpenSimplexNoise, RowGivesTheSingleSampleValuesBitForBit) {
  expect_rows_equal_single_samples(opensimplex_noise4_row);
}

TEST(OpenSimplexNoise, RowWithoutAvx2GivesTheSingleSampleValuesBitForBit) {
  expect_rows_equal_single_samples(opensimplex_noise4_row_baseline);
}

TEST(OpenSimplexNoise, EmptyRowWritesNothing) {
  double guard = 42.0;
  opensimplex_noise4_row(0, 0.1, 0.0, 0.0, 0.0, std::span<double>(&guard, 0));
  EXPECT_EQ(guard, 42.0);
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
