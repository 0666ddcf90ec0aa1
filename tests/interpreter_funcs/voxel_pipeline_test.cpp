// The steps every voxel operation shares: the size check, the "Voxel count = {}" line, the
// limit with its suggested size, and the error types' texts.

#include "interpreter_funcs/voxel_common.h"

#include "voxel_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace morvex::interpreter_funcs {
namespace {

using interpreter::Value;
using ::testing::ElementsAre;
using namespace testing;

// NaN compares false with everything, so a check for "zero or less" alone would let it through;
// the third size below covers that.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// --- Size check ---

TEST_F(VoxelTest, VoxelSizeZeroNegativeOrNanFailsBeforeTheCountLine) {
  // The bad component appears in each of the three places. -0.0f compares equal to 0 and must be
  // refused as well.
  const glm::vec3 sizes[] = {{0, 1, 1}, {1, -0.5f, 1}, {1, 1, nan}, {-0.0f, 1, 1}, {-1, -1, -1}};
  // The two boxes overlap without being equal, so intersection and difference have a volume to
  // work on and the voxel size is the only reason to fail.
  const Value mesh = box({0, 0, 0}, {1, 1, 1});
  const Value other = box({0.5f, 0, 0}, {1.5f, 1, 1});
  for (const glm::vec3 size : sizes) {
    for (uint64_t ident : {voxelize_ident, intersection_ident, union_ident, difference_ident,
                           noise_ident, morph_ident}) {
      SCOPED_TRACE(::testing::Message()
                   << ident << " size " << size.x << ", " << size.y << ", " << size.z);
      // Built anew for each operation and size, because the mesh parameters added below differ
      // between operations.
      std::vector<std::pair<std::string_view, Value>> changes = {voxel_size(size),
                                                                 detailed_report()};
      // Voxelize takes one mesh under "Mesh", noise takes none, and the other four take "Mesh 1"
      // and "Mesh 2".
      if (ident == voxelize_ident) {
        changes.push_back({"Mesh", mesh});
      } else if (ident != noise_ident) {
        changes.push_back({"Mesh 1", mesh});
        changes.push_back({"Mesh 2", other});
      }
      const FuncCall c = run(ident, changes);
      ASSERT_FALSE(c.ok());
      // The returned error carries the bare text; the "Error: " prefix belongs to the logged line.
      EXPECT_EQ(c.result.error().message(), "One or more voxel dimensions are zero or less");
      // Matching the full list proves that neither a count line nor the requested detailed report
      // was logged before the failure.
      EXPECT_THAT(c.lines,
                  ElementsAre(error("Error: One or more voxel dimensions are zero or less")));
    }
  }
}

// --- Count line and limit ---

TEST_F(VoxelTest, CountLineComesFirstThenTheReports) {
  const FuncCall c =
      run(voxelize_ident, {{"Mesh", box({0, 0, 0}, {1, 1, 1})}, voxel_size({0.25f, 0.25f, 0.25f})});
  ASSERT_TRUE(c.ok());
  // An edge of 1 at size 0.25 gives 1 / 0.25 + 1 = 5 voxels, and 5^3 = 125. The mesh is 5 * 0.25 =
  // 1.25 wide, with a diagonal of 1.25 * sqrt(3) = 2.17.
  EXPECT_THAT(
      texts(c.lines),
      ElementsAre("Voxel count = 125", "Bounding box properties:", "Center = [0.50, 0.50, 0.50]",
                  "Dimensions = [1.25, 1.25, 1.25]", "Diagonal length = 2.17"));
  // texts() yields only the messages, so the level is checked on its own.
  EXPECT_EQ(c.lines[0].level, LogMessageLevel::Info);
}

// A box from the origin whose estimate is exactly x * y * z voxels at voxel size 1: x - 1 by
// y - 1 by z - 1 units, where an extent of 0.4 still counts one voxel.
glm::vec3 extent_for(uint32_t x, uint32_t y, uint32_t z) {
  // For example 100 gives an extent of 99, which spans 100 voxels. An extent of 0 for n == 1 would
  // make the box flat. n must be at least 1, since n - 1 is unsigned and would wrap.
  const auto extent = [](uint32_t n) { return n == 1 ? 0.4f : float(n - 1); };
  return {extent(x), extent(y), extent(z)};
}

// 100 * 100 * 10 is exactly the limit and 9091 * 11 * 1 = 100001 is one above it, so the pair pins
// the limit as inclusive. Noise repeats both counts with the limit switched off, where the larger
// one must pass too.
TEST_F(VoxelTest, LimitPassesAtOneHundredThousandAndRefusesOneMore) {
  struct Case {
    const char* name;
    uint64_t ident;  // "Voxelize Mesh" of the box from the origin, or "Voxel Noise" over it
    glm::vec3 extent;
    bool prevent_unsafe;
    std::vector<std::string> lines;  // the count line and, on failure, the error line
  };
  // cbrt(100001 / 100000) * 1.1 is 1.1000037, which prints as 1.100.
  const std::string refused =
      "Error: Too many voxels. Limit set to 100000. Try setting voxel size to [1.100, 1.100, "
      "1.100] or more.";
  const Case cases[] = {
      {"voxelize 100000", voxelize_ident, extent_for(100, 100, 10), true, {"Voxel count = 100000"}},
      {"voxelize 100001",
       voxelize_ident,
       extent_for(9091, 11, 1),
       true,
       {"Voxel count = 100001", refused}},
      {"noise 100000", noise_ident, extent_for(100, 100, 10), true, {"Voxel count = 100000"}},
      {"noise 100001",
       noise_ident,
       extent_for(9091, 11, 1),
       true,
       {"Voxel count = 100001", refused}},
      {"noise 100000 without the limit",
       noise_ident,
       extent_for(100, 100, 10),
       false,
       {"Voxel count = 100000"}},
      {"noise 100001 without the limit",
       noise_ident,
       extent_for(9091, 11, 1),
       false,
       {"Voxel count = 100001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string_view, Value>> changes = {
        {"Prevent Unsafe Settings", Value::make_boolean(c.prevent_unsafe)},
        blocky(),
        no_box_report()};
    // Voxelize gets no voxel size here, so the expected counts rely on its default being 1 on each
    // axis. Noise sets the size itself.
    if (c.ident == voxelize_ident) {
      changes.push_back({"Mesh", box({0, 0, 0}, c.extent)});
    } else {
      changes.push_back({"Block Start", Value::make_float3({0, 0, 0})});
      changes.push_back({"Block End", Value::make_float3(c.extent)});
      changes.push_back(voxel_size({1, 1, 1}));
      // Every voxel is volume.
      changes.push_back({"Volume range", Value::make_float2({-1, 1})});
    }
    const FuncCall result = run(c.ident, changes);
    EXPECT_EQ(texts(result.lines), c.lines);
    // A lone count line stands for success; a second entry is the refusal.
    EXPECT_EQ(result.ok(), c.lines.size() == 1);
  }
}

// The count falls with the cube of the voxel size, so scaling the size by cbrt(count / limit)
// brings it down to about the limit, and the factor 1.1 adds a margin.
TEST_F(VoxelTest, SuggestionGrowsWithTheCubeRootOfTheCount) {
  struct Case {
    const char* name;
    uint64_t ident;
    glm::vec3 extent;
    glm::vec3 size;
    std::vector<std::string> lines;
  };
  // The uneven case reaches the same count by other numbers: 99 / 1 + 1 = 100, 49.5 / 0.5 + 1 =
  // 100 and 19.75 / 0.25 + 1 = 80. The same factor 2.2 then applies to 1, 0.5 and 0.25.
  const Case cases[] = {
      // cbrt(800000 / 100000) = 2, times 1.1.
      {"800000 voxels",
       voxelize_ident,
       extent_for(100, 100, 80),
       {1, 1, 1},
       {"Voxel count = 800000",
        "Error: Too many voxels. Limit set to 100000. Try setting voxel size to [2.200, 2.200, "
        "2.200] or more."}},
      // Every component scaled alike, in its own place.
      {"uneven voxel size",
       voxelize_ident,
       {99, 49.5f, 19.75f},
       {1, 0.5f, 0.25f},
       {"Voxel count = 800000",
        "Error: Too many voxels. Limit set to 100000. Try setting voxel size to [2.200, 1.100, "
        "0.550] or more."}},
      // The 100 x 100 x 100 box: 101^3 voxels, cbrt(10.30301) * 1.1 = 2.39358.
      {"100 unit box",
       voxelize_ident,
       {100, 100, 100},
       {1, 1, 1},
       {"Voxel count = 1030301",
        "Error: Too many voxels. Limit set to 100000. Try setting voxel size to [2.394, 2.394, "
        "2.394] or more."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FuncCall result =
        run(c.ident, {{"Mesh", box({0, 0, 0}, c.extent)}, voxel_size(c.size), detailed_report()});
    ASSERT_FALSE(result.ok());
    // The detailed report is asked for, yet a refused run must log just the count and the error.
    EXPECT_EQ(texts(result.lines), c.lines);
    EXPECT_EQ(result.lines.back().level, LogMessageLevel::Error);
  }
}

TEST_F(VoxelTest, EachOperationEstimatesOverItsOwnBox) {
  // Two unit boxes three units apart at voxel size 0.5: 27 voxels each, 9 * 3 * 3 = 81 over
  // their union.
  const Value a = box({0, 0, 0}, {1, 1, 1});
  const Value b = box({3, 0, 0}, {4, 1, 1});
  struct Case {
    uint64_t ident;
    const char* line;
  };
  // Along x the union runs from 0 to 4, which is 4 / 0.5 + 1 = 9 voxels. Intersection and
  // difference stay at the size of a single box, 3^3 = 27.
  const Case cases[] = {{intersection_ident, "Voxel count = 27"},
                        {difference_ident, "Voxel count = 27"},
                        {union_ident, "Voxel count = 81"},
                        {morph_ident, "Voxel count = 81"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ident);
    const FuncCall result = run(
        c.ident, {{"Mesh 1", a}, {"Mesh 2", b}, voxel_size({0.5f, 0.5f, 0.5f}), no_box_report()});
    // Success is not asserted, because the intersection of these separate boxes is empty and fails
    // after its count line.
    ASSERT_FALSE(result.lines.empty());
    EXPECT_EQ(result.lines[0].message, c.line);
  }
  // The larger of the two estimates.
  const FuncCall larger = run(intersection_ident, {{"Mesh 1", a},
                                                   {"Mesh 2", box({0, 0, 0}, {2, 1, 1})},
                                                   voxel_size({0.5f, 0.5f, 0.5f}),
                                                   no_box_report()});
  // The second box gives 5 * 3 * 3 = 45 and the first 27. The overlap would also give 27, so 45
  // shows that the estimate follows neither the overlap nor the first mesh.
  EXPECT_EQ(larger.lines[0].message, "Voxel count = 45");
}

TEST_F(VoxelTest, NoiseEstimatesTheBlockWithCornersInAnyOrder) {
  const FuncCall defaults = run(noise_ident, {no_box_report()});
  ASSERT_TRUE(defaults.ok());
  // 21 voxels along each axis of the default block, 21^3 = 9261.
  EXPECT_THAT(texts(defaults.lines), ElementsAre("Voxel count = 9261"));

  // These are the default corners exchanged, so both the count and the mesh must come out as
  // before.
  const FuncCall swapped = run(noise_ident, {{"Block Start", Value::make_float3({1, 1, 1})},
                                             {"Block End", Value::make_float3({-1, -1, -1})},
                                             no_box_report()});
  ASSERT_TRUE(swapped.ok());
  EXPECT_THAT(texts(swapped.lines), ElementsAre("Voxel count = 9261"));
  EXPECT_TRUE(
      mesh::meshes_eq(std::vector{defaults.shared_mesh()}, std::vector{swapped.shared_mesh()}));
}

TEST_F(VoxelTest, SaturatedEstimateIsRefusedWithTheLimit) {
  // 2001^3 voxels do not fit 32 bits: the estimate saturates and the limit refuses it.
  const FuncCall c = run(noise_ident, {voxel_size({0.001f, 0.001f, 0.001f})});
  // 2001^3 is 8012006001, above the largest 32-bit value, 4294967295. The suggestion starts from
  // the saturated count: cbrt(42949.67) * 1.1 * 0.001 = 0.0385, printed as 0.039. The true count
  // would give 0.047.
  EXPECT_THAT(texts(c.lines),
              ElementsAre("Voxel count = 4294967295",
                          "Error: Too many voxels. Limit set to 100000. Try setting voxel size "
                          "to [0.039, 0.039, 0.039] or more."));
}

// --- Error texts ---

TEST(VoxelErrors, DisplayTextsAndDebugForms) {
  using Kind = VoxelFailure::Kind;
  // One failure with its two renderings: the sentence shown to the user, and a compact form with
  // the kind's name and the values it carries.
  struct Case {
    VoxelFailure failure;
    std::string text;
    std::string debug;
  };
  // The size 0.0004 tells the two forms apart: the text rounds to three decimals and prints 0.000,
  // while the debug form keeps 0.0004. The count 5000000000 does not fit 32 bits, so counts must
  // be carried in a wider type.
  const Case cases[] = {
      {VoxelFailure::of(Kind::WeldFailed),
       "Welding of separate voxels failed due to high welding proximity tolerance", "WeldFailed"},
      {VoxelFailure::of(Kind::EmptyScalarField), "The resulting scalar field is empty",
       "EmptyScalarField"},
      {VoxelFailure::of(Kind::VoxelDimensionsZeroOrLess),
       "One or more voxel dimensions are zero or less", "VoxelDimensionsZeroOrLess"},
      {VoxelFailure::too_many_voxels(100000, {2.2f, 1.0f, 0.0004f}),
       "Too many voxels. Limit set to 100000. Try setting voxel size to [2.200, 1.000, 0.000] or "
       "more.",
       "TooManyVoxels(100000, 2.2, 1.0, 0.0004)"},
      {VoxelFailure::with_count(Kind::GridTooLarge, 1003003001),
       "The voxel grid would hold 1003003001 voxels, more than the 134217728 voxels that can be "
       "held. Try setting a larger voxel size or a smaller Grow.",
       "GridTooLarge(1003003001)"},
      {VoxelFailure::of(Kind::GridOutOfRange),
       "The voxel grid would reach beyond the voxel coordinates that can be held. Try setting a "
       "larger voxel size or a smaller Grow.",
       "GridOutOfRange"},
      {VoxelFailure::with_count(Kind::TooManySamples, 5000000000),
       "Voxelizing the mesh surface would take 5000000000 samples, more than the limit of "
       "4294967296. Try setting a larger voxel size with components closer to each other.",
       "TooManySamples(5000000000)"},
      {VoxelFailure::with_count(Kind::TooManyFaces, 40000000),
       "The voxels would make a mesh of 40000000 faces, more than the limit of 33554432 faces. "
       "Try setting a larger voxel size.",
       "TooManyFaces(40000000)"},
      {VoxelFailure::with_count(Kind::BelowFloatPrecision, 20000020),
       "The voxel size is too small for the precision of the mesh coordinates, which reach "
       "20000020 voxels from the origin. Try setting a larger voxel size or moving the mesh "
       "closer to the origin.",
       "BelowFloatPrecision(20000020)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debug);
    // The wrapping error type takes part in choosing the text, so the advice about a smaller Grow
    // is checked here for VoxelizeError only.
    EXPECT_EQ(to_string(VoxelizeError{c.failure}), c.text);
    EXPECT_EQ(debug_string(VoxelizeError{c.failure}), c.debug);
  }
}

TEST(VoxelErrors, EachOperationHasItsOwnEmptyText) {
  // One failure value is wrapped in all six error types, so any difference in text comes from the
  // type alone. The two unions share a wording of their own.
  const VoxelFailure empty = VoxelFailure::of(VoxelFailure::Kind::EmptyScalarField);
  EXPECT_EQ(to_string(VoxelizeError{empty}), "The resulting scalar field is empty");
  EXPECT_EQ(to_string(VoxelNoiseError{empty}), "The resulting scalar field is empty");
  EXPECT_EQ(to_string(VoxelBooleanIntersectionError{empty}), "The resulting scalar field is empty");
  EXPECT_EQ(to_string(VoxelBooleanDifferenceError{empty}), "The resulting scalar field is empty");
  EXPECT_EQ(to_string(VoxelBooleanUnionError{empty}),
            "Scalar field from input meshes or the resulting mesh is empty");
  EXPECT_EQ(to_string(VoxelInterpolatedUnionError{empty}),
            "Scalar field from input meshes or the resulting mesh is empty");

  // The closing advice names what the operation lets the user change: noise suggests a smaller
  // block, and the interpolated union mentions the voxel size alone.
  const VoxelFailure out_of_range = VoxelFailure::of(VoxelFailure::Kind::GridOutOfRange);
  EXPECT_EQ(to_string(VoxelNoiseError{out_of_range}),
            "The voxel grid would reach beyond the voxel coordinates that can be held. Try "
            "setting a larger voxel size or a smaller block.");
  EXPECT_EQ(to_string(VoxelInterpolatedUnionError{out_of_range}),
            "The voxel grid would reach beyond the voxel coordinates that can be held. Try "
            "setting a larger voxel size.");
}

}  // namespace
}  // namespace morvex::interpreter_funcs
