#include "mesh/voxel_cloud.h"

#include "mesh/opensimplex_noise.h"
#include "support/shapes.h"
#include "support/stop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace morvex::mesh {
namespace {

using V = glm::vec3;
using IV = glm::ivec3;
using UV = glm::uvec3;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr int32_t i32_max = std::numeric_limits<int32_t>::max();
constexpr int32_t i32_min = std::numeric_limits<int32_t>::min();
constexpr uint32_t u32_max = std::numeric_limits<uint32_t>::max();

const ValueRange zero_range = ValueRange::closed(0.0f, 0.0f);

ScalarField block(IV start, UV dimensions, V voxel = V(1.0f)) {
  Result<ScalarField, VoxelGridError> made = ScalarField::new_block(start, dimensions, voxel);
  EXPECT_TRUE(made.has_value());
  return std::move(*made);
}

// Sets the absolute voxels to `value`.
void set(ScalarField& field, std::initializer_list<IV> voxels, float value = 0.0f) {
  for (IV voxel : voxels) {
    const auto index =
        ScalarField::absolute_voxel_to_index(voxel, field.block_start(), field.block_dimensions());
    ASSERT_TRUE(index.has_value());
    field.set_voxel(*index, value);
  }
}

std::optional<float> at(const ScalarField& field, IV voxel) {
  const auto index =
      ScalarField::absolute_voxel_to_index(voxel, field.block_start(), field.block_dimensions());
  if (!index)
    return std::nullopt;
  return field.voxel(*index);
}

uint32_t count_volume(const ScalarField& field, const ValueRange& range) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < field.voxel_count(); ++i)
    count += field.is_volume(i, range);
  return count;
}

bool is_empty_field(const ScalarField& field) {
  return field.voxel_count() == 0 && field.block_start() == IV(0) &&
         field.block_dimensions() == UV(0);
}

// --- Grid creation ---

