/*
 * Blends the shapes of two meshes: each surface is voxelized, the first cloud is enlarged to span
 * both, both become distance fields, and the blended distances are meshed. call unpacks the
 * arguments by their position in param_table and hands them to voxel_morph, which runs the cheap
 * refusals before the work that takes memory. The blend is written into the first cloud, and the
 * second only supplies values to it. A refusal travels back as a VoxelFailure and is wrapped in
 * this operation's error type just before it is reported.
 */
#include "interpreter_funcs/voxel_interpolated_union.h"

#include "base/invariant.h"
#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"
#include "interpreter_funcs/voxel_common.h"
#include "mesh/bounding_box.h"
#include "mesh/value_range.h"
#include "mesh/voxel_cloud.h"

#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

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

// The order is the argument order that call reads by index: the factor is 4 and the two analysis
// switches are 7 and 8. An entry added or moved here needs the same shift there.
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

// Both meshes are voxelized with a fixed growth of one voxel.
constexpr uint32_t morph_growth = 1;

// The arguments that follow the two meshes, without the analysis switches, which call passes to
// mesh_result instead.
struct MorphSettings {
  glm::vec3 voxel_size{1.0f};
  bool fill_closed_volumes = true;
  float factor = 0.5f;
  bool marching_cubes = true;
  bool prevent_unsafe = true;
};

Result<mesh::Mesh, VoxelFailure> voxel_morph(const mesh::Mesh& first, const mesh::Mesh& second,
                                             const MorphSettings& settings, const LogSink& log) {
  const glm::vec3 v = settings.voxel_size;
  // First, so that the estimate and the grids never see a zero, negative or NaN size.
  if (Result<Ok, VoxelFailure> checked = check_voxel_size(v); !checked)
    return Err{checked.error()};
  // The estimate spans both meshes because the first grid is later enlarged to hold both. Two
  // small meshes far apart thus also count the space between them.
  const uint32_t count = estimate_united_voxel_count(first, second, v);
  if (Result<Ok, VoxelFailure> checked = check_voxel_count(count, v, settings.prevent_unsafe, log);
      !checked) {
    return Err{checked.error()};
  }

  // Both meshes are checked before either is voxelized, so a second mesh that cannot be done is
  // refused before time and memory go into the first.
  for (const mesh::Mesh* input : {&first, &second}) {
    if (Result<uint64_t, VoxelFailure> checked =
            check_surface_voxelization(*input, v, morph_growth);
        !checked) {
      return Err{checked.error()};
    }
  }
  Result<mesh::ScalarField, VoxelFailure> a = voxelize_surface(first, v, morph_growth);
  if (!a)
    return Err{a.error()};
  Result<mesh::ScalarField, VoxelFailure> b = voxelize_surface(second, v, morph_growth);
  if (!b)
    return Err{b.error()};
  // Values are distances from the surface, which is 0. With filling, an inside voxel at -2 counts
  // as volume; without it only voxels at exactly 0 do.
  const mesh::ValueRange range =
      settings.fill_closed_volumes
          ? mesh::ValueRange{mesh::RangeBound::unbounded(), mesh::RangeBound::included(0.0f)}
          : mesh::ValueRange::closed(0.0f, 0.0f);

  // The first cloud is re-gridded to hold both clouds' voxel centres; the second keeps its own.
  const mesh::BoundingBoxF boxes[] = {a->bounding_box(), b->bounding_box()};
  const std::optional<mesh::BoundingBoxF> united = mesh::bounding_box_union(boxes);
  MV_ENSURE(united.has_value(), "Failed to create union box");
  // Checked before the resize allocates; the count is kept because a refusal by the resize itself
  // is reported with it.
  const Result<uint64_t, VoxelFailure> voxel_count = check_united_grid(*a, *b);
  if (!voxel_count)
    return Err{voxel_count.error()};
  if (Result<Ok, mesh::VoxelGridError> resized = a->resize_to_bounding_box(*united); !resized)
    return Err{grid_failure(resized.error(), *voxel_count)};

  // After the resize, so that the first field also covers the voxels it gained. Both fields use
  // one range, since the blend needs distances measured the same way.
  a->compute_distance_field(range);
  b->compute_distance_field(range);
  // Voxels without a counterpart value in the second cloud lose theirs.
  a->interpolate(*b, settings.factor);
  return mesh_voxels(*a, range, settings.marching_cubes);
}

}  // namespace

const FuncInfo& FuncVoxelInterpolatedUnion::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncVoxelInterpolatedUnion::param_info() const {
  return param_table;
}

Result<Value, FuncError> FuncVoxelInterpolatedUnion::call(std::span<const Value> args,
                                                          LogSink& log) {
  const mesh::Mesh& first = arg(args, 0).get_mesh();
  const mesh::Mesh& second = arg(args, 1).get_mesh();
  const MorphSettings settings{.voxel_size = arg(args, 2).get_float3(),
                               .fill_closed_volumes = arg(args, 3).get_boolean(),
                               .factor = arg(args, 4).get_float(),
                               .marching_cubes = arg(args, 5).get_boolean(),
                               .prevent_unsafe = arg(args, 6).get_boolean()};
  const MeshAnalysis analysis = read_mesh_analysis(args, 7);

  Result<mesh::Mesh, VoxelFailure> made = voxel_morph(first, second, settings, log);
  if (!made)
    return fail(VoxelInterpolatedUnionError{made.error()}, log);
  return mesh_result(std::move(*made), analysis, log);
}

}  // namespace morvex::interpreter_funcs
