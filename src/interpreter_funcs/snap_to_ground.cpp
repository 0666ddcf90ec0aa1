#include "interpreter_funcs/snap_to_ground.h"

#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"

#include <array>

namespace morvex::interpreter_funcs {

using namespace interpreter;

namespace {

constexpr FuncInfo func_info{.name = "Snap To Ground",
                             .description =
                                 "SNAP MESH GEOMETRY TO GROUND AND/OR WORLD ORIGIN\n"
                                 "\n"
                                 "Move to origin moves the mesh geometry so that its local center "
                                 "matches the world origin.\n"
                                 "Snap to ground moves the mesh geometry so that its bottommost "
                                 "vertexes vertical coordinate is zero (sits on the ground).\n"
                                 "\n"
                                 "The two options can be combined.\n"
                                 "\n"
                                 "The input mesh will be marked used and thus invisible in the "
                                 "viewport. It can still be used in subsequent operations.\n"
                                 "\n"
                                 "The resulting mesh geometry will be named 'Snapped Mesh'.",
                             .return_value_name = "Snapped Mesh"};

constexpr std::array param_table{
    params::input_mesh,
    ParamInfo{.name = "Move to origin",
              .description = "Moves the mesh geometry so that its local center matches the world "
                             "origin. The center is the middle of the bounding box.",
              .refinement = RefinementBoolean{.default_value = true}},
    ParamInfo{.name = "Snap to ground",
              .description =
                  "Moves the mesh geometry so that its bottommost vertexes vertical coordinate is "
                  "zero (sits on the ground). Only the vertical position changes.",
              .refinement = RefinementBoolean{.default_value = true}},
    params::bounding_box_analysis, params::detailed_mesh_analysis};

}  // namespace

const FuncInfo& FuncSnapToGround::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncSnapToGround::param_info() const {
  return param_table;
}

Result<Value, FuncError> FuncSnapToGround::call(std::span<const Value> args, LogSink& log) {
  (void)args;
  return fail_with_message("Not implemented yet", log);
}

}  // namespace morvex::interpreter_funcs
