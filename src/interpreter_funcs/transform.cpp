#include "interpreter_funcs/transform.h"

#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"

#include <array>
#include <optional>

namespace morvex::interpreter_funcs {

using namespace interpreter;

namespace {

constexpr FuncInfo func_info{.name = "Transform",
                             .description =
                                 "TRANSFORM: MOVE, ROTATE, SCALE\n"
                                 "\n"
                                 "Moves, rotates and scales the mesh geometry, either around local "
                                 "object center or global origin.\n"
                                 "\n"
                                 "The input mesh will be marked used and thus invisible in the "
                                 "viewport. It can still be used in subsequent operations.\n"
                                 "\n"
                                 "The resulting mesh geometry will be named 'Transformed Mesh'.",
                             .return_value_name = "Transformed Mesh"};

constexpr std::array param_table{
    params::input_mesh,
    ParamInfo{
        .name = "Move",
        .description =
            "Translation (movement) in X, Y and Z direction. The distances are in model units.",
        .refinement = RefinementFloat3{.min = std::nullopt,
                                       .max = std::nullopt,
                                       .default_x = 0.0f,
                                       .default_y = 0.0f,
                                       .default_z = 0.0f}},
    ParamInfo{.name = "Rotate (deg)",
              .description = "Rotation around the X, Y and Z axis in degrees. The mesh is turned "
                             "about X first, then about Y, then about Z.",
              .refinement = RefinementFloat3{.min = std::nullopt,
                                             .max = std::nullopt,
                                             .default_x = 0.0f,
                                             .default_y = 0.0f,
                                             .default_z = 0.0f}},
    ParamInfo{.name = "Scale",
              .description = "Relative scaling factors for the world X, Y and Z axis. A factor of "
                             "1 keeps the size along its axis.",
              .refinement = RefinementFloat3{.min = std::nullopt,
                                             .max = std::nullopt,
                                             .default_x = 1.0f,
                                             .default_y = 1.0f,
                                             .default_z = 1.0f}},
    ParamInfo{.name = "Transform around object center",
              .description =
                  "Transforms the mesh geometry around the object's center instead of global "
                  "world origin. The center is the middle of the mesh's bounding box.",
              .refinement = RefinementBoolean{.default_value = true}},
    params::bounding_box_analysis,
    params::detailed_mesh_analysis};

}  // namespace

const FuncInfo& FuncTransform::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncTransform::param_info() const {
  return param_table;
}

Result<Value, FuncError> FuncTransform::call(std::span<const Value> args, LogSink& log) {
  (void)args;
  return fail_with_message("Not implemented yet", log);
}

}  // namespace morvex::interpreter_funcs
