#include "interpreter_funcs/voxel_boolean_params.h"

#include "interpreter_funcs/common_params.h"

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

}  // namespace morvex::interpreter_funcs
