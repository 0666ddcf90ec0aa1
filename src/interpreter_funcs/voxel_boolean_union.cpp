/*
 * Describes the voxel union to the interpreter through its name, help text and the parameter list
 * it shares with the other booleans. Its call reads no argument and returns the error built by
 * fail_with_message, so no mesh comes out of it.
 */
#include "interpreter_funcs/voxel_boolean_union.h"

#include "interpreter_funcs/func_common.h"
#include "interpreter_funcs/voxel_boolean_params.h"

#include <array>

namespace morvex::interpreter_funcs {

using namespace interpreter;

namespace {

// The result name stands both in return_value_name and in the last sentence of the description;
// keep the two equal.
constexpr FuncInfo func_info{
    .name = "Union",
    .description =
        "BOOLEAN UNION OF VOXEL CLOUDS FROM TWO MESH GEOMETRIES\n"
        "\n"
        "Converts the input mesh geometries into voxel clouds, then performs boolean union of the "
        "first and second voxel clouds and eventually materializes the resulting voxel cloud into "
        "a welded mesh. Boolean union joins the volumes of the input mesh geometries (does not "
        "remove any volume). It is equivalent to logical OR operation.\n"
        "\n"
        "Voxels are three-dimensional pixels. They exist in a regular three-dimensional grid of "
        "arbitrary dimensions (voxel size). The voxel can be turned on (be a volume) or off (be a "
        "void). The voxels can be materialized as rectangular blocks. Voxelized meshes can be "
        "effectively smoothened by Laplacian relaxation.\n"
        "            \n"
        "The input meshes will be marked used and thus invisible in the viewport. They can still "
        "be used in subsequent operations.\n"
        "\n"
        "The resulting mesh geometry will be named 'Union Mesh'.",
    .return_value_name = "Union Mesh"};

}  // namespace

const FuncInfo& FuncVoxelBooleanUnion::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncVoxelBooleanUnion::param_info() const {
  // The span views a table with static storage, so it stays valid after the return. A change to
  // that table alters this operation's parameters together with those of the intersection.
  return voxel_boolean_params();
}

// TODO: placeholder until the operation is built; it fails like any failing call.
Result<Value, FuncError> FuncVoxelBooleanUnion::call(std::span<const Value> args, LogSink& log) {
  (void)args;
  return fail_with_message("Not implemented yet", log);
}

}  // namespace morvex::interpreter_funcs
