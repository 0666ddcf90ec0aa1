/*
 * Fills a box of voxels with noise values and meshes the voxels whose value lies in a chosen
 * range. No mesh goes in: call builds the block from two corners, and voxel_noise takes it through
 * the size check, the count estimate, the grid allocation, the fill and the meshing, stopping at
 * the first refusal. It computes no distance field, because the noise values themselves decide
 * what is volume.
 */
#include "interpreter_funcs/voxel_noise.h"

#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"
#include "interpreter_funcs/voxel_common.h"
#include "mesh/bounding_box.h"
#include "mesh/value_range.h"
#include "mesh/voxel_cloud.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace morvex::interpreter_funcs {

using namespace interpreter;

namespace {

constexpr FuncInfo func_info{
    .name = "Voxel Noise", .description = "", .return_value_name = "Noise Mesh"};

// call reads these by index, so the order matters: the two corners are 0 and 1, the analysis
// switches 8 and 9. The lower bound of the noise scale is the smallest positive normal float,
// which keeps zero out of the range while allowing very small scales.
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

// call sets every field from the arguments, so a default changed here has no effect on the
// interpreter function.
struct NoiseSettings {
  glm::vec3 voxel_size{0.1f};
  float noise_scale = 0.1f;
  float time_offset = 1.0f;
  glm::vec2 volume_range{-0.25f, 0.25f};
  bool marching_cubes = true;
  bool prevent_unsafe = true;
};

Result<mesh::Mesh, VoxelFailure> voxel_noise(const mesh::BoundingBoxF& block,
                                             const NoiseSettings& settings, const LogSink& log) {
  const glm::vec3 v = settings.voxel_size;
  if (Result<Ok, VoxelFailure> checked = check_voxel_size(v); !checked)
    return Err{checked.error()};
  // The grid covers the block without any growth. A block 2 units wide in each direction at voxel
  // size 0.1 gives about 20 voxels per axis, some 8000 in all, far below the limit of 100000.
  const uint32_t count = mesh::ScalarField::estimate_voxel_count(block, v);
  if (Result<Ok, VoxelFailure> checked = check_voxel_count(count, v, settings.prevent_unsafe, log);
      !checked) {
    return Err{checked.error()};
  }
  // The grid is still checked for whether it can be held when prevent_unsafe is off and the limit
  // above lets the count through.
  Result<mesh::ScalarField, VoxelFailure> field = empty_grid(block, v);
  if (!field)
    return Err{field.error()};
  // The new grid is empty, so meshing it before this fill would find no volume.
  field->fill_with_noise(settings.noise_scale, settings.time_offset);
  // A closed range: an x above y selects nothing.
  const mesh::ValueRange range =
      mesh::ValueRange::closed(settings.volume_range.x, settings.volume_range.y);
  // Both ends count as volume: with -0.25 and 0.25, a value of 0.25 is in and 0.3 is out. A range
  // that no voxel falls into comes back as EmptyScalarField.
  return mesh_voxels(*field, range, settings.marching_cubes);
}

}  // namespace

const FuncInfo& FuncVoxelNoise::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncVoxelNoise::param_info() const {
  return param_table;
}

Result<Value, FuncError> FuncVoxelNoise::call(std::span<const Value> args, LogSink& log) {
  const glm::vec3 block_start = arg(args, 0).get_float3();
  const glm::vec3 block_end = arg(args, 1).get_float3();
  const NoiseSettings settings{.voxel_size = arg(args, 2).get_float3(),
                               .noise_scale = arg(args, 3).get_float(),
                               .time_offset = arg(args, 4).get_float(),
                               .volume_range = arg(args, 5).get_float2(),
                               .marching_cubes = arg(args, 6).get_boolean(),
                               .prevent_unsafe = arg(args, 7).get_boolean()};
  const MeshAnalysis analysis = read_mesh_analysis(args, 8);

  // The corners may come in any order.
  const mesh::BoundingBoxF block = mesh::BoundingBoxF::new_box(block_start, block_end);
  Result<mesh::Mesh, VoxelFailure> made = voxel_noise(block, settings, log);
  if (!made)
    return fail(VoxelNoiseError{made.error()}, log);
  return mesh_result(std::move(*made), analysis, log);
}

}  // namespace morvex::interpreter_funcs
