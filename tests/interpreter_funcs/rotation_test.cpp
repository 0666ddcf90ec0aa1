#include "interpreter_funcs/rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvex::interpreter_funcs {
namespace {

// R * v, with glm's column-major storage spelled out.
glm::vec3 rotate(const glm::mat3& r, glm::vec3 v) {
  return r * v;
}

void expect_near(glm::vec3 actual, glm::vec3 expected, float tolerance = 1e-6f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(Rotation, ZeroAnglesGiveTheIdentity) {
  EXPECT_EQ(rotation_from_degrees({0, 0, 0}), glm::mat3(1.0f));
}

TEST(Rotation, NinetyDegreesAboutXTurnsYIntoZ) {
  const glm::mat3 r = rotation_from_degrees({90, 0, 0});
  expect_near(rotate(r, {0, 1, 0}), {0, 0, 1});
  expect_near(rotate(r, {0, 0, 1}), {0, -1, 0});
  expect_near(rotate(r, {1, 0, 0}), {1, 0, 0});
}

TEST(Rotation, XIsAppliedBeforeZ) {
  // Rz * Rx: the first axis only feels Z and goes to +Y; the second goes to +Z via X.
  const glm::mat3 r = rotation_from_degrees({90, 0, 90});
  expect_near(rotate(r, {1, 0, 0}), {0, 1, 0});
  expect_near(rotate(r, {0, 1, 0}), {0, 0, 1});
  expect_near(rotate(r, {0, 0, 1}), {1, 0, 0});
}

TEST(Rotation, YTurnsZIntoX) {
  const glm::mat3 r = rotation_from_degrees({0, 90, 0});
  expect_near(rotate(r, {0, 0, 1}), {1, 0, 0});
  expect_near(rotate(r, {1, 0, 0}), {0, 0, -1});
}

TEST(Rotation, RightAngleCosineIsTheSinglePrecisionOne) {
  // cos of the float nearest to pi / 2, not 0.
  const glm::mat3 r = rotation_from_degrees({0, 0, 90});
  EXPECT_EQ(r[0][0], -4.37113883e-08f);
  EXPECT_EQ(r[0][1], 1.0f);
}

TEST(Rotation, AnglesAreConvertedInSinglePrecision) {
  // 3 degrees times the float 0.017453292 has the sine 0.0523359589; converting in double
  // would give 0.0523359552.
  const glm::mat3 r = rotation_from_degrees({3, 0, 0});
  EXPECT_EQ(r[1][2], 0.0523359589f);   // row 3, column 2: sx * cy with cy = 1
  EXPECT_EQ(r[2][1], -0.0523359589f);  // row 2, column 3: cx * sy * sz - sx * cz
}

TEST(Rotation, EntriesFollowTheStatedProducts) {
  const float x = 30 * 0.017453292f, y = -50 * 0.017453292f, z = 110 * 0.017453292f;
  const float sx = float(std::sin(double(x))), cx = float(std::cos(double(x)));
  const float sy = float(std::sin(double(y))), cy = float(std::cos(double(y)));
  const float sz = float(std::sin(double(z))), cz = float(std::cos(double(z)));
  const glm::mat3 r = rotation_from_degrees({30, -50, 110});
  // r[column][row]
  EXPECT_EQ(r[0][0], cy * cz);
  EXPECT_EQ(r[1][0], sx * sy * cz - cx * sz);
  EXPECT_EQ(r[2][0], cx * sy * cz + sx * sz);
  EXPECT_EQ(r[0][1], cy * sz);
  EXPECT_EQ(r[1][1], sx * sy * sz + cx * cz);
  EXPECT_EQ(r[2][1], cx * sy * sz - sx * cz);
  EXPECT_EQ(r[0][2], -sy);
  EXPECT_EQ(r[1][2], sx * cy);
  EXPECT_EQ(r[2][2], cx * cy);
}

TEST(Rotation, NonFiniteAnglesGiveNaNNotAStop) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float angle : {inf, -inf, nan}) {
    const glm::mat3 r = rotation_from_degrees({angle, 0, 0});
    EXPECT_TRUE(std::isnan(r[1][1]));
    EXPECT_EQ(r[0][0], 1.0f);  // the X axis does not depend on the X angle
  }
  // Huge finite angles still give a rotation.
  const glm::mat3 r = rotation_from_degrees({3e38f, -3e38f, 1e30f});
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(glm::length(r[c]), 1.0f, 1e-6f);
}

}  // namespace
}  // namespace morvex::interpreter_funcs
