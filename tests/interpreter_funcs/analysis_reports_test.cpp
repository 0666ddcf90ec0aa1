// The analysis reports of each operation, read through real calls.

#include "interpreter_funcs/func_call.h"
#include "mesh/primitive.h"
#include "support/shapes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace morvex::interpreter_funcs {
namespace {

using interpreter::Value;
using testing::args_with;
using testing::call;
using testing::FuncCall;
using testing::info;
using testing::warning;

// One operation with its expected report lines. ident picks the function in the table, name only
// labels failures, and changes replace default arguments by parameter name. The two line lists are
// kept apart so that the test can join them according to the flags. The string_view keys do not
// own their text, so they have to point at literals or other storage that outlives the case.
struct ReportCase {
  std::string name;
  uint64_t ident;
  std::vector<std::pair<std::string_view, Value>> changes;
  std::vector<LogMessage> box_lines;
  std::vector<LogMessage> detailed_lines;
};

std::vector<ReportCase> report_cases() {
  const mesh::SharedMesh box = mesh::share(shapes::closed_box());
  // Centre (5, 5, 5) and size 4 on each axis, which Align must pass on to the unit box: its
  // diagonal becomes sqrt(3 * 16) = 6.93.
  const mesh::SharedMesh big =
      mesh::share(mesh::create_mesh_box({5, 5, 5}, glm::mat3(1.0f), {4, 4, 4}));
  // The closed unit box with flat normals: 8 vertices, 12 normals.
  const std::vector<LogMessage> closed_box_detail = {
      info("Triangulated mesh properties:"), info("8 vertices, 12 normals, 12 faces, 18 edges"),
      info("No orphan vertices, no orphan normals"),
      info("Is watertight, is manifold, is orientable"),
      info("Genus 0 (number of topological holes)")};
  // The numbers follow from the geometry. The 3 by 1 plane has the diagonal sqrt(9 + 1) = 3.16,
  // and its 5 edges are 4 border edges plus the one both faces share, hence one border loop and a
  // warning. For the closed meshes vertices - edges + faces must be 2 at genus 0: 8 - 18 + 12 for
  // the box, 66 - 192 + 128 for the sphere. Snapped to the ground, a box of height 1 has its
  // centre at z = 0.5.
  return {
      {"Create Plane",
       0,
       {{"Scale", Value::make_float2({3, 1})}},
       {info("Bounding box properties:"), info("Center = [0.00, 0.00, 0.00]"),
        info("Dimensions = [3.00, 1.00, 0.00]"), info("Diagonal length = 3.16")},
       {info("Triangulated mesh properties:"), info("4 vertices, 1 normal, 2 faces, 5 edges"),
        info("No orphan vertices, no orphan normals"),
        warning("Not watertight, is manifold, is orientable"), info("Has 1 naked border loop")}},
      {"Create Box",
       1,
       {{"Center", Value::make_float3({1, -2, 0.5f})}},
       {info("Bounding box properties:"), info("Center = [1.00, -2.00, 0.50]"),
        info("Dimensions = [1.00, 1.00, 1.00]"), info("Diagonal length = 1.73")},
       {info("Triangulated mesh properties:"), info("8 vertices, 6 normals, 12 faces, 18 edges"),
        info("No orphan vertices, no orphan normals"),
        info("Is watertight, is manifold, is orientable"),
        info("Genus 0 (number of topological holes)")}},
      {"Create UV Sphere",
       2,
       {},
       {info("Bounding box properties:"), info("Center = [0.00, 0.00, 0.00]"),
        info("Dimensions = [0.98, 0.98, 1.00]"), info("Diagonal length = 1.71")},
       {info("Triangulated mesh properties:"),
        info("66 vertices, 66 normals, 128 faces, 192 edges"),
        info("No orphan vertices, no orphan normals"),
        info("Is watertight, is manifold, is orientable"),
        info("Genus 0 (number of topological holes)")}},
      {"Transform",
       4000,
       {{"Mesh", Value::make_mesh(box)}, {"Move", Value::make_float3({1, 2, 3})}},
       {info("Bounding box properties:"), info("Center = [1.50, 2.50, 3.50]"),
        info("Dimensions = [1.00, 1.00, 1.00]"), info("Diagonal length = 1.73")},
       closed_box_detail},
      {"Align",
       4001,
       {{"Mesh to align", Value::make_mesh(box)}, {"Align to mesh", Value::make_mesh(big)}},
       {info("Bounding box properties:"), info("Center = [5.00, 5.00, 5.00]"),
        info("Dimensions = [4.00, 4.00, 4.00]"), info("Diagonal length = 6.93")},
       closed_box_detail},
      {"Snap To Ground",
       4002,
       {{"Mesh", Value::make_mesh(box)}},
       {info("Bounding box properties:"), info("Center = [0.00, 0.00, 0.50]"),
        info("Dimensions = [1.00, 1.00, 1.00]"), info("Diagonal length = 1.73")},
       closed_box_detail},
  };
}

// Each flag runs its own report; with both on, the box report comes first.
TEST(AnalysisReports, ExactLinesPerFlag) {
  // One table serves all 24 calls, six cases by four flag settings; f refers into it.
  interpreter::FuncTable table = build_func_table();
  for (const ReportCase& c : report_cases()) {
    SCOPED_TRACE(c.name);
    interpreter::Func& f = testing::func(table, c.ident);
    for (bool box : {false, true}) {
      for (bool detailed : {false, true}) {
        SCOPED_TRACE(std::string("box ") + (box ? "on" : "off") + ", detailed " +
                     (detailed ? "on" : "off"));
        // Copied for each flag setting, since appending to one shared list would pile up entries
        // for the same two flags.
        std::vector<std::pair<std::string_view, Value>> changes = c.changes;
        changes.emplace_back("Bounding Box Analysis", Value::make_boolean(box));
        changes.emplace_back("Detailed Mesh Analysis", Value::make_boolean(detailed));
        const FuncCall result = call(f, args_with(f, changes));
        // Leaves the whole test, so a failing call also skips the cases after it.
        ASSERT_TRUE(result.ok());
        // Stays empty when both flags are off, so such a call must write no line at all.
        std::vector<LogMessage> expected;
        if (box)
          expected.insert(expected.end(), c.box_lines.begin(), c.box_lines.end());
        if (detailed)
          expected.insert(expected.end(), c.detailed_lines.begin(), c.detailed_lines.end());
        EXPECT_EQ(result.lines, expected);
      }
    }
  }
}

TEST(AnalysisReports, FailingCallWritesOneErrorLineAndNoReport) {
  interpreter::FuncTable table = build_func_table();
  // Both counts are below their minimum and both flags are on. The parallels are reported first,
  // so the meridians go unmentioned, and with no mesh built there is nothing to analyse.
  interpreter::Func& sphere = testing::func(table, 2);
  const FuncCall c =
      call(sphere, args_with(sphere, {{"Parallels", Value::make_uint(1)},
                                      {"Meridians", Value::make_uint(2)},
                                      {"Smooth normals", Value::make_boolean(true)},
                                      {"Bounding Box Analysis", Value::make_boolean(true)},
                                      {"Detailed Mesh Analysis", Value::make_boolean(true)}}));
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.result.error().message(),
            "Create UV Sphere requires at least 2 parallels, but only 1 provided");
  // ElementsAre also fixes the number of lines, so a report line after the error would fail the
  // test.
  EXPECT_THAT(c.lines, ::testing::ElementsAre(testing::error(
                           "Error: Create UV Sphere requires at least 2 parallels, but only 1 "
                           "provided")));
}

}  // namespace
}  // namespace morvex::interpreter_funcs
