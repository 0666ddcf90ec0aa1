#pragma once
// The pipeline steps that "Voxelize Mesh", "Intersection", "Union", "Difference", "Voxel
// Noise" and "Voxel Morph" share, and their error types.
//
// Every voxel operation runs, in this order: the voxel size check, the voxel count estimate
// and its "Voxel count = {}" line, the limit of 100000 voxels while "Prevent Unsafe Settings"
// is on, the voxel work, the emptiness check and the meshing. Besides that limit, which only
// guards against slow settings, the pipeline refuses work that cannot be done at any setting
// (a project file can hold any value, and "Grow" enlarges grids beyond the estimate):
//   - grids of more than max_held_voxel_count voxels, or reaching beyond the voxel coordinate
//     range or the finite float positions (GridTooLarge, GridOutOfRange);
//   - surface voxelizations of more than max_surface_sample_count samples, which very uneven
//     voxel sizes or very long thin faces would need (TooManySamples);
//   - meshes of more than max_voxel_mesh_face_count faces (TooManyFaces);
//   - voxels finer than the float precision of the mesh coordinates allows
//     (BelowFloatPrecision): the surface samples of a mesh far from the origin would stray
//     out of its grid.
// Each is checked before anything is allocated for it.

#include "base/log_message.h"
#include "base/result.h"
#include "mesh/bounding_box.h"
#include "mesh/mesh.h"
#include "mesh/value_range.h"
#include "mesh/voxel_cloud.h"

#include <glm/vec3.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace morvex::interpreter_funcs {

// --- Limits ---

// Largest estimated voxel count while "Prevent Unsafe Settings" is on.
inline constexpr uint32_t voxel_limit = 100000;
// Safety margin of the voxel size suggested when the limit refuses.
inline constexpr float voxel_suggestion_factor = 1.1f;
// Largest grid the operations make, whatever the settings: five bytes per voxel, and an
// operation holds up to three such grids at once (two clouds and a re-grid) besides its
// scratch; about 23 bytes per voxel at the peak of "Union" (46 MB at 2 million voxels), so
// about 3 GB here.
inline constexpr uint64_t max_held_voxel_count = uint64_t{1} << 27;
// Largest number of surface samples of one mesh voxelization (some seconds of work).
inline constexpr uint64_t max_surface_sample_count = uint64_t{1} << 32;
// Largest mesh the meshing makes, in faces before the weld. The joined cell meshes and the
// weld take about 125 bytes per face at their peak, so about 4 GB here.
inline constexpr uint64_t max_voxel_mesh_face_count = uint64_t{1} << 25;

// --- Errors ---

// Why a voxel operation failed. The six operations' error types wrap it; they differ only in
// the text of EmptyScalarField and the hints of the grid errors.
struct VoxelFailure {
  enum class Kind : uint8_t {
    WeldFailed = 0,                 // the meshing welded every face away
    EmptyScalarField = 1,           // no voxel is volume after the voxel work
    VoxelDimensionsZeroOrLess = 2,  // a voxel size component <= 0 or NaN
    TooManyVoxels = 3,              // the estimate is beyond voxel_limit
    GridTooLarge = 4,               // a grid of more than max_held_voxel_count voxels
    GridOutOfRange = 5,             // a grid beyond the voxel coordinates or finite positions
    TooManySamples = 6,             // more than max_surface_sample_count surface samples
    TooManyFaces = 7,               // a mesh of more than max_voxel_mesh_face_count faces
    BelowFloatPrecision = 8,        // voxels too fine for the mesh's distance from the origin
  };

  Kind kind = Kind::WeldFailed;
  uint32_t limit = 0;              // TooManyVoxels: the limit
  glm::vec3 suggested_size{0.0f};  // TooManyVoxels: the suggested voxel size
  uint64_t count = 0;              // GridTooLarge: voxels; TooManySamples: samples;
                                   // TooManyFaces: faces (saturated at UINT64_MAX)

