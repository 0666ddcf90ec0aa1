#include "interpreter_funcs/voxelize.h"

#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"

#include <array>

namespace morvex::interpreter_funcs {

using namespace interpreter;

namespace {

constexpr FuncInfo func_info{
    .name = "Voxelize Mesh",
    .description =
        "VOXELIZE MESH\n"
        "\n"
        "Converts the input mesh geometry into voxel cloud and materializes the resulting voxel "
        "cloud into a welded mesh.\n"
        "\n"
        "Voxels are three-dimensional pixels. They exist in a regular three-dimensional grid of "
        "arbitrary dimensions (voxel size). The voxel can be turned on (be a volume) or off (be a "
        "void). The voxels can be materialized as rectangular blocks. Voxelized meshes can be "
        "effectively smoothened by Laplacian relaxation.\n"
        "            \n"
        "The input mesh will be marked used and thus invisible in the viewport. It can still be "
        "used in subsequent operations.\n"
        "\n"
        "The resulting mesh geometry will be named 'Voxelized Mesh'.",
    .return_value_name = "Voxelized Mesh"};

constexpr std::array param_table{params::input_mesh,
                                 params::voxel_size,
                                 params::grow,
                                 params::fill_closed_volumes,
                                 params::marching_cubes,
                                 params::prevent_unsafe_settings,
                                 params::bounding_box_analysis,
                                 params::detailed_mesh_analysis};

}  // namespace

const FuncInfo& FuncVoxelize::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncVoxelize::param_info() const {
  return param_table;
}

// TODO: placeholder until the operation is built; it fails like any failing call.
Result<Value, FuncError> FuncVoxelize::call(std::span<const Value> args, LogSink& log) {
  (void)args;
  return fail_with_message("Not implemented yet", log);
}

}  // namespace morvex::interpreter_funcs
