#include "interpreter_funcs/create_uv_sphere.h"

#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"

#include <array>
#include <optional>

namespace morvex::interpreter_funcs {

using namespace interpreter;

namespace {

constexpr FuncInfo func_info{
    .name = "Create UV Sphere",
    .description =
        "CREATE UV MESH SPHERE\n"
        "\n"
        "Creates a new mesh sphere made of segments ordered into parallels and meridians, which "
        "intersect on poles. The default size of the sphere is 1x1x1 model units. A high number of "
        "parallels and meridians will produce smoother sphere but heavier geometry.\n"
        "\n"
        "The resulting mesh geometry will be named 'Sphere'.",
    .return_value_name = "Sphere"};

constexpr std::array param_table{
    ParamInfo{.name = "Center",
              .description = "Center of the sphere in absolute model units. Rotation and scale are "
                             "applied around this point.",
              .refinement = RefinementFloat3{.min = std::nullopt,
                                             .max = std::nullopt,
                                             .default_x = 0.0f,
                                             .default_y = 0.0f,
                                             .default_z = 0.0f}},
    ParamInfo{.name = "Rotate (deg)",
              .description = "Rotation of the sphere in degrees. The sphere is turned about the "
                             "world X axis first, then about Y, then about Z.",
              .refinement = RefinementFloat3{.min = std::nullopt,
                                             .max = std::nullopt,
                                             .default_x = 0.0f,
                                             .default_y = 0.0f,
                                             .default_z = 0.0f}},
    ParamInfo{.name = "Scale",
              .description = "Scale of the sphere as a relative factor. The default of 1 gives a "
                             "diameter of one model unit.",
              .refinement = RefinementFloat3{.min = std::nullopt,
                                             .max = std::nullopt,
                                             .default_x = 1.0f,
                                             .default_y = 1.0f,
                                             .default_z = 1.0f}},
    ParamInfo{.name = "Parallels",
              .description = "The number of parallels must be greater than 2. More parallels make "
                             "the sphere rounder from pole to pole but add vertices and faces.",
              .refinement = RefinementUint{.default_value = 8, .min = 2, .max = std::nullopt}},
    ParamInfo{.name = "Meridians",
              .description = "The number of meridians must be greater than 3. More meridians make "
                             "the sphere rounder around its axis but add vertices and faces.",
              .refinement = RefinementUint{.default_value = 8, .min = 3, .max = std::nullopt}},
    params::smooth_normals,
    params::bounding_box_analysis,
    params::detailed_mesh_analysis};

}  // namespace

const FuncInfo& FuncCreateUvSphere::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncCreateUvSphere::param_info() const {
  return param_table;
}

Result<Value, FuncError> FuncCreateUvSphere::call(std::span<const Value> args, LogSink& log) {
  (void)args;
  return fail_with_message("Not implemented yet", log);
}

}  // namespace morvex::interpreter_funcs