TEST(ScalarFieldNew, CoversTheBoxFromFloorToCeiling) {
  struct Case {
    const char* name;
    BoundingBoxF box;
    V voxel;
    IV start;
    UV dimensions;
  };
  const Case cases[] = {
      {"unit box", {V(0), V(1)}, V(1), IV(0), UV(2)},
      {"centred box", {V(-0.5f), V(0.5f)}, V(1), IV(-1), UV(3)},
      {"flat box", {V(0, 0, 2), V(3, 1, 2)}, V(1), IV(0, 0, 2), UV(4, 2, 1)},
      {"anisotropic", {V(0), V(1)}, V(0.5f, 1, 0.25f), IV(0), UV(3, 2, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<ScalarField, VoxelGridError> field = ScalarField::new_field(c.box, c.voxel);
    ASSERT_TRUE(field.has_value());
    EXPECT_EQ(field->block_start(), c.start);
    EXPECT_EQ(field->block_dimensions(), c.dimensions);
    EXPECT_EQ(field->voxel_dimensions(), c.voxel);
    EXPECT_EQ(field->voxel_count(), c.dimensions.x * c.dimensions.y * c.dimensions.z);
    EXPECT_EQ(count_volume(*field, {RangeBound::unbounded(), RangeBound::unbounded()}), 0u);
  }
}

TEST(ScalarFieldNew, RefusesGridsBeyondTheLimits) {
  struct Case {
    const char* name;
    BoundingBoxF box;
    V voxel;
    VoxelGridError error;
  };
  const Case cases[] = {
      // 2001^3 voxels: more than the signed 32-bit range.
      {"2001 per axis", {V(0), V(2000)}, V(1), VoxelGridError::TooManyVoxels},
      // 65536 x 65536 x 1 = 2^32, which a 32-bit product would wrap to 0.
      {"wraps u32 to zero", {V(0), V(65535, 65535, 0)}, V(1), VoxelGridError::TooManyVoxels},
      // 10 units at the smallest voxel size the operations offer.
      {"2001 per axis at 0.005", {V(0), V(10)}, V(0.005f), VoxelGridError::TooManyVoxels},
      {"coordinate beyond int32",
       {V(0), V(1e10f, 0, 0)},
       V(1),
       VoxelGridError::CoordinatesOutOfRange},
      {"largest float",
       {V(-3.4028235e38f), V(3.4028235e38f)},
       V(1),
       VoxelGridError::CoordinatesOutOfRange},
      {"infinite", {V(0), V(INFINITY, 0, 0)}, V(1), VoxelGridError::CoordinatesOutOfRange},
      {"NaN", {V(nan, 0, 0), V(1)}, V(1), VoxelGridError::CoordinatesOutOfRange},
      // The one-past-the-end corner 2^31 does not fit int32.
      {"end at int32 max",
       {V(0), V(2147483647.0f, 0, 0)},
       V(1),
       VoxelGridError::CoordinatesOutOfRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<ScalarField, VoxelGridError> field = ScalarField::new_field(c.box, c.voxel);
    ASSERT_FALSE(field.has_value());
    EXPECT_EQ(field.error(), c.error);
  }
}

TEST(ScalarFieldNew, BlockLimits) {
  // The last voxel may sit at int32 max - 1: the block's one-past-the-end corner is int32 max.
  EXPECT_TRUE(ScalarField::new_block(IV(i32_max - 1, 0, 0), UV(1), V(1)).has_value());
  EXPECT_EQ(ScalarField::new_block(IV(i32_max - 1, 0, 0), UV(2, 1, 1), V(1)).error(),
            VoxelGridError::CoordinatesOutOfRange);
  EXPECT_EQ(ScalarField::new_block(IV(i32_max), UV(1), V(1)).error(),
            VoxelGridError::CoordinatesOutOfRange);
  // 46341^2 = 2147488281 voxels: just over the limit.
  EXPECT_EQ(ScalarField::new_block(IV(0), UV(46341, 46341, 1), V(1)).error(),
            VoxelGridError::TooManyVoxels);
  // (2^32 - 1)^3 overflows even 64 bits; the count saturates instead of wrapping.
  EXPECT_EQ(ScalarField::new_block(IV(i32_min), UV(u32_max), V(1)).error(),
            VoxelGridError::TooManyVoxels);
  // A zero dimension holds no voxel, whatever the others say.
  const Result<ScalarField, VoxelGridError> flat =
      ScalarField::new_block(IV(0), UV(0, u32_max / 2, u32_max / 2), V(1));
  ASSERT_TRUE(flat.has_value());
  EXPECT_EQ(flat->voxel_count(), 0u);
}

TEST(ScalarFieldNew, ErrorTexts) {
  EXPECT_EQ(to_string(VoxelGridError::TooManyVoxels),
            "The voxel grid would hold more than 2147483647 voxels");
  EXPECT_EQ(to_string(VoxelGridError::CoordinatesOutOfRange),
            "The voxel grid reaches beyond the voxel coordinate range");
}

TEST(ScalarFieldNew, StopsOnBadVoxelDimensionsWithEachOperationsMessage) {
  const BoundingBoxF box{V(0), V(1)};
  const Mesh triangle = shapes::one_triangle();
  for (V voxel : {V(0, 1, 1), V(1, -1, 1), V(1, 1, nan)}) {
    MV_EXPECT_STOP((void)ScalarField::new_field(box, voxel),
                   "One or more voxel dimensions are 0.0");
    MV_EXPECT_STOP((void)ScalarField::from_mesh(triangle, voxel, 0.0f, 0),
                   "One or more voxel dimensions are 0.0.");
    MV_EXPECT_STOP((void)ScalarField::estimate_voxel_count(box, voxel),
                   "Voxel dimensions can't be below or equal to zero");
    MV_EXPECT_STOP((void)ScalarField::new_block(IV(0), UV(1), voxel),
                   "Voxel dimensions can't be below or equal to zero");
  }
}

TEST(ScalarFieldNew, EndBeforeStartStops) {
  // Only a box that was not made through BoundingBox::new_box can be inverted.
  const BoundingBoxF inverted{V(3, 0, 0), V(1, 0, 0)};
  MV_EXPECT_STOP((void)ScalarField::new_field(inverted, V(1)), "Expected -2 to fit in u32");
}

// --- Estimate ---

TEST(ScalarFieldEstimate, CountsRoundedVoxelsAndSaturates) {
  struct Case {
    const char* name;
    BoundingBoxF box;
    V voxel;
    uint32_t count;
  };
  const auto nan_axis = BoundingBoxF::from_points(std::vector<V>{V(0, nan, 0), V(1, nan, 1)});
  ASSERT_TRUE(nan_axis.has_value());
  const Case cases[] = {
      {"unit box at 0.5", {V(0), V(1)}, V(0.5f), 27},
      // Rounding, not floor and ceiling: 0.4 .. 1.4 at 1 covers voxels 0 and 1 only.
      {"rounded ends", {V(0.4f), V(1.4f)}, V(1), 8},
      {"halves away from zero", {V(-0.5f), V(0.5f)}, V(1), 27},
      {"100x100x100 box at 1", {V(-50), V(50)}, V(1), 101 * 101 * 101},
      {"just fits u32", {V(0), V(65535, 65534, 0)}, V(1), 65536u * 65535u},
      {"2^32 saturates, not 0", {V(0), V(65535, 65535, 0)}, V(1), u32_max},
      {"far beyond", {V(0), V(10)}, V(1e-4f), u32_max},
      {"largest floats", {V(-3.4028235e38f), V(3.4028235e38f)}, V(1), u32_max},
      {"axis without numbers", *nan_axis, V(1), u32_max},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScalarField::estimate_voxel_count(c.box, c.voxel), c.count);
  }
}

// --- Voxelization ---

TEST(ScalarFieldFromMesh, MarksEverySampledVoxel) {
  // The triangle (0,0,0), (1,0,0), (0,1,0) at voxel size 1: D = 2, and the sample
  // (0.5, 0.5, 0) rounds to voxel (1, 1, 0), so all four voxels are marked.
  const Mesh triangle = shapes::one_triangle();
  const Result<ScalarField, VoxelGridError> field = ScalarField::from_mesh(triangle, V(1), 0.0f, 0);
  ASSERT_TRUE(field.has_value());
  EXPECT_EQ(field->block_start(), IV(0));
  EXPECT_EQ(field->block_dimensions(), UV(2, 2, 1));
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(field->voxel(i), 0.0f) << i;
}

TEST(ScalarFieldFromMesh, GrowthWidensTheGridAndKeepsTheSurface) {
  const Mesh triangle = shapes::one_triangle();
  const Result<ScalarField, VoxelGridError> field = ScalarField::from_mesh(triangle, V(1), 7.5f, 2);
  ASSERT_TRUE(field.has_value());
  EXPECT_EQ(field->block_start(), IV(-2));
  EXPECT_EQ(field->block_dimensions(), UV(6, 6, 5));
  EXPECT_EQ(count_volume(*field, ValueRange::closed(7.5f, 7.5f)), 4u);
  EXPECT_EQ(at(*field, IV(1, 1, 0)), 7.5f);
  EXPECT_EQ(at(*field, IV(-2, -2, -2)), std::nullopt);
}

TEST(ScalarFieldFromMesh, SamplesLongEdgesWithoutGaps) {
  // A long thin triangle along X at voxel size 0.1: every voxel of the segment is hit.
  const Mesh sliver = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      std::vector<VertexTriple>{{0, 1, 2}}, {V(0, 0, 0), V(10, 0, 0), V(0, 0.05f, 0)},
      NormalStrategy::Flat);
  const Result<ScalarField, VoxelGridError> field =
      ScalarField::from_mesh(sliver, V(0.1f), 0.0f, 0);
  ASSERT_TRUE(field.has_value());
  for (int x = 0; x <= 100; ++x)
    EXPECT_EQ(at(*field, IV(x, 0, 0)), 0.0f) << x;
}

TEST(ScalarFieldFromMesh, FaceWithNaNCornerSamplesNothing) {
  // A NaN vertex gives NaN samples, which belong to no voxel; the other face is voxelized.
  //   2        5 = (NaN, 0, 0)
  //   |`.
  //   0--1     3--4
  const Mesh mesh = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      std::vector<VertexTriple>{{0, 1, 2}, {3, 4, 5}},
      {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), V(0, 0, 1), V(1, 0, 1), V(nan, 0, 0)},
      NormalStrategy::Flat);
  const Result<ScalarField, VoxelGridError> field = ScalarField::from_mesh(mesh, V(1), 0.0f, 0);
  ASSERT_TRUE(field.has_value());
  EXPECT_EQ(count_volume(*field, zero_range), 4u);
}

