/*
 * Checks, by exact float comparison, the translation that centres a bounding box on the origin,
 * puts its bottom on z = 0, or does both.
 */
#include "interpreter_funcs/placement.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace morvex::interpreter_funcs {
namespace {

using mesh::BoundingBoxF;

TEST(OriginSnapTranslation, ByFlags) {
  const BoundingBoxF box{.min = {1, 2, 3}, .max = {3, 6, 7}};
  struct Case {
    std::string name;
    bool move_to_origin;
    bool snap_to_ground;
    std::optional<glm::vec3> expected;
  };
  // The centre is (2, 4, 5) and the half height is 2, so with both flags z is -5 + 2 = -3, which
  // leaves the bottom at 0.
  const Case cases[] = {
      {"origin", true, false, glm::vec3(-2, -4, -5)},
      {"ground", false, true, glm::vec3(0, 0, -3)},
      {"both", true, true, glm::vec3(-2, -4, -3)},
      {"neither", false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(origin_snap_translation(box, c.move_to_origin, c.snap_to_ground), c.expected);
  }
}

TEST(OriginSnapTranslation, GroundTermIsHalfExtentMinusHalfSum) {
  // 0.5 * d.z - 0.5 * s.z in single precision, which can differ from -min.z in the last bit.
  const BoundingBoxF box{.min = {0, 0, 0.1f}, .max = {0, 0, 1e7f}};
  // Floats near 1e7 are 1 apart, so s and d both round to 1e7 and the expected z is 0, not -0.1.
  const float s = 0.1f + 1e7f;
  const float d = 1e7f - 0.1f;
  const std::optional<glm::vec3> t = origin_snap_translation(box, false, true);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->z, 0.5f * d - 0.5f * s);
  EXPECT_EQ(t->x, 0.0f);
  EXPECT_EQ(t->y, 0.0f);
}

}  // namespace
}  // namespace morvex::interpreter_funcs
