/*
 * Checks the helpers that turn an operation's outcome into a value plus log lines, and those that
 * read arguments by position. The sink from collect_into fills a local vector, so a test can
 * compare what was logged with what was returned. Reading past the end of the arguments must stop
 * with an index message.
 */
#include "interpreter_funcs/func_common.h"

#include "support/log_lines.h"
#include "support/shapes.h"
#include "support/stop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::interpreter_funcs {
namespace {

using interpreter::Value;

struct SampleError {
  int code;
};

// The inner call needs std::, since the unqualified name would find only this overload, which
// takes no int.
std::string to_string(const SampleError& error) {
  return "Sample error " + std::to_string(error.code);
}

TEST(FuncCommon, FailWritesOneErrorLineAndReturnsTheText) {
  std::vector<LogMessage> lines;
  const LogSink sink = collect_into(lines);
  Result<Value, interpreter::FuncError> result = fail(SampleError{7}, sink);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "Sample error 7");
  // The logged line has an "Error: " prefix that the returned message lacks.
  EXPECT_THAT(lines, ::testing::ElementsAre(LogMessage{.message = "Error: Sample error 7",
                                                       .level = LogMessageLevel::Error}));
}

TEST(FuncCommon, MeshResultSharesTheGivenMesh) {
  const mesh::SharedMesh input = mesh::share(shapes::tetrahedron());
  std::vector<LogMessage> lines;
  const Value value = mesh_result(input, MeshAnalysis{.bounding_box = false, .detailed = false},
                                  collect_into(lines));
  // Compares addresses, so an equal copy of the mesh would fail.
  EXPECT_EQ(value.get_shared_mesh().get(), input.get());
  EXPECT_TRUE(lines.empty());
}

TEST(FuncCommon, GroupResultRunsTheGroupReport) {
  auto group = std::make_shared<const interpreter::MeshArray>(
      interpreter::MeshArray{mesh::share(shapes::closed_box()), mesh::share(shapes::two_boxes())});
  std::vector<LogMessage> lines;
  const Value value = group_result(group, true, collect_into(lines));
  EXPECT_EQ(&value.get_mesh_array(), group.get());
  std::vector<std::string> texts;
  for (const LogMessage& line : lines) {
    EXPECT_EQ(line.level, LogMessageLevel::Info);
    texts.push_back(line.message);
  }
  // Dimensions 4, 1 and 1 give a diagonal of sqrt(16 + 1 + 1) = 4.243, written as 4.24.
  EXPECT_THAT(
      texts, ::testing::ElementsAre("The group contains 2 meshes",
                                    "Union bounding box properties:", "Center = [2.00, 0.50, 0.50]",
                                    "Dimensions = [4.00, 1.00, 1.00]", "Diagonal length = 4.24"));

  // Drops the five lines of the first call, which would fail the emptiness check below.
  lines.clear();
  (void)group_result(group, false, collect_into(lines));
  EXPECT_TRUE(lines.empty());
}

TEST(FuncCommon, ArgumentsOutOfRangeStop) {
  const std::vector<Value> args = {Value::make_boolean(true)};
  MV_EXPECT_STOP((void)arg(args, 1), "index out of bounds: the len is 1 but the index is 1");
  // Index 0 exists, so a start of 0 fails only at the second flag, index 1.
  MV_EXPECT_STOP((void)read_mesh_analysis(args, 0),
                 "index out of bounds: the len is 1 but the index is 1");
}

}  // namespace
}  // namespace morvex::interpreter_funcs
