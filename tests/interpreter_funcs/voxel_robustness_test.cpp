// What the voxel operations refuse at any setting, and a loop over extreme arguments: every
// call returns a mesh or one "Error: " line, never stops, and allocates nothing huge.

#include "interpreter_funcs/voxel_common.h"
#include "mesh/blocky_mesh.h"
#include "mesh/marching_cubes.h"
#include "mesh/voxel_cloud.h"

#include "voxel_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifdef _WIN32
// windows.h first: psapi.h builds on it.
#include <windows.h>

#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace morvex::interpreter_funcs {
namespace {

using interpreter::Value;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using namespace testing;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
// In float, 1 divided by this size is 2^126: still finite, yet far beyond what 32 bits can count.
// It tests the range checks with a huge number that is neither infinite nor NaN.
constexpr float smallest_normal = std::numeric_limits<float>::min();
// The denormal 2^-149. In float, 1 divided by it overflows to infinity, where smallest_normal
// still gives a finite quotient.
constexpr float smallest = std::numeric_limits<float>::denorm_min();
constexpr float largest = std::numeric_limits<float>::max();

// --- Refusals at any setting ---

TEST_F(VoxelTest, WorkThatCannotBeDoneIsRefusedAtAnySetting) {
  const Value unit = box({0, 0, 0}, {1, 1, 1});
  // Far out on X and Y, yet exact in float, whose spacing here is 1/32. At the default voxel size
  // a grid over both boxes needs 400002 x 400002 x 2 = 320003200008 voxels; the morph adds one
  // voxel at each end of every axis, 400004 x 400004 x 4 = 640012800064.
  const Value corner_box = box({4e5f, 4e5f, 0}, {4e5f + 1, 4e5f + 1, 1});
  // One refused call. `changes` replace the operation's defaults, and `lines` is the whole
  // expected log, so an extra line fails the case too. The limit stays off unless a case turns it
  // on, which shows that these refusals do not depend on it.
  struct Case {
    const char* name;
    uint64_t ident;
    std::vector<std::pair<std::string_view, Value>> changes;
    std::vector<std::string> lines;
    bool prevent_unsafe = false;
  };
  // The leading space joins the hint to a finished sentence. The morph case spells out its own
  // hint without Grow, and the noise cases name the block instead.
  const std::string too_large_hint = " Try setting a larger voxel size or a smaller Grow.";
  const std::string out_of_range =
      "Error: The voxel grid would reach beyond the voxel coordinates that can be held.";
  // The count line is an estimate logged before the refusal, so both lines are expected although
  // no grid is made. A unit box at the default size counts 2 x 2 x 2 = 8; Grow 600 adds 600 voxels
  // at both ends of each axis, so the grid has 1202^3 = 1736654408. Estimates too large for 32
  // bits are held at 4294967295, and an infinite voxel size still counts 1.
  const Case cases[] = {
      {"1001^3 voxels",
       voxelize_ident,
       {{"Mesh", unit}, voxel_size({0.001f, 0.001f, 0.001f})},
       {"Voxel count = 1003003001",
        "Error: The voxel grid would hold 1003003001 voxels, more than the 134217728 voxels "
        "that can be held." +
            too_large_hint}},
      {"smallest normal voxel size",
       voxelize_ident,
       {{"Mesh", unit}, voxel_size(glm::vec3(smallest_normal))},
       {"Voxel count = 4294967295", out_of_range + too_large_hint}},
      {"smallest voxel size",
       voxelize_ident,
       {{"Mesh", unit}, voxel_size(glm::vec3(smallest))},
       {"Voxel count = 4294967295", out_of_range + too_large_hint}},
      {"infinite voxel size",
       voxelize_ident,
       {{"Mesh", unit}, voxel_size(glm::vec3(inf))},
       {"Voxel count = 1", out_of_range + too_large_hint}},
      {"largest voxel size: the centre beyond the grid is infinite",
       voxelize_ident,
       {{"Mesh", unit}, voxel_size(glm::vec3(largest))},
       {"Voxel count = 1", out_of_range + too_large_hint}},
      // The estimate ignores the growth; the grid does not.
      {"grow 600 with the limit on",
       voxelize_ident,
       {{"Mesh", unit}, {"Grow", Value::make_uint(600)}},
       {"Voxel count = 8",
        "Error: The voxel grid would hold 1736654408 voxels, more than the 134217728 voxels "
        "that can be held." +
            too_large_hint},
       true},
      {"largest grow",
       voxelize_ident,
       {{"Mesh", unit}, {"Grow", Value::make_uint(std::numeric_limits<uint32_t>::max())}},
       {"Voxel count = 8", out_of_range + too_large_hint}},
      // Each grid is small; the union's grid spans both (the estimate saturates).
      {"union far apart",
       union_ident,
       {{"Mesh 1", unit}, {"Mesh 2", corner_box}},
       {"Voxel count = 4294967295",
        "Error: The voxel grid would hold 320003200008 voxels, more than the 134217728 voxels "
        "that can be held." +
            too_large_hint}},
      {"morph far apart",
       morph_ident,
       {{"Mesh 1", unit}, {"Mesh 2", corner_box}},
       {"Voxel count = 4294967295",
        "Error: The voxel grid would hold 640012800064 voxels, more than the 134217728 voxels "
        "that can be held. Try setting a larger voxel size."}},
      // Float rounding moves the samples of a mesh a million units out by up to 1/16 unit,
      // more than half a voxel; the limit lets the small grid pass.
      {"voxels finer than the coordinates",
       voxelize_ident,
       {{"Mesh", box({1e6f, 0, 0}, {1e6f + 1, 1, 1})}, voxel_size({0.05f, 0.05f, 0.05f})},
       {"Voxel count = 9261",
        "Error: The voxel size is too small for the precision of the mesh coordinates, which "
        "reach 20000019 voxels from the origin. Try setting a larger voxel size or moving the "
        "mesh closer to the origin."},
       true},
      {"noise block beyond the coordinates",
       noise_ident,
       {{"Block Start", Value::make_float3({-1e30f, 0, 0})}},
       {"Voxel count = 4294967295",
        out_of_range + " Try setting a larger voxel size or a smaller block."}},
      {"noise block not a number",
       noise_ident,
       {{"Block End", Value::make_float3({nan, 1, 1})}},
       {"Voxel count = 4294967295",
        out_of_range + " Try setting a larger voxel size or a smaller block."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copied because the table is const and two more parameters are appended for the run.
    std::vector<std::pair<std::string_view, Value>> changes = c.changes;
    changes.push_back({"Prevent Unsafe Settings", Value::make_boolean(c.prevent_unsafe)});
    changes.push_back(detailed_report());
    const FuncCall result = run(c.ident, changes);
    // A call that unexpectedly succeeds ends the whole test here, not just its case.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(texts(result.lines), c.lines);
    // texts() drops the levels, so the level of the closing line needs its own check.
    EXPECT_EQ(result.lines.back().level, LogMessageLevel::Error);
  }
}

// Refuses sampling work rather than grid size. The grid has just 9 voxels, but a sampling step of
// 1e-30 means about 10^30 steps along one unit of the plane, against a limit of 2^32 samples in
// total.
TEST_F(VoxelTest, UnevenVoxelSizeThatWouldSampleForeverIsRefused) {
  // A flat plane gets a grid of one layer at any Z size, but its faces are sampled at the
  // smallest voxel dimension.
  const FuncCall c =
      run(voxelize_ident, {{"Mesh", plane()}, voxel_size({1, 1, 1e-30f}), no_box_report()});
  ASSERT_FALSE(c.ok());
  ASSERT_EQ(c.lines.size(), 2u);
  EXPECT_EQ(c.lines[0].message, "Voxel count = 9");
  EXPECT_THAT(c.lines[1].message, StartsWith("Error: Voxelizing the mesh surface would take "));
  EXPECT_THAT(c.lines[1].message,
              ::testing::EndsWith(" samples, more than the limit of 4294967296. Try setting a "
                                  "larger voxel size with components closer to each other."));
}

// --- Face counts before meshing ---

// A field of `dims` voxels whose values come from a fixed pseudo-random sequence in [-1, 1];
// every seventh voxel has no value.
mesh::ScalarField scattered_field(glm::uvec3 dims, uint32_t seed) {
  mesh::ScalarField field = *mesh::ScalarField::new_block({-2, 3, 0}, dims, {1, 1, 1});
  uint32_t state = seed;
  for (uint32_t i = 0; i < field.voxel_count(); ++i) {
    // The sequence relies on unsigned arithmetic wrapping modulo 2^32. The same seed gives the
    // same field on every run, so a failure can be repeated from its trace.
    state = state * 1664525u + 1013904223u;
    // The upper 24 bits fit a float exactly. Dividing by 2^24 gives [0, 1) and scaling gives [-1,
    // 1): a shifted state of 8388608 becomes 0.5 and then 0.
    const float value = float(state >> 8) / float(1u << 24) * 2.0f - 1.0f;
    // Indices 3, 10, 17 and so on stay empty. The 1x1x1 and 3x1x1 fields are too small to have a
    // gap; the 1x4x2 field has one, at index 3.
    field.set_voxel(i, i % 7 == 3 ? std::nullopt : std::optional<float>(value));
  }
  return field;
}

// Compares each face counter with the mesher it predicts over 5 shapes, 3 seeds and 4 ranges, 60
// combinations. The counts must be exact, so a change to either mesher has to be matched in its
// counter.
TEST(VoxelFaceCounts, MatchTheMeshingBeforeTheWeld) {
  const glm::uvec3 shapes[] = {{1, 1, 1}, {3, 1, 1}, {1, 4, 2}, {5, 4, 3}, {8, 8, 8}};
  // The range -1..1 takes in every value, so only gaps and the field's border bound the solid. The
  // range 2..3 lies outside all values and gives the empty case.
  const mesh::ValueRange ranges[] = {
      mesh::ValueRange::closed(-1, 1), mesh::ValueRange::closed(-0.2f, 0.3f),
      mesh::ValueRange::closed(0.9f, 1.0f), mesh::ValueRange::closed(2, 3)};
  for (const glm::uvec3 dims : shapes) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      const mesh::ScalarField field = scattered_field(dims, seed);
      for (const mesh::ValueRange& range : ranges) {
        SCOPED_TRACE(::testing::Message()
                     << dims.x << "x" << dims.y << "x" << dims.z << " seed " << seed << " range "
                     << range.start.value << ".." << range.end.value);
        const std::optional<mesh::Mesh> cells = mesh::march_cubes(field, range);
        EXPECT_EQ(mesh::count_marching_cubes_faces(field, range),
                  cells ? cells->faces().size() : 0u);
        // The blocky mesher is called only when some voxel is in range, and must then return a
        // mesh. Otherwise the counter alone runs and has to answer 0.
        if (field.contains_voxels_within_range(range)) {
          const std::optional<mesh::Mesh> squares = mesh::build_block_faces(field, range);
          ASSERT_TRUE(squares.has_value());
          EXPECT_EQ(mesh::count_blocky_faces(field, range), squares->faces().size());
        } else {
          EXPECT_EQ(mesh::count_blocky_faces(field, range), 0u);
        }
      }
    }
  }
}

// --- Extreme arguments ---

// Peak resident memory of the process so far, in bytes.
#ifdef _WIN32
uint64_t peak_resident_bytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  // The call reads the structure's size from cb, so it has to be set first.
  counters.cb = sizeof(counters);
  K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
  return counters.PeakWorkingSetSize;
}
#else
uint64_t peak_resident_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in KiB, hence the factor: 2048 stands for 2 MiB.
  return uint64_t(usage.ru_maxrss) * 1024;
}
#endif

