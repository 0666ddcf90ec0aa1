#pragma once
// Inputs and helpers for the voxel operation tests: boxes made by "Create Box", the six
// operations' identifiers, and a fixture that calls them the way the interpreter does.

#include "interpreter_funcs/func_call.h"
#include "mesh/bounding_box.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace morvex::interpreter_funcs::testing {

constexpr uint64_t create_plane_ident = 0;
constexpr uint64_t create_box_ident = 1;
constexpr uint64_t voxelize_ident = 8000;
constexpr uint64_t intersection_ident = 8001;
constexpr uint64_t union_ident = 8002;
constexpr uint64_t difference_ident = 8003;
constexpr uint64_t noise_ident = 8004;
constexpr uint64_t morph_ident = 10000;

class VoxelTest : public ::testing::Test {
 protected:
  Func& op(uint64_t ident) { return func(table, ident); }

  // The operation with its defaults, the named parameters replaced.
  FuncCall run(uint64_t ident, std::vector<std::pair<std::string_view, Value>> changes = {}) {
    return call(op(ident), args_with(op(ident), std::move(changes)));
  }

  // The axis-aligned box from `min` to `max`, 8 vertices and 12 faces, as a Mesh value.
  //      7-------6
  //     /|      /|
  //    4-------5 |   max
  //    | 3-----|-2
  //    |/      |/
  //    0-------1   min
  Value box(glm::vec3 min, glm::vec3 max) {
    const FuncCall made =
        run(create_box_ident, {{"Center", Value::make_float3((min + max) * 0.5f)},
                               {"Scale", Value::make_float3(max - min)},
                               {"Bounding Box Analysis", Value::make_boolean(false)}});
    return Value::make_mesh(made.shared_mesh());
  }

  // The unit plane at the origin in the XY plane (z extent 0).
  Value plane() {
    const FuncCall made =
        run(create_plane_ident, {{"Bounding Box Analysis", Value::make_boolean(false)}});
    return Value::make_mesh(made.shared_mesh());
  }

  interpreter::FuncTable table = build_func_table();
};

// Flags that leave only the operation's own lines in the log.
inline std::pair<std::string_view, Value> no_box_report() {
  return {"Bounding Box Analysis", Value::make_boolean(false)};
}
inline std::pair<std::string_view, Value> detailed_report() {
  return {"Detailed Mesh Analysis", Value::make_boolean(true)};
}
inline std::pair<std::string_view, Value> unsafe_allowed() {
  return {"Prevent Unsafe Settings", Value::make_boolean(false)};
}
inline std::pair<std::string_view, Value> blocky() {
  return {"Marching Cubes", Value::make_boolean(false)};
}
inline std::pair<std::string_view, Value> voxel_size(glm::vec3 size) {
  return {"Voxel Size", Value::make_float3(size)};
}

// The texts of the lines, without levels.
inline std::vector<std::string> texts(const std::vector<LogMessage>& lines) {
  std::vector<std::string> result;
  for (const LogMessage& line : lines)
    result.push_back(line.message);
  return result;
}

}  // namespace morvex::interpreter_funcs::testing
