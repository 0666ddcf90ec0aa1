/*
 * Runs the voxel intersection of two meshes as an operation with the parameter list shared by the
 * booleans. The work lies in voxel_boolean; call unpacks the arguments, passes them on, and turns
 * the outcome into a mesh value or this operation's own error type.
 */
#include "interpreter_funcs/voxel_boolean_intersection.h"

#include "interpreter_funcs/func_common.h"
#include "interpreter_funcs/voxel_boolean_params.h"
#include "interpreter_funcs/voxel_common.h"

#include <array>
#include <utility>

namespace morvex::interpreter_funcs {

using namespace interpreter;

namespace {

constexpr FuncInfo func_info{
    .name = "Intersection",
    .description =
        "BOOLEAN INTERSECTION OF VOXEL CLOUDS FROM TWO MESH GEOMETRIES\n"
        "\n"
        "Converts the input mesh geometries into voxel clouds, then performs boolean intersection "
        "of the first and second voxel clouds and eventually materializes the resulting voxel "
        "cloud into a welded mesh. Boolean intersection keeps only those parts of the volume, "
        "which are common to both input geometries. It is equivalent to logical AND operation.\n"
        "\n"
        "Voxels are three-dimensional pixels. They exist in a regular three-dimensional grid of "
        "arbitrary dimensions (voxel size). The voxel can be turned on (be a volume) or off (be a "
        "void). The voxels can be materialized as rectangular blocks. Voxelized meshes can be "
        "effectively smoothened by Laplacian relaxation.\n"
        "            \n"
        "The input meshes will be marked used and thus invisible in the viewport. They can still "
        "be used in subsequent operations.\n"
        "\n"
        "The resulting mesh geometry will be named 'Intersection Mesh'.",
    .return_value_name = "Intersection Mesh"};

}  // namespace

const FuncInfo& FuncVoxelBooleanIntersection::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncVoxelBooleanIntersection::param_info() const {
  return voxel_boolean_params();
}

Result<Value, FuncError> FuncVoxelBooleanIntersection::call(std::span<const Value> args,
                                                            LogSink& log) {
  const mesh::Mesh& first = arg(args, 0).get_mesh();
  const mesh::Mesh& second = arg(args, 1).get_mesh();
  const VoxelBooleanSettings settings = read_voxel_boolean_settings(args);
  // The analysis flags follow the two meshes (0 and 1) and the five voxel settings (2 to 6), hence
  // 7.
  const MeshAnalysis analysis = read_mesh_analysis(args, 7);

  // Checks the voxel size, the estimated count and both surfaces before it voxelizes either mesh.
  // With grow 2, a voxel counts as volume at distances from -2 to 2, or anything up to 2 when
  // closed volumes are filled.
  Result<mesh::Mesh, VoxelFailure> made =
      voxel_boolean(VoxelBoolean::Intersection, first, second, settings, log);
  // The wrapper records which operation failed, as the VoxelFailure inside is common to the voxel
  // operations.
  if (!made)
    return fail(VoxelBooleanIntersectionError{made.error()}, log);
  return mesh_result(std::move(*made), analysis, log);
}

}  // namespace morvex::interpreter_funcs