// A call ends with a mesh, or with the count line at most and one error line last.
void expect_result_or_one_error(const FuncCall& c) {
  if (c.ok()) {
    EXPECT_GT(c.mesh().faces().size(), 0u);
    for (const LogMessage& line : c.lines)
      EXPECT_NE(line.level, LogMessageLevel::Error) << line.message;
    return;
  }
  // Guards the back() below. A failed ASSERT leaves only this helper, so the caller's loops go on
  // with the next arguments.
  ASSERT_FALSE(c.lines.empty());
  EXPECT_LE(c.lines.size(), 2u);
  // The last line must repeat the returned error's text behind the prefix, so the log and the
  // result cannot drift apart.
  EXPECT_EQ(c.lines.back(), error("Error: " + c.result.error().message()));
  if (c.lines.size() == 2) {
    EXPECT_THAT(c.lines[0].message, StartsWith("Voxel count = "));
  }
}

// Makes 3354 calls, 1677 with the limit on and the same again with it off. Per setting, 7 meshes x
// 20 sizes x 10 calls give 1400, the grow loop adds 130, and the noise and morph arguments add
// 147.
TEST_F(VoxelTest, ExtremeArgumentsGiveAResultOrAnError) {
  // The peak is a high-water mark that never falls, so reading it before the inputs are made and
  // again at the end shows how far the calls pushed it.
  const uint64_t peak_before = peak_resident_bytes();
  // NaN compares false with everything, so a check written as "size <= 0" would let it through;
  // both signs of zero and infinity are here for similar reasons.
  const float extremes[] = {0.0f,   -0.0f, -1.0f, nan,   inf,   -inf,   smallest, smallest_normal,
                            1e-30f, 1e-7f, 3e-5f, 0.04f, 1e30f, largest};
  const glm::vec3 sizes[] = {{1, 1, 1e-38f}, {1e-38f, 1, 1},    {0.05f, 1e30f, 0.05f},
                             {1, nan, 1},    {0.5f, inf, 0.5f}, {largest, 1, 1}};
  // box() passes on the centre (min + max) / 2 and the scale max - min, so these corners change on
  // the way: from -inf to inf the centre is NaN and the scale infinite, and 3e38 + 3e38 overflows
  // to an infinite centre.
  const Value meshes[] = {
      box({0, 0, 0}, {1, 1, 1}),
      plane(),
      box({1e6f, 0, 0}, {1e6f + 1, 1, 1}),
      box({-1e30f, 0, 0}, {1e30f, 1, 1}),
      // Every corner collapses onto the same float: all faces degenerate.
      box({3e38f, 0, 0}, {3e38f, 0, 0}),
      box({nan, 0, 0}, {nan, 1, 1}),
      box({-inf, 0, 0}, {inf, 1, 1}),
  };
  // 600 takes a unit box to 1202 voxels per axis, and the largest value overflows 32 bits as soon
  // as anything is added to it.
  const uint32_t grows[] = {0, 3, 600, 1000000, std::numeric_limits<uint32_t>::max()};
  size_t call_count = 0;
  const auto check = [&](uint64_t ident, std::vector<std::pair<std::string_view, Value>> changes,
                         bool prevent_unsafe) {
    changes.push_back({"Prevent Unsafe Settings", Value::make_boolean(prevent_unsafe)});
    changes.push_back(detailed_report());
    const FuncCall c = run(ident, changes);
    expect_result_or_one_error(c);
    ++call_count;
  };

  for (const bool prevent_unsafe : {true, false}) {
    SCOPED_TRACE(prevent_unsafe ? "limit on" : "limit off");
    std::vector<glm::vec3> all_sizes(std::begin(sizes), std::end(sizes));
    // Each extreme also serves as a uniform size, which gives 6 + 14 = 20 sizes.
    for (const float e : extremes)
      all_sizes.push_back(glm::vec3(e));
    for (size_t m = 0; m < std::size(meshes); ++m) {
      for (const glm::vec3 size : all_sizes) {
        SCOPED_TRACE(::testing::Message()
                     << "mesh " << m << " size " << size.x << ", " << size.y << ", " << size.z);
        check(voxelize_ident, {{"Mesh", meshes[m]}, voxel_size(size), blocky()}, prevent_unsafe);
        check(voxelize_ident, {{"Mesh", meshes[m]}, voxel_size(size)}, prevent_unsafe);
        // Every two-mesh operation runs in both orders, because the extreme mesh may be either
        // operand and a difference depends on the order.
        for (uint64_t ident : {intersection_ident, union_ident, difference_ident, morph_ident}) {
          SCOPED_TRACE(ident);
          check(ident, {{"Mesh 1", meshes[0]}, {"Mesh 2", meshes[m]}, voxel_size(size)},
                prevent_unsafe);
          check(ident, {{"Mesh 1", meshes[m]}, {"Mesh 2", meshes[0]}, voxel_size(size)},
                prevent_unsafe);
        }
      }
      for (const uint32_t grow : grows) {
        SCOPED_TRACE(::testing::Message() << "mesh " << m << " grow " << grow);
        for (const bool fill : {true, false}) {
          check(voxelize_ident,
                {{"Mesh", meshes[m]},
                 {"Grow", Value::make_uint(grow)},
                 {"Fill Closed Volumes", Value::make_boolean(fill)}},
                prevent_unsafe);
          // Far from the first box, a union spans millions of voxels: work, but no extreme.
          if (m != 2) {
            check(union_ident,
                  {{"Mesh 1", meshes[0]}, {"Mesh 2", meshes[m]}, {"Grow", Value::make_uint(grow)}},
                  prevent_unsafe);
          }
        }
      }
    }
    for (const glm::vec3 size : all_sizes)
      check(noise_ident, {voxel_size(size)}, prevent_unsafe);
    // The ranges also come out reversed: e = -1 turns {-e, e} into {1, -1}, and any e above 1 puts
    // the start of {e, 1} beyond its end.
    for (const float e : extremes) {
      SCOPED_TRACE(::testing::Message() << "value " << e);
      check(noise_ident, {{"Noise Scale", Value::make_float(e)}}, prevent_unsafe);
      check(noise_ident, {{"Time offset", Value::make_float(e)}}, prevent_unsafe);
      check(noise_ident, {{"Volume range", Value::make_float2({-e, e})}}, prevent_unsafe);
      check(noise_ident, {{"Volume range", Value::make_float2({e, 1})}}, prevent_unsafe);
      check(noise_ident, {{"Block Start", Value::make_float3({e, -1, -1})}}, prevent_unsafe);
      check(noise_ident, {{"Block End", Value::make_float3(glm::vec3(e))}}, prevent_unsafe);
      check(noise_ident,
            {{"Noise Scale", Value::make_float(e)}, {"Volume range", Value::make_float2({-1, 1})}},
            prevent_unsafe);
      check(morph_ident,
            {{"Mesh 1", meshes[0]}, {"Mesh 2", meshes[0]}, {"Factor", Value::make_float(e)}},
            prevent_unsafe);
      // Negating e reaches large negative factors such as -1e30, which the list itself does not
      // hold.
      check(morph_ident,
            {{"Mesh 1", meshes[0]}, {"Mesh 2", meshes[1]}, {"Factor", Value::make_float(-e)}},
            prevent_unsafe);
    }
    // Block Start beyond Block End on every axis.
    check(noise_ident,
          {{"Block Start", Value::make_float3({2, 2, 2})},
           {"Block End", Value::make_float3({-2, -2, -2})}},
          prevent_unsafe);
  }
  // Fails if an edit empties the loops; the mesh and size loops alone make 2800 calls.
  EXPECT_GT(call_count, 1000u);
  // Nothing close to a refused grid was ever allocated.
  EXPECT_LT(peak_resident_bytes() - peak_before, uint64_t{1} << 30);
}

}  // namespace
}  // namespace morvex::interpreter_funcs