TEST(ScalarFieldFromMesh, SamplesRoundingPastTheBoxGoToTheBorderVoxel) {
  // Far from the origin an interpolated sample can land a hair outside the mesh box
  // (999999.94 for a box starting at 1e6) and round to the voxel before the grid.
  const Mesh box = shapes::closed_box();
  std::vector<V> moved;
  for (V p : box.vertices()) moved.push_back(p + V(1e6f, 0, 0));
  const Mesh far = Mesh::from_triangle_faces_with_vertices_and_normals(box.faces(), moved,
                                                                       box.normals());
  const Result<ScalarField, VoxelGridError> field =
      ScalarField::from_mesh(far, V(0.05f), 0.0f, 0);
  ASSERT_TRUE(field.has_value());
  EXPECT_GT(count_volume(*field, zero_range), 0u);
}

TEST(ScalarFieldFromMesh, RefusesAGridItCannotHold) {
  const Mesh wide = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      std::vector<VertexTriple>{{0, 1, 2}}, {V(0, 0, 0), V(10, 0, 0), V(0, 10, 10)},
      NormalStrategy::Flat);
  const Result<ScalarField, VoxelGridError> field =
      ScalarField::from_mesh(wide, V(0.005f), 0.0f, 1);
  ASSERT_FALSE(field.has_value());
  EXPECT_EQ(field.error(), VoxelGridError::TooManyVoxels);
}

