/*
 * Checks float and integer bounding boxes: how they are built from corners, points and meshes, and
 * how they combine by union and intersection. An empty input gives no box, while a flat box is a
 * valid result. Expected boxes are written out as plain min and max corners and compared exactly.
 */
#include "mesh/bounding_box.h"

#include "mesh/primitive.h"
#include "support/shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace morvex::mesh {
namespace {

using V = glm::vec3;
using I = glm::ivec3;

// The largest finite float, from which a point scan starts its minimum; the negative of it starts
// the maximum.
constexpr float big = 3.4028235e38f;
const float nan = std::nanf("");

// Takes the corners as they are, without sorting, so that a test can also expect an inverted box.
BoundingBoxF box(V min, V max) {
  return BoundingBoxF{min, max};
}

// Each axis is sorted on its own, so neither argument has to be the lower corner.
TEST(BoundingBox, NewBoxSortsTheCorners) {
  EXPECT_EQ(BoundingBoxF::new_box(V(1, -2, 3), V(-1, 2, 0)), box(V(-1, -2, 0), V(1, 2, 3)));
  EXPECT_EQ(BoundingBoxI::new_box(I(5, 0, -7), I(-5, 1, 7)),
            (BoundingBoxI{I(-5, 0, -7), I(5, 1, 7)}));
}

TEST(BoundingBox, PointScan) {
  struct Case {
    const char* name;
    std::vector<V> points;
    BoundingBoxF expected;
  };
  // On an axis of NaN nothing replaces the start values, so the minimum stays above the maximum.
  // There is still a box, because the list of points was not empty.
  const Case cases[] = {
      {"one point", {{1, 2, 3}}, box(V(1, 2, 3), V(1, 2, 3))},
      {"several", {{0, 5, -1}, {2, -3, 4}, {1, 1, 1}}, box(V(0, -3, -1), V(2, 5, 4))},
      // A NaN coordinate is ignored on its axis only.
      {"nan ignored", {{1, nan, 0}, {2, 5, 0}}, box(V(1, 5, 0), V(2, 5, 0))},
      // An axis that saw no number keeps the start values.
      {"axis of nan", {{1, nan, 0}, {2, nan, 0}}, box(V(1, big, 0), V(2, -big, 0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto scanned = BoundingBoxF::from_points(c.points);
    ASSERT_TRUE(scanned.has_value());
    EXPECT_EQ(*scanned, c.expected);
  }
  EXPECT_FALSE(BoundingBoxF::from_points({}).has_value());

  const std::vector<I> voxels = {{3, -1, 0}, {-2, 4, 0}};
  EXPECT_EQ(BoundingBoxI::from_points(voxels), (BoundingBoxI{I(-2, -1, 0), I(3, 4, 0)}));
  EXPECT_FALSE(BoundingBoxI::from_points({}).has_value());
}

TEST(BoundingBox, InflationSwapsBoundsInsteadOfEmptying) {
  const BoundingBoxF unit = box(V(0), V(1));
  // Growing by -1 turns x from [0, 1] into [1, 0], which is swapped back to [0, 1]; growing by -2
  // gives [2, -1], which becomes [-1, 2] and is larger than the start.
  EXPECT_EQ(unit.inflated(V(-1, 0, 0)), box(V(0), V(1)));
  EXPECT_EQ(unit.inflated(V(-2, 0, 0)), box(V(-1, 0, 0), V(2, 1, 1)));
  EXPECT_EQ(unit.inflated(V(1, 2, 3)), box(V(-1, -2, -3), V(2, 3, 4)));
}

TEST(BoundingBox, DerivedValues) {
  const BoundingBoxF b = box(V(-1, 0, 2), V(3, 2, 2));
  EXPECT_EQ(b.center(), V(1, 1, 2));
  EXPECT_EQ(b.dimensions(), V(4, 2, 0));
  EXPECT_FLOAT_EQ(diagonal_length(b), std::sqrt(20.0f));
  // Integer dimensions are max minus min, not a count of voxels: -2 to 3 gives 5, and equal bounds
  // give 0.
  EXPECT_EQ((BoundingBoxI{I(-2, 0, 1), I(3, 4, 1)}).dimensions(), I(5, 4, 0));
}

TEST(BoundingBox, OfAMesh) {
  const Mesh cube = create_mesh_box(V(1, 2, 3), glm::mat3(1.0f), V(2, 4, 6));
  EXPECT_EQ(bounding_box(cube), box(V(0, 0, 0), V(2, 4, 6)));
}

TEST(BoundingBox, UnionOfBoxes) {
  EXPECT_FALSE(bounding_box_union(std::span<const BoundingBoxF>()).has_value());
  const std::vector<BoundingBoxF> boxes = {box(V(0), V(1)),
                                           box(V(-1, 0.5f, 0.5f), V(0.5f, 3, 0.7f))};
  EXPECT_EQ(bounding_box_union(boxes), box(V(-1, 0, 0), V(1, 3, 1)));
  const std::vector<BoundingBoxF> one = {box(V(2), V(3))};
  EXPECT_EQ(bounding_box_union(one), box(V(2), V(3)));
}

TEST(BoundingBox, UnionOfMeshes) {
  EXPECT_FALSE(bounding_box_union(std::span<const SharedMesh>()).has_value());
  const std::vector<SharedMesh> meshes = {share(shapes::closed_box()),
                                          share(shapes::two_separate_triangles())};
  EXPECT_EQ(bounding_box_union(meshes), box(V(0), V(6, 1, 1)));
  const Mesh tube = shapes::open_tube(4, 2);
  const Mesh triangle = shapes::one_triangle();
  const std::vector<const Mesh*> pointers = {&tube, &triangle};
  EXPECT_EQ(bounding_box_union(pointers), box(V(-1, -1, 0), V(1, 1, 2)));
}

TEST(BoundingBox, UnionOfTwoVoxelBoxes) {
  const BoundingBoxI a{I(0), I(4)};
  const BoundingBoxI b{I(-3, 2, 1), I(1, 9, 2)};
  // A missing box is neutral in the union, and two missing ones give none.
  EXPECT_FALSE(bounding_box_union(std::nullopt, std::nullopt).has_value());
  EXPECT_EQ(bounding_box_union(a, std::nullopt), a);
  EXPECT_EQ(bounding_box_union(std::nullopt, b), b);
  EXPECT_EQ(bounding_box_union(a, b), (BoundingBoxI{I(-3, 0, 0), I(4, 9, 4)}));
  // The integer scan starts from the 32-bit extremes.
  constexpr int32_t lowest = std::numeric_limits<int32_t>::min();
  constexpr int32_t highest = std::numeric_limits<int32_t>::max();
  const BoundingBoxI extremes{I(lowest), I(highest)};
  // This box covers the whole 32-bit range, so joining it with a has to give it back unchanged.
  EXPECT_EQ(bounding_box_union(extremes, a), extremes);
}

TEST(BoundingBox, Intersection) {
  struct Case {
    const char* name;
    std::vector<BoundingBoxF> boxes;
    std::optional<BoundingBoxF> expected;
  };
  // On each axis the result runs from the largest minimum to the smallest maximum, and it exists
  // while no minimum exceeds its maximum. In the overlap case x goes from max(0, 1) to min(2, 3),
  // so 1 to 2; for the boxes apart it would go from 1.5 to 1, so there is none.
  const Case cases[] = {
      {"none", {}, std::nullopt},
      {"one", {box(V(0), V(1))}, box(V(0), V(1))},
      {"overlap", {box(V(0), V(2)), box(V(1, -1, 1), V(3, 1, 5))}, box(V(1, 0, 1), V(2, 1, 2))},
      // Touching boxes give a flat box, not none.
      {"touching", {box(V(0), V(1)), box(V(1, 0, 0), V(2, 1, 1))}, box(V(1, 0, 0), V(1, 1, 1))},
      {"apart", {box(V(0), V(1)), box(V(1.5f, 0, 0), V(2, 1, 1))}, std::nullopt},
      // A later box that covers everything does not bring it back.
      {"emptied early", {box(V(0), V(1)), box(V(2), V(3)), box(V(-10), V(10))}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bounding_box_intersection(c.boxes), c.expected);
  }
  const std::vector<BoundingBoxI> voxels = {{I(0), I(4)}, {I(4, 1, -2), I(9, 3, 2)}};
  EXPECT_EQ(bounding_box_intersection(voxels), (BoundingBoxI{I(4, 1, 0), I(4, 3, 2)}));
  // Boxes with adjacent integer bounds still miss each other: the largest minimum is 5 and the
  // smallest maximum 4.
  const std::vector<BoundingBoxI> apart = {{I(0), I(4)}, {I(5), I(9)}};
  EXPECT_FALSE(bounding_box_intersection(apart).has_value());
  EXPECT_FALSE(bounding_box_intersection(std::span<const BoundingBoxI>()).has_value());
}

}  // namespace
}  // namespace morvex::mesh