  static VoxelFailure of(Kind kind) { return VoxelFailure{.kind = kind}; }
  static VoxelFailure too_many_voxels(uint32_t limit, glm::vec3 suggested_size) {
    return VoxelFailure{
        .kind = Kind::TooManyVoxels, .limit = limit, .suggested_size = suggested_size};
  }
  static VoxelFailure with_count(Kind kind, uint64_t count) {
    return VoxelFailure{.kind = kind, .count = count};
  }

  friend bool operator==(const VoxelFailure&, const VoxelFailure&) = default;
};

// The operation-specific parts of the display texts.
struct VoxelErrorTexts {
  std::string_view empty_scalar_field;  // EmptyScalarField
  std::string_view grid_hint;           // the advice after GridTooLarge and GridOutOfRange
};

// The display text of `failure` for an operation with `texts`.
std::string voxel_failure_text(const VoxelFailure& failure, const VoxelErrorTexts& texts);
// The variant name with its fields: "WeldFailed", "TooManyVoxels(100000, 2.2, 2.2, 2.2)",
// "GridTooLarge(134217729)".
std::string debug_string(const VoxelFailure& failure);

// One operation's error type: a VoxelFailure shown with the operation's texts.
template <typename Op>
struct VoxelError {
  VoxelFailure failure;

  friend bool operator==(const VoxelError&, const VoxelError&) = default;
};

template <typename Op>
std::string to_string(const VoxelError<Op>& error) {
  return voxel_failure_text(error.failure, Op::texts);
}
template <typename Op>
std::string debug_string(const VoxelError<Op>& error) {
  return debug_string(error.failure);
}

struct VoxelizeOp {
  static constexpr VoxelErrorTexts texts{
      .empty_scalar_field = "The resulting scalar field is empty",
      .grid_hint = "Try setting a larger voxel size or a smaller Grow."};
};
struct VoxelNoiseOp {
  static constexpr VoxelErrorTexts texts{
      .empty_scalar_field = "The resulting scalar field is empty",
      .grid_hint = "Try setting a larger voxel size or a smaller block."};
};
struct VoxelBooleanIntersectionOp {
  static constexpr VoxelErrorTexts texts = VoxelizeOp::texts;
};
struct VoxelBooleanDifferenceOp {
  static constexpr VoxelErrorTexts texts = VoxelizeOp::texts;
};
struct VoxelBooleanUnionOp {
  static constexpr VoxelErrorTexts texts{
      .empty_scalar_field = "Scalar field from input meshes or the resulting mesh is empty",
      .grid_hint = "Try setting a larger voxel size or a smaller Grow."};
};
struct VoxelInterpolatedUnionOp {
  static constexpr VoxelErrorTexts texts{
      .empty_scalar_field = "Scalar field from input meshes or the resulting mesh is empty",
      .grid_hint = "Try setting a larger voxel size."};
};

using VoxelizeError = VoxelError<VoxelizeOp>;
using VoxelNoiseError = VoxelError<VoxelNoiseOp>;
using VoxelBooleanIntersectionError = VoxelError<VoxelBooleanIntersectionOp>;
using VoxelBooleanDifferenceError = VoxelError<VoxelBooleanDifferenceOp>;
using VoxelBooleanUnionError = VoxelError<VoxelBooleanUnionOp>;
using VoxelInterpolatedUnionError = VoxelError<VoxelInterpolatedUnionOp>;

// --- Pipeline steps ---

// Step 1: VoxelDimensionsZeroOrLess unless every component is > 0 (NaN fails). Logs nothing.
[[nodiscard]] Result<Ok, VoxelFailure> check_voxel_size(glm::vec3 voxel_size);

// Steps 3 and 4: writes "Voxel count = {count}", then refuses a count beyond voxel_limit with
// TooManyVoxels and the suggested size voxel_size * cbrt(count / 100000) * 1.1 (single
// precision, multiplied in that order) while `prevent_unsafe` is on.
[[nodiscard]] Result<Ok, VoxelFailure> check_voxel_count(uint32_t count, glm::vec3 voxel_size,
                                                         bool prevent_unsafe, const LogSink& log);