// --- Distance field ---

TEST(ScalarFieldDistance, SingleVoxelInThreeCubed) {
  ScalarField field = block(IV(0), UV(3));
  set(field, {IV(1, 1, 1)});
  field.compute_distance_field(zero_range);
  for (int z = 0; z < 3; ++z)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) {
        const int steps = std::abs(x - 1) + std::abs(y - 1) + std::abs(z - 1);
        const std::optional<float> value = at(field, IV(x, y, z));
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, float(steps)) << x << y << z;
      }
  // The surface itself holds negative zero.
  EXPECT_TRUE(std::signbit(*at(field, IV(1, 1, 1))));
}

TEST(ScalarFieldDistance, ClosedShellInFiveCubed) {
  // The 26 voxels around the centre of a 5x5x5 grid enclose it.
  ScalarField field = block(IV(-2), UV(5));
  for (int z = -1; z <= 1; ++z)
    for (int y = -1; y <= 1; ++y)
      for (int x = -1; x <= 1; ++x)
        if (x != 0 || y != 0 || z != 0)
          set(field, {IV(x, y, z)});
  field.compute_distance_field(zero_range);
  EXPECT_EQ(at(field, IV(0)), -1.0f);
  EXPECT_TRUE(std::signbit(*at(field, IV(1, 1, 1))));
  EXPECT_EQ(*at(field, IV(1, 1, 1)), 0.0f);
  // Outermost layer: 1 at the face centres, up to 3 at the corners.
  EXPECT_EQ(at(field, IV(2, 0, 0)), 1.0f);
  EXPECT_EQ(at(field, IV(0, -2, 0)), 1.0f);
  EXPECT_EQ(at(field, IV(2, 2, 0)), 2.0f);
  EXPECT_EQ(at(field, IV(2, 2, 2)), 3.0f);
  EXPECT_EQ(at(field, IV(-2, -2, -2)), 3.0f);
  for (uint32_t i = 0; i < field.voxel_count(); ++i)
    ASSERT_TRUE(field.voxel(i).has_value());
}

TEST(ScalarFieldDistance, InsideDistancesGrowAwayFromTheShell) {
  // A hollow 7x7x7 shell in a 9x9x9 grid: inside the steps count down from the shell.
  ScalarField field = block(IV(0), UV(9));
  for (int z = 1; z <= 7; ++z)
    for (int y = 1; y <= 7; ++y)
      for (int x = 1; x <= 7; ++x)
        if (x == 1 || x == 7 || y == 1 || y == 7 || z == 1 || z == 7)
          set(field, {IV(x, y, z)});
  field.compute_distance_field(zero_range);
  EXPECT_EQ(at(field, IV(4, 4, 4)), -3.0f);
  EXPECT_EQ(at(field, IV(2, 4, 4)), -1.0f);
  EXPECT_EQ(at(field, IV(2, 2, 2)), -1.0f);
  EXPECT_EQ(at(field, IV(0, 4, 4)), 1.0f);
  EXPECT_EQ(at(field, IV(0, 0, 0)), 3.0f);
}

TEST(ScalarFieldDistance, VolumeIsChosenByTheRange) {
  // Values: 5 everywhere, the centre of a 1x1x5 row 2. The range [1, 3] picks the centre.
  ScalarField field = block(IV(0), UV(5, 1, 1));
  for (uint32_t i = 0; i < 5; ++i)
    field.set_voxel(i, 5.0f);
  field.set_voxel(2, 2.0f);
  field.compute_distance_field(ValueRange::closed(1.0f, 3.0f));
  const std::vector<float> expected = {2, 1, -0.0f, 1, 2};
  for (uint32_t i = 0; i < 5; ++i)
    EXPECT_EQ(field.voxel(i), expected[i]) << i;
}

