/*
 * Builds a rotation matrix from three angles in degrees, taking the sine and cosine of each and
 * writing out the product of the three axis rotations entry by entry.
 */
#include "interpreter_funcs/rotation.h"

#include <cmath>
#include <numbers>

namespace morvex::interpreter_funcs {

namespace {

// 0.017453292f, the float nearest to pi / 180.
constexpr float radians_per_degree = static_cast<float>(std::numbers::pi / 180.0);

struct SinCos {
  float sin;
  float cos;
};

SinCos sin_cos_degrees(float degrees) {
  const float radians = degrees * radians_per_degree;
  // The casts to double select the double versions of sin and cos; the results are then rounded to
  // float.
  return SinCos{.sin = static_cast<float>(std::sin(static_cast<double>(radians))),
                .cos = static_cast<float>(std::cos(static_cast<double>(radians)))};
}

}  // namespace

glm::mat3 rotation_from_degrees(glm::vec3 angles_degrees) {
  const auto [sx, cx] = sin_cos_degrees(angles_degrees.x);
  const auto [sy, cy] = sin_cos_degrees(angles_degrees.y);
  const auto [sz, cz] = sin_cos_degrees(angles_degrees.z);
  // glm is column-major: r[column][row]. Products are evaluated left to right.
  glm::mat3 r;
  // With z = 90 and the others 0, column 0 is about (0, 1, 0): X turns to Y.
  r[0][0] = cy * cz;
  r[1][0] = sx * sy * cz - cx * sz;
  r[2][0] = cx * sy * cz + sx * sz;
  r[0][1] = cy * sz;
  r[1][1] = sx * sy * sz + cx * cz;
  r[2][1] = cx * sy * sz - sx * cz;
  r[0][2] = -sy;
  r[1][2] = sx * cy;
  r[2][2] = cx * cy;
  return r;
}

}  // namespace morvex::interpreter_funcs
