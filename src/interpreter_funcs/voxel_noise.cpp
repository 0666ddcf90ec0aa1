#include "interpreter_funcs/voxel_noise.h"

#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"

#include <array>
#include <limits>
#include <optional>

namespace morvex::interpreter_funcs {

using namespace interpreter;

namespace {

constexpr FuncInfo func_info{
    .name = "Voxel Noise", .description = "", .return_value_name = "Noise Mesh"};

constexpr std::array param_table{
    ParamInfo{.name = "Block Start",
              .description = "",
              .refinement = RefinementFloat3{.min = std::nullopt,
                                             .max = std::nullopt,
                                             .default_x = -1.0f,
                                             .default_y = -1.0f,
                                             .default_z = -1.0f}},
    ParamInfo{.name = "Block End",
              .description = "",
              .refinement = RefinementFloat3{.min = std::nullopt,
                                             .max = std::nullopt,
                                             .default_x = 1.0f,
                                             .default_y = 1.0f,
                                             .default_z = 1.0f}},
    params::voxel_size_fine,
    ParamInfo{.name = "Noise Scale",
              .description = "",
              .refinement = RefinementFloat{.default_value = 0.1f,
                                            .min = std::numeric_limits<float>::min(),
                                            .max = std::nullopt}},
    ParamInfo{.name = "Time offset",
              .description = "",
              .refinement =
                  RefinementFloat{.default_value = 1.0f, .min = std::nullopt, .max = std::nullopt}},
    ParamInfo{
        .name = "Volume range",
        .description = "",
        .refinement =
            RefinementFloat2{.min = -1.0f, .max = 1.0f, .default_x = -0.25f, .default_y = 0.25f}},
    params::marching_cubes,
    params::prevent_unsafe_settings,
    params::bounding_box_analysis,
    params::detailed_mesh_analysis};

}  // namespace

const FuncInfo& FuncVoxelNoise::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncVoxelNoise::param_info() const {
  return param_table;
}

// TODO: placeholder until the operation is built; it fails like any failing call.
Result<Value, FuncError> FuncVoxelNoise::call(std::span<const Value> args, LogSink& log) {
  (void)args;
  return fail_with_message("Not implemented yet", log);
}

}  // namespace morvex::interpreter_funcs