TEST(ScalarFieldDistance, FieldWithoutVolumeIsUnchanged) {
  ScalarField field = block(IV(0), UV(3));
  field.set_voxel(4, 7.0f);
  const ScalarField before = field;
  field.compute_distance_field(zero_range);
  EXPECT_EQ(field, before);
  ScalarField empty = block(IV(0), UV(0));
  empty.compute_distance_field(zero_range);
  EXPECT_TRUE(is_empty_field(empty));
}

// --- Booleans ---

// Two 3x3x3 fields of surface voxels (value 0): a at start 0 with volume in x 0..1, and b
// with volume in x `b_from`..`b_to` of its own grid starting at `b_start`.
struct TwoFields {
  ScalarField a;
  ScalarField b;
};

TwoFields two_fields(int b_start, int b_from, int b_to) {
  TwoFields f{block(IV(0), UV(3)), block(IV(b_start, 0, 0), UV(3))};
  for (int x = 0; x <= 1; ++x)
    set(f.a, {IV(x, 1, 1)});
  for (int x = b_from; x <= b_to; ++x)
    set(f.b, {IV(x, 1, 1)});
  return f;
}

TEST(ScalarFieldBoolean, IntersectionOfDisjointOrTouchingVolumesIsEmpty) {
  // b's volume at x 3..4: a's volume box ends at 2, b's starts at 3.
  TwoFields disjoint = two_fields(2, 3, 4);
  disjoint.a.boolean_intersection(zero_range, disjoint.b, zero_range);
  EXPECT_TRUE(is_empty_field(disjoint.a));
  // b's volume at x 2: the volume boxes touch at x = 2 (a's box is one past its last voxel).
  TwoFields touching = two_fields(2, 2, 2);
  touching.a.boolean_intersection(zero_range, touching.b, zero_range);
  EXPECT_TRUE(is_empty_field(touching.a));
  // b without volume.
  TwoFields none = two_fields(0, 5, 4);
  none.a.boolean_intersection(zero_range, none.b, zero_range);
  EXPECT_TRUE(is_empty_field(none.a));
}

TEST(ScalarFieldBoolean, IntersectionKeepsTheOverlap) {
  TwoFields f = two_fields(1, 1, 2);  // b's volume at x 1..2
  f.a.set_voxel(0, 0.0f);             // a stray volume voxel at (0, 0, 0)
  f.a.boolean_intersection(zero_range, f.b, zero_range);
  EXPECT_EQ(f.a.block_start(), IV(1, 1, 1));
  EXPECT_EQ(f.a.block_dimensions(), UV(1, 1, 1));
  EXPECT_EQ(f.a.voxel(0), 0.0f);
}

TEST(ScalarFieldBoolean, DifferenceWithCoveringVolumeIsEmpty) {
  TwoFields f = two_fields(-1, -1, 1);  // b's volume at x -1..1 covers a's 0..1
  f.a.boolean_difference(zero_range, f.b, zero_range);
  EXPECT_TRUE(is_empty_field(f.a));
}

TEST(ScalarFieldBoolean, DifferenceRemovesTheOverlapAndShrinks) {
  TwoFields f = two_fields(1, 1, 1);  // b's volume at x 1
  f.a.boolean_difference(zero_range, f.b, zero_range);
  EXPECT_EQ(f.a.block_start(), IV(0, 1, 1));
  EXPECT_EQ(f.a.block_dimensions(), UV(1, 1, 1));
  EXPECT_EQ(f.a.voxel(0), 0.0f);
}

TEST(ScalarFieldBoolean, UnionWithoutOtherVolumeLeavesTheFieldAsItWas) {
  TwoFields f = two_fields(0, 5, 4);
  const ScalarField before = f.a;
  ASSERT_TRUE(f.a.boolean_union(zero_range, f.b, zero_range).has_value());
  EXPECT_EQ(f.a, before);
}

TEST(ScalarFieldBoolean, UnionOfDisjointVolumesHoldsBoth) {
  TwoFields f = two_fields(10, 11, 12);  // b's volume at x 11..12
  ASSERT_TRUE(f.a.boolean_union(zero_range, f.b, zero_range).has_value());
  EXPECT_EQ(f.a.block_start(), IV(0, 1, 1));
  EXPECT_EQ(f.a.block_dimensions(), UV(13, 1, 1));
  EXPECT_EQ(count_volume(f.a, zero_range), 4u);
  for (int x : {0, 1, 11, 12})
    EXPECT_EQ(at(f.a, IV(x, 1, 1)), 0.0f) << x;
  EXPECT_EQ(at(f.a, IV(5, 1, 1)), std::nullopt);
}

