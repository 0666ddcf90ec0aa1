/*
 * Rebuilds one mesh out of voxels, optionally thickened and filled. The surface is voxelized into
 * a grid with room for the growth, a distance field is computed from that surface, and the mesh is
 * made from the voxels whose distance falls in a range. Filling does not alter the field, it only
 * widens that range; grow sets the range and also sizes the grid.
 */
#include "interpreter_funcs/voxelize.h"

#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"
#include "interpreter_funcs/voxel_common.h"
#include "mesh/bounding_box.h"
#include "mesh/voxel_cloud.h"

#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <utility>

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

// Read by index in call; the analysis switches sit at 6 and 7.
constexpr std::array param_table{params::input_mesh,
                                 params::voxel_size,
                                 params::grow,
                                 params::fill_closed_volumes,
                                 params::marching_cubes,
                                 params::prevent_unsafe_settings,
                                 params::bounding_box_analysis,
                                 params::detailed_mesh_analysis};

Result<mesh::Mesh, VoxelFailure> voxelize(const mesh::Mesh& input, glm::vec3 voxel_size,
                                          uint32_t grow, bool fill_closed_volumes,
                                          bool marching_cubes, bool prevent_unsafe,
                                          const LogSink& log) {
  if (Result<Ok, VoxelFailure> checked = check_voxel_size(voxel_size); !checked)
    return Err{checked.error()};
  // The estimate covers the input's own box, so it does not count the layers that grow adds; the
  // grid with them is checked in voxelize_surface.
  const uint32_t count =
      mesh::ScalarField::estimate_voxel_count(mesh::bounding_box(input), voxel_size);
  // With 800000 estimated voxels of size 1, the refusal suggests 1 * cbrt(8) * 1.1 = 2.2.
  if (Result<Ok, VoxelFailure> checked = check_voxel_count(count, voxel_size, prevent_unsafe, log);
      !checked) {
    return Err{checked.error()};
  }
  Result<mesh::ScalarField, VoxelFailure> field = voxelize_surface(input, voxel_size, grow);
  if (!field)
    return Err{field.error()};
  // The surface voxels hold 0, so this range measures the distances from the surface itself,
  // whatever grow and fill_closed_volumes say.
  field->compute_distance_field(mesh::ValueRange::closed(0.0f, 0.0f));
  // With grow 2, a voxel at distance 2 is volume and one at 3 is not. Filling also takes in the
  // inside of closed shells; without it the range is -2 to 2, a shell on both sides of the
  // surface. Grow 0 without filling leaves just the surface voxels.
  return mesh_voxels(*field, grown_volume_range(fill_closed_volumes, grow), marching_cubes);
}

}  // namespace

const FuncInfo& FuncVoxelize::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncVoxelize::param_info() const {
  return param_table;
}

Result<Value, FuncError> FuncVoxelize::call(std::span<const Value> args, LogSink& log) {
  const mesh::Mesh& input = arg(args, 0).get_mesh();
  const glm::vec3 voxel_size = arg(args, 1).get_float3();
  const uint32_t grow = arg(args, 2).get_uint();
  const bool fill_closed_volumes = arg(args, 3).get_boolean();
  const bool marching_cubes = arg(args, 4).get_boolean();
  const bool prevent_unsafe = arg(args, 5).get_boolean();
  const MeshAnalysis analysis = read_mesh_analysis(args, 6);

  Result<mesh::Mesh, VoxelFailure> made =
      voxelize(input, voxel_size, grow, fill_closed_volumes, marching_cubes, prevent_unsafe, log);
  if (!made)
    return fail(VoxelizeError{made.error()}, log);
  return mesh_result(std::move(*made), analysis, log);
}

}  // namespace morvex::interpreter_funcs