// The larger of the two meshes' estimates over their own boxes ("Intersection",
// "Difference").
uint32_t estimate_larger_voxel_count(const mesh::Mesh& a, const mesh::Mesh& b,
                                     glm::vec3 voxel_size);
// The estimate over the union of the two meshes' boxes ("Union", "Voxel Morph").
uint32_t estimate_united_voxel_count(const mesh::Mesh& a, const mesh::Mesh& b,
                                     glm::vec3 voxel_size);

// The volume of "Voxelize Mesh" and the booleans: with `fill_closed_volumes` Unbounded ..
// Included(grow), the inside of closed shells included; without, Included(-grow) ..
// Included(grow), a shell around the surface.
mesh::ValueRange grown_volume_range(bool fill_closed_volumes, uint32_t grow);

// Checks, before anything is allocated, that the voxelization of `mesh` over its box grown by
// `growth` voxels can be done: the grid can be held, every surface sample lands inside it
// despite float rounding, and the sampling is within max_surface_sample_count. Returns the
// grid's voxel count. The two-mesh operations check both meshes before voxelizing either.
[[nodiscard]] Result<uint64_t, VoxelFailure> check_surface_voxelization(const mesh::Mesh& mesh,
                                                                        glm::vec3 voxel_size,
                                                                        uint32_t growth);

// The surface of `mesh` voxelized with the surface value 0.0 over its box grown by `growth`
// voxels (ScalarField::from_mesh), after check_surface_voxelization.
[[nodiscard]] Result<mesh::ScalarField, VoxelFailure> voxelize_surface(const mesh::Mesh& mesh,
                                                                       glm::vec3 voxel_size,
                                                                       uint32_t growth);

// An empty grid over `box` (ScalarField::new_field), after checking that it can be held.
[[nodiscard]] Result<mesh::ScalarField, VoxelFailure> empty_grid(const mesh::BoundingBoxF& box,
                                                                 glm::vec3 voxel_size);

// Checks that the block spanning both grids can be held and returns its voxel count: a
// re-grid of `a` to hold both volumes ("Union", "Voxel Morph") stays within it.
[[nodiscard]] Result<uint64_t, VoxelFailure> check_united_grid(const mesh::ScalarField& a,
                                                               const mesh::ScalarField& b);

// A kernel refusal of a grid as the operations' error.
VoxelFailure grid_failure(mesh::VoxelGridError error, uint64_t voxel_count);

// The last steps: EmptyScalarField when no voxel is volume for `range`; TooManyFaces when the
// mesh would be larger than max_voxel_mesh_face_count faces; then marching cubes or blocky
// meshing, WeldFailed when that yields nothing.
[[nodiscard]] Result<mesh::Mesh, VoxelFailure> mesh_voxels(const mesh::ScalarField& field,
                                                           const mesh::ValueRange& range,
                                                           bool marching_cubes);

// --- The booleans ---

enum class VoxelBoolean : uint8_t { Intersection, Union, Difference };

// The arguments of "Intersection", "Union" and "Difference" after the two meshes.
struct VoxelBooleanSettings {
  glm::vec3 voxel_size{1.0f};
  uint32_t grow = 0;
  bool fill_closed_volumes = true;
  bool marching_cubes = true;
  bool prevent_unsafe = true;
};

// The whole pipeline of a boolean: both meshes voxelized and turned into distance fields, the
// first cloud combined with the second, the result meshed.
[[nodiscard]] Result<mesh::Mesh, VoxelFailure> voxel_boolean(VoxelBoolean boolean,
                                                             const mesh::Mesh& first,
                                                             const mesh::Mesh& second,
                                                             const VoxelBooleanSettings& settings,
                                                             const LogSink& log);

}  // namespace morvex::interpreter_funcs