TEST(ScalarFieldBoolean, UnionRemapsOtherValuesIntoOwnRange) {
  ScalarField a = block(IV(0), UV(2, 1, 1));
  ScalarField b = block(IV(0), UV(2, 1, 1));
  a.set_voxel(0, 1.0f);
  b.set_voxel(1, 15.0f);
  // 15 in [10, 20] maps to 0.5 in [0, 1].
  ASSERT_TRUE(a.boolean_union(ValueRange::closed(0, 1), b, ValueRange::closed(10, 20)).has_value());
  EXPECT_EQ(a.voxel(0), 1.0f);
  EXPECT_EQ(a.voxel(1), 0.5f);

  // An unbounded other range cannot be remapped: the fallback is own start, else own end.
  const ValueRange up_to_two{RangeBound::unbounded(), RangeBound::included(2.0f)};
  const ValueRange from_ten{RangeBound::excluded(10.0f), RangeBound::unbounded()};
  ScalarField c = block(IV(0), UV(2, 1, 1));
  c.set_voxel(0, 1.0f);
  ASSERT_TRUE(c.boolean_union(up_to_two, b, from_ten).has_value());
  EXPECT_EQ(c.voxel(1), 2.0f);
  ScalarField d = block(IV(0), UV(2, 1, 1));
  d.set_voxel(0, 1.0f);
  ASSERT_TRUE(
      d.boolean_union({RangeBound::unbounded(), RangeBound::unbounded()}, b, from_ten).has_value());
  // Own volume (every voxel with a value) keeps 1; the other voxel gets the fallback 0.
  EXPECT_EQ(d.voxel(0), 1.0f);
  EXPECT_EQ(d.voxel(1), 0.0f);
}

TEST(ScalarFieldBoolean, UnionRefusesAGridBeyondTheLimitAndKeepsTheField) {
  ScalarField a = block(IV(0), UV(1));
  ScalarField b = block(IV(3000), UV(1));
  a.set_voxel(0, 0.0f);
  b.set_voxel(0, 0.0f);
  const ScalarField before = a;
  const Result<Ok, VoxelGridError> united = a.boolean_union(zero_range, b, zero_range);
  ASSERT_FALSE(united.has_value());
  EXPECT_EQ(united.error(), VoxelGridError::TooManyVoxels);
  EXPECT_EQ(a, before);
}

TEST(ScalarFieldBoolean, CounterpartsFollowTheOtherVoxelSize) {
  // a at voxel size 1, b at 2: a's voxel x has its centre in b's voxel round(x / 2).
  ScalarField a = block(IV(0), UV(6, 1, 1));
  ScalarField b = block(IV(0), UV(3, 1, 1), V(2, 1, 1));
  for (uint32_t i = 0; i < 6; ++i)
    a.set_voxel(i, 0.0f);
  b.set_voxel(1, 0.0f);
  a.boolean_difference(zero_range, b, zero_range);
  // Removed: the x with round(x / 2) = 1 (halves away from zero), that is x = 1 and 2.
  EXPECT_EQ(a.block_start(), IV(0));
  EXPECT_EQ(a.block_dimensions(), UV(6, 1, 1));
  const std::vector<bool> kept = {true, false, false, true, true, true};
  for (uint32_t i = 0; i < 6; ++i)
    EXPECT_EQ(a.voxel(i).has_value(), kept[i]) << i;
}

// --- Interpolation ---

TEST(ScalarFieldInterpolate, MeanWhereBothHoldValues) {
  ScalarField a = block(IV(0), UV(3, 1, 1));
  ScalarField b = block(IV(1, 0, 0), UV(3, 1, 1));
  a.set_voxel(0, 1.0f);  // no counterpart: b starts at x = 1
  a.set_voxel(1, 2.0f);  // b's voxel 0 holds 6
  a.set_voxel(2, 4.0f);  // b's voxel 1 holds nothing
  b.set_voxel(0, 6.0f);
  ScalarField half = a;
  half.interpolate(b, 0.5f);
  EXPECT_EQ(half.voxel(0), std::nullopt);
  EXPECT_EQ(half.voxel(1), 4.0f);
  EXPECT_EQ(half.voxel(2), std::nullopt);
  ScalarField first = a;
  first.interpolate(b, 0.0f);
  EXPECT_EQ(first.voxel(1), 2.0f);
  ScalarField second = a;
  second.interpolate(b, 1.0f);
  EXPECT_EQ(second.voxel(1), 6.0f);
}

// --- Re-gridding ---

