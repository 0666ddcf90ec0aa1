#include "interpreter_funcs/voxel_interpolated_union.h"

#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"

#include <array>

namespace morvex::interpreter_funcs {

using namespace interpreter;

namespace {

constexpr FuncInfo func_info{
    .name = "Voxel Morph",
    .description =
        "VOXEL INTERPOLATION MORPH FROM TWO MESH GEOMETRIES\n"
        "\n"
        "Converts the input mesh geometries into voxel clouds, resizes both voxel clouds to be "
        "large enough to contain volumes from both of them then computes distance fields for both "
        "voxel clouds, interpolates values of the two distance fields by the given factor and "
        "eventually materializes the resulting voxel cloud into a welded mesh.\n"
        "\n"
        "Voxels are three-dimensional pixels. They exist in a regular three-dimensional grid of "
        "arbitrary dimensions (voxel size). The voxel can be turned on (be a volume) or off (be a "
        "void). The voxels can be materialized as rectangular blocks. Voxelized meshes can be "
        "effectively smoothened by Laplacian relaxation.\n"
        "            \n"
        "The input meshes will be marked used and thus invisible in the viewport. They can still "
        "be used in subsequent operations.\n"
        "\n"
        "The resulting mesh geometry will be named 'Interpolated Mesh'.",
    .return_value_name = "Interpolated Mesh"};

constexpr std::array param_table{
    params::first_mesh,
    params::second_mesh,
    params::voxel_size,
    params::fill_closed_volumes,
    ParamInfo{.name = "Factor",
              .description =
                  "Proportional interpolation factor between the first and the second mesh. 0 "
                  "gives the shape of the first mesh, 1 the shape of the second.",
              .refinement = RefinementFloat{.default_value = 0.5f, .min = 0.0f, .max = 1.0f}},
    params::marching_cubes,
    params::prevent_unsafe_settings,
    params::bounding_box_analysis,
    params::detailed_mesh_analysis};

}  // namespace

const FuncInfo& FuncVoxelInterpolatedUnion::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncVoxelInterpolatedUnion::param_info() const {
  return param_table;
}

// TODO: placeholder until the operation is built; it fails like any failing call.
Result<Value, FuncError> FuncVoxelInterpolatedUnion::call(std::span<const Value> args,
                                                          LogSink& log) {
  (void)args;
  return fail_with_message("Not implemented yet", log);
}

}  // namespace morvex::interpreter_funcs
