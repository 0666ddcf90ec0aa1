/*
 * Holds the parameter table of the voxel booleans next to the function that reads its settings
 * back, because the two must agree on positions.
 */
#include "interpreter_funcs/voxel_boolean_params.h"

#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"

#include <array>

namespace morvex::interpreter_funcs {

namespace {

constexpr std::array param_table{
    params::first_mesh,
    params::second_mesh,
    params::voxel_size,
    params::grow,
    params::fill_closed_volumes,
    params::marching_cubes,
    params::prevent_unsafe_settings,
    params::bounding_box_analysis,
    params::detailed_mesh_analysis,
};

}  // namespace

std::span<const interpreter::ParamInfo> voxel_boolean_params() {
  return param_table;
}

VoxelBooleanSettings read_voxel_boolean_settings(std::span<const interpreter::Value> args) {
  // Indices 2 to 6 match voxel_size to prevent_unsafe_settings in param_table. Reordering the
  // table means changing these numbers, and also the index 7 at which callers start reading the
  // analysis flags.
  return VoxelBooleanSettings{.voxel_size = arg(args, 2).get_float3(),
                              .grow = arg(args, 3).get_uint(),
                              .fill_closed_volumes = arg(args, 4).get_boolean(),
                              .marching_cubes = arg(args, 5).get_boolean(),
                              .prevent_unsafe = arg(args, 6).get_boolean()};
}

}  // namespace morvex::interpreter_funcs