TEST(ScalarFieldResize, KeepsValuesAtTheirAbsolutePositions) {
  ScalarField field = block(IV(-1, 0, 2), UV(3, 2, 2));
  for (uint32_t i = 0; i < field.voxel_count(); ++i)
    field.set_voxel(i, float(i));
  const ScalarField before = field;
  ASSERT_TRUE(field.resize_to_voxel_space(IV(0, -1, 2), UV(4, 2, 3)).has_value());
  EXPECT_EQ(field.block_start(), IV(0, -1, 2));
  EXPECT_EQ(field.block_dimensions(), UV(4, 2, 3));
  for (int z = 2; z < 5; ++z)
    for (int y = -1; y < 1; ++y)
      for (int x = 0; x < 4; ++x) {
        const IV voxel(x, y, z);
        EXPECT_EQ(at(field, voxel), at(before, voxel)) << x << " " << y << " " << z;
      }
  // Back to the old block: the voxels that left the grid are gone.
  ASSERT_TRUE(field.resize_to_voxel_space(IV(-1, 0, 2), UV(3, 2, 2)).has_value());
  EXPECT_EQ(at(field, IV(-1, 0, 2)), std::nullopt);
  EXPECT_EQ(at(field, IV(1, 0, 3)), at(before, IV(1, 0, 3)));
}

TEST(ScalarFieldResize, ZeroDimensionsMakeTheEmptyField) {
  ScalarField field = block(IV(4), UV(2), V(0.5f));
  ASSERT_TRUE(field.resize_to_voxel_space(IV(7), UV(0)).has_value());
  EXPECT_TRUE(is_empty_field(field));
  EXPECT_EQ(field.voxel_dimensions(), V(0.5f));
}

TEST(ScalarFieldResize, RefusalLeavesTheFieldUnchanged) {
  ScalarField field = block(IV(0), UV(2));
  field.set_voxel(3, 1.0f);
  const ScalarField before = field;
  EXPECT_EQ(field.resize_to_voxel_space(IV(0), UV(65536, 65536, 1)).error(),
            VoxelGridError::TooManyVoxels);
  EXPECT_EQ(field.resize_to_voxel_space(IV(i32_max), UV(1)).error(),
            VoxelGridError::CoordinatesOutOfRange);
  EXPECT_EQ(field.resize_to_bounding_box({V(0), V(1e12f)}).error(),
            VoxelGridError::CoordinatesOutOfRange);
  EXPECT_EQ(field, before);
}

TEST(ScalarFieldResize, OwnBoundingBoxLeavesEverythingUnchanged) {
  ScalarField field = block(IV(-3, 2, 5), UV(4, 3, 2), V(0.3f, 0.7f, 1.1f));
  for (uint32_t i = 0; i < field.voxel_count(); i += 3)
    field.set_voxel(i, float(i) * 0.5f);
  const ScalarField before = field;
  ASSERT_TRUE(field.resize_to_bounding_box(field.bounding_box()).has_value());
  EXPECT_EQ(field, before);
}

TEST(ScalarFieldResize, InvertedBoxStops) {
  ScalarField field = block(IV(0), UV(2));
  MV_EXPECT_STOP((void)field.resize_to_bounding_box({V(5, 0, 0), V(1, 0, 0)}),
                 "Expected -3 to fit in u32");
}

// --- Volume block and boxes ---

TEST(ScalarFieldVolume, BlockAndBoxes) {
  ScalarField field = block(IV(-2, 0, 1), UV(5, 4, 3), V(0.5f, 1, 2));
  EXPECT_EQ(field.compute_volume_block(zero_range), std::nullopt);
  EXPECT_EQ(field.volume_bounding_box(zero_range), std::nullopt);
  EXPECT_FALSE(field.contains_voxels_within_range(zero_range));
  set(field, {IV(-1, 1, 1), IV(1, 3, 2)});
  set(field, {IV(2, 0, 3)}, 9.0f);  // outside the range
  EXPECT_TRUE(field.contains_voxels_within_range(zero_range));
  EXPECT_EQ(field.compute_volume_block(zero_range), (VoxelBlock{IV(-1, 1, 1), UV(3, 3, 2)}));
  EXPECT_EQ(field.volume_bounding_box(zero_range), (BoundingBoxI{IV(-1, 1, 1), IV(2, 4, 3)}));
  // Centres of the first and the last voxel.
  EXPECT_EQ(field.bounding_box(), (BoundingBoxF{V(-1, 0, 2), V(1, 3, 6)}));
}

TEST(ScalarFieldVolume, MaskAgreesWithTheRangeTest) {
  // Every kind of bound at awkward values, against values around them.
  const float specials[] = {-INFINITY, -3.4028235e38f, -1.0f, -1e-45f,       -0.0f,    0.0f,
                            1e-45f,    0.5f,           1.0f,  3.4028235e38f, INFINITY, nan};
  std::vector<RangeBound> bounds = {RangeBound::unbounded()};
  for (float b : specials) {
    bounds.push_back(RangeBound::included(b));
    bounds.push_back(RangeBound::excluded(b));
  }
  ScalarField field = block(IV(0), UV(std::size(specials) + 1, 1, 1));
  for (uint32_t i = 0; i < std::size(specials); ++i)
    field.set_voxel(i, specials[i]);
  // The last voxel holds no value.
  for (const RangeBound& start : bounds) {
    for (const RangeBound& end : bounds) {
      const ValueRange range{start, end};
      const std::vector<uint8_t> mask = field.volume_mask(range);
      for (uint32_t i = 0; i < field.voxel_count(); ++i) {
        ASSERT_EQ(mask[i] != 0, field.is_volume(i, range))
            << "start " << int(start.kind) << " " << start.value << ", end " << int(end.kind) << " "
            << end.value << ", voxel " << i;
      }
    }
  }
}

// --- Index and position ---

TEST(ScalarFieldIndex, RoundTripsBetweenIndexPositionAndVoxel) {
  const IV start(-3, 4, -1);
  const UV dims(4, 3, 5);
  const V voxel(0.25f, 2.0f, 0.5f);
  for (uint32_t i = 0; i < dims.x * dims.y * dims.z; ++i) {
    const V p = ScalarField::voxel_index_to_cartesian_position(i, start, dims, voxel);
    const IV absolute(int(std::round(p.x / voxel.x)), int(std::round(p.y / voxel.y)),
                      int(std::round(p.z / voxel.z)));
    EXPECT_EQ(ScalarField::absolute_voxel_to_index(absolute, start, dims), i);
  }
  // X fastest: index 1 is one voxel along X, index dx one along Y, dx * dy one along Z.
  EXPECT_EQ(ScalarField::voxel_index_to_cartesian_position(1, start, dims, voxel),
            V(-2 * 0.25f, 8, -0.5f));
  EXPECT_EQ(ScalarField::voxel_index_to_cartesian_position(4, start, dims, voxel),
            V(-3 * 0.25f, 10, -0.5f));
  EXPECT_EQ(ScalarField::voxel_index_to_cartesian_position(12, start, dims, voxel),
            V(-3 * 0.25f, 8, 0));
}

TEST(ScalarFieldIndex, OutsideTheGridOrBeyondTheLimitHasNoIndex) {
  const IV start(-3, 4, -1);
  const UV dims(4, 3, 5);
  for (IV outside : {IV(-4, 4, -1), IV(1, 4, -1), IV(-3, 7, -1), IV(-3, 4, 4), IV(i32_min)}) {
    EXPECT_EQ(ScalarField::absolute_voxel_to_index(outside, start, dims), std::nullopt);
  }
  // Far corners of grids at the coordinate limits do not overflow.
  EXPECT_EQ(ScalarField::absolute_voxel_to_index(IV(i32_max), IV(i32_min), UV(u32_max)),
            std::nullopt);
  // Index 2^32 of a too-large grid is none rather than a wrapped 0.
  EXPECT_EQ(ScalarField::absolute_voxel_to_index(IV(0, 0, 1), IV(0), UV(65536, 65536, 2)),
            std::nullopt);
  EXPECT_EQ(linear_voxel_index(0, 0, 1, UV(65536, 65536, 2)), uint64_t(1) << 32);
}

// --- Noise ---

TEST(ScalarFieldNoise, EveryVoxelGetsTheNoiseAtItsScaledCoordinates) {
  ScalarField field = block(IV(-2, 1, 3), UV(3, 2, 2));
  field.fill_with_noise(0.37f, 1.5f);
  for (uint32_t i = 0; i < field.voxel_count(); ++i) {
    const V p = ScalarField::voxel_index_to_cartesian_position(i, field.block_start(),
                                                               field.block_dimensions(), V(1));
    const double s = 0.37f;
    const float expected =
        static_cast<float>(opensimplex_noise4(p.x * s, p.y * s, p.z * s, double(1.5f)));
    EXPECT_EQ(field.voxel(i), expected) << i;
  }
}

}  // namespace
}  // namespace morvex::mesh
