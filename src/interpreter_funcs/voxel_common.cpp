#include "interpreter_funcs/voxel_common.h"

#include "base/invariant.h"
#include "mesh/blocky_mesh.h"
#include "mesh/marching_cubes.h"

#include <fmt/format.h>
#include <glm/common.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace morvex::interpreter_funcs {

using mesh::BoundingBoxF;
using mesh::Mesh;
using mesh::ScalarField;
using mesh::ValueRange;

namespace {

using Kind = VoxelFailure::Kind;

// A count computed in doubles as an unsigned 64-bit count; NaN and anything beyond saturate.
uint64_t saturated_count(double count) {
  // 2^64 is exactly representable; every double below it converts without overflow.
  constexpr double beyond = 18446744073709551616.0;
  if (!(count < beyond))
    return std::numeric_limits<uint64_t>::max();
  return count > 0.0 ? static_cast<uint64_t>(count) : 0;
}

// Rust-like debug text of a float: "2.2", "1.0", "inf", "NaN".
std::string debug_float(float value) {
  if (std::isnan(value))
    return "NaN";
  std::string text = fmt::format("{}", value);
  if (text.find_first_of(".ei") == std::string::npos)
    text += ".0";
  return text;
}

// The voxel coordinates a grid may use: the meshing visits one voxel beyond the grid on every
// side, so a margin of one stays inside the signed 32-bit range.
constexpr double lowest_coordinate = double(std::numeric_limits<int32_t>::min()) + 1.0;
constexpr double highest_coordinate = double(std::numeric_limits<int32_t>::max()) - 1.0;

// Checks the grid of voxels `first` to `last` (inclusive, whole numbers held in doubles) at
// voxel size `v` and returns its voxel count. Out of range: a coordinate that is not a number
// or beyond the margins above, an inverted axis, or a voxel centre one beyond the grid that is
// not a finite float.
Result<uint64_t, VoxelFailure> check_grid(const std::array<double, 3>& first,
                                          const std::array<double, 3>& last, glm::vec3 v) {
  double count = 1.0;
  for (int axis = 0; axis < 3; ++axis) {
    const double lo = first[axis];
    const double hi = last[axis];
    if (!(lo >= lowest_coordinate && hi <= highest_coordinate && lo <= hi))
      return Err{VoxelFailure::of(Kind::GridOutOfRange)};
    // Positions are formed in floats, as the kernel forms them.
    const float below = static_cast<float>(lo - 1.0) * v[axis];
    const float above = static_cast<float>(hi + 1.0) * v[axis];
    if (!std::isfinite(below) || !std::isfinite(above))
      return Err{VoxelFailure::of(Kind::GridOutOfRange)};
    count *= hi - lo + 1.0;
  }
  const uint64_t voxel_count = saturated_count(count);
  if (voxel_count > max_held_voxel_count)
    return Err{VoxelFailure::with_count(Kind::GridTooLarge, voxel_count)};
  return voxel_count;
}

// The grid ScalarField::new_field makes over `box`: floor(min / v) to ceil(max / v), computed
// in floats as there.
Result<uint64_t, VoxelFailure> check_box_grid(const BoundingBoxF& box, glm::vec3 v) {
  std::array<double, 3> first;
  std::array<double, 3> last;
  for (int axis = 0; axis < 3; ++axis) {
    first[axis] = double(std::floor(box.min[axis] / v[axis]));
    last[axis] = double(std::ceil(box.max[axis] / v[axis]));
  }
  return check_grid(first, last, v);
}

// The samples ScalarField::from_mesh takes: per face with D = ceil(longest edge / smallest
// voxel dimension) >= 1, the (D + 1) * (D + 2) / 2 barycentric points of its grid, computed
// in floats as there. Faces with a NaN corner and faces of one point take none.
double surface_sample_count(const Mesh& mesh, glm::vec3 v) {
  const float smallest = std::min({v.x, v.y, v.z});
  const std::span<const glm::vec3> positions = mesh.vertices();
  double total = 0.0;
  for (const mesh::TriangleFace& face : mesh.faces()) {
    const glm::vec3 p0 = positions[face.vertices[0]];
    const glm::vec3 p1 = positions[face.vertices[1]];
    const glm::vec3 p2 = positions[face.vertices[2]];
    const glm::vec3 e01 = p1 - p0, e12 = p2 - p1, e20 = p0 - p2;
    const float l01 = glm::dot(e01, e01), l12 = glm::dot(e12, e12), l20 = glm::dot(e20, e20);
    if (std::isnan(l01 + l12 + l20))
      continue;
    const float steps = std::ceil(std::sqrt(std::max({l01, l12, l20})) / smallest);
    if (!(steps >= 1.0f))
      continue;
    const double d = steps;
    total += (d + 1.0) * (d + 2.0) * 0.5;
  }
  return total;
}

// Whether every surface sample of a mesh in `box` (the mesh box grown by `growth` voxels) lands
// inside the grid from_mesh makes. A sample is a float barycentric combination of three
// corners: its weights sum to 1 within two roundings and the products and sums round three
// and two times, so it strays from the box by at most 3.5 * 2^-23 * |coordinate|; dividing
// it and the box by v rounds twice more, by 2^-24 * q each, with q = |coordinate| / v. The
// grid reaches half a voxel beyond the box, and `growth` voxels more (inflating only ever
// moves the bounds outward), so with 6 * 2^-23 * q < growth + 0.5 (a margin for the rounding
// of the grown box) no sample rounds to a voxel outside. Returns the largest q when it does
// not hold.
std::optional<double> check_sample_precision(const BoundingBoxF& box, glm::vec3 v,
                                             uint32_t growth) {
  constexpr double error_per_voxel = 6.0 / 8388608.0;  // 6 * 2^-23
  double largest = 0.0;
  for (int axis = 0; axis < 3; ++axis) {
    const double reach = std::max(std::abs(double(box.min[axis])), std::abs(double(box.max[axis])));
    largest = std::max(largest, reach / double(v[axis]));
  }
  if (largest * error_per_voxel < double(growth) + 0.5)
    return std::nullopt;
  return largest;
}

}  // namespace

// --- Errors ---

std::string voxel_failure_text(const VoxelFailure& failure, const VoxelErrorTexts& texts) {
  switch (failure.kind) {
    case Kind::WeldFailed:
      return "Welding of separate voxels failed due to high welding proximity tolerance";
    case Kind::EmptyScalarField:
      return std::string(texts.empty_scalar_field);
    case Kind::VoxelDimensionsZeroOrLess:
      return "One or more voxel dimensions are zero or less";
    case Kind::TooManyVoxels:
      return fmt::format(
          "Too many voxels. Limit set to {}. Try setting voxel size to [{:.3f}, {:.3f}, {:.3f}] "
          "or more.",
          failure.limit, failure.suggested_size.x, failure.suggested_size.y,
          failure.suggested_size.z);
    case Kind::GridTooLarge:
      return fmt::format(
          "The voxel grid would hold {} voxels, more than the {} voxels that can be held. {}",
          failure.count, max_held_voxel_count, texts.grid_hint);
    case Kind::GridOutOfRange:
      return fmt::format(
          "The voxel grid would reach beyond the voxel coordinates that can be held. {}",
          texts.grid_hint);
    case Kind::TooManySamples:
      return fmt::format(
          "Voxelizing the mesh surface would take {} samples, more than the limit of {}. Try "
          "setting a larger voxel size with components closer to each other.",
          failure.count, max_surface_sample_count);
    case Kind::TooManyFaces:
      return fmt::format(
          "The voxels would make a mesh of {} faces, more than the limit of {} faces. Try "
          "setting a larger voxel size.",
          failure.count, max_voxel_mesh_face_count);
    case Kind::BelowFloatPrecision:
      return fmt::format(
          "The voxel size is too small for the precision of the mesh coordinates, which reach "
          "{} voxels from the origin. Try setting a larger voxel size or moving the mesh closer "
          "to the origin.",
          failure.count);
  }
  return "";
}

std::string debug_string(const VoxelFailure& failure) {
  switch (failure.kind) {
    case Kind::WeldFailed:
      return "WeldFailed";
    case Kind::EmptyScalarField:
      return "EmptyScalarField";
    case Kind::VoxelDimensionsZeroOrLess:
      return "VoxelDimensionsZeroOrLess";
    case Kind::TooManyVoxels:
      return fmt::format(
          "TooManyVoxels({}, {}, {}, {})", failure.limit, debug_float(failure.suggested_size.x),
          debug_float(failure.suggested_size.y), debug_float(failure.suggested_size.z));
    case Kind::GridTooLarge:
      return fmt::format("GridTooLarge({})", failure.count);
    case Kind::GridOutOfRange:
      return "GridOutOfRange";
    case Kind::TooManySamples:
      return fmt::format("TooManySamples({})", failure.count);
    case Kind::TooManyFaces:
      return fmt::format("TooManyFaces({})", failure.count);
    case Kind::BelowFloatPrecision:
      return fmt::format("BelowFloatPrecision({})", failure.count);
  }
  return "";
}

// --- Size, estimate and limit ---

Result<Ok, VoxelFailure> check_voxel_size(glm::vec3 voxel_size) {
  if (!(voxel_size.x > 0.0f && voxel_size.y > 0.0f && voxel_size.z > 0.0f))
    return Err{VoxelFailure::of(Kind::VoxelDimensionsZeroOrLess)};
  return Ok{};
}

Result<Ok, VoxelFailure> check_voxel_count(uint32_t count, glm::vec3 voxel_size,
                                           bool prevent_unsafe, const LogSink& log) {
  log(LogMessage{.message = fmt::format("Voxel count = {}", count),
                 .level = LogMessageLevel::Info});
  if (!prevent_unsafe || count <= voxel_limit)
    return Ok{};
  const float scale = std::cbrt(static_cast<float>(count) / 100000.0f);
  const glm::vec3 suggested(voxel_size.x * scale * voxel_suggestion_factor,
                            voxel_size.y * scale * voxel_suggestion_factor,
                            voxel_size.z * scale * voxel_suggestion_factor);
  return Err{VoxelFailure::too_many_voxels(voxel_limit, suggested)};
}

uint32_t estimate_larger_voxel_count(const Mesh& a, const Mesh& b, glm::vec3 voxel_size) {
  return std::max(ScalarField::estimate_voxel_count(mesh::bounding_box(a), voxel_size),
                  ScalarField::estimate_voxel_count(mesh::bounding_box(b), voxel_size));
}

uint32_t estimate_united_voxel_count(const Mesh& a, const Mesh& b, glm::vec3 voxel_size) {
  const BoundingBoxF boxes[] = {mesh::bounding_box(a), mesh::bounding_box(b)};
  const std::optional<BoundingBoxF> united = mesh::bounding_box_union(boxes);
  MV_ENSURE(united.has_value(), "Failed to create union box");
  return ScalarField::estimate_voxel_count(*united, voxel_size);
}

ValueRange grown_volume_range(bool fill_closed_volumes, uint32_t grow) {
  const float g = static_cast<float>(grow);
  if (fill_closed_volumes)
    return ValueRange{mesh::RangeBound::unbounded(), mesh::RangeBound::included(g)};
  return ValueRange::closed(-g, g);
}

// --- Grids ---

VoxelFailure grid_failure(mesh::VoxelGridError error, uint64_t voxel_count) {
  switch (error) {
    case mesh::VoxelGridError::TooManyVoxels:
      return VoxelFailure::with_count(Kind::GridTooLarge, voxel_count);
    case mesh::VoxelGridError::CoordinatesOutOfRange:
      break;
  }
  return VoxelFailure::of(Kind::GridOutOfRange);
}

Result<uint64_t, VoxelFailure> check_surface_voxelization(const Mesh& mesh, glm::vec3 voxel_size,
                                                          uint32_t growth) {
  // The box from_mesh grids, grown as there.
  const BoundingBoxF box =
      mesh::bounding_box(mesh).inflated(static_cast<float>(growth) * voxel_size);
  const Result<uint64_t, VoxelFailure> voxel_count = check_box_grid(box, voxel_size);
  if (!voxel_count)
    return voxel_count;
  if (const std::optional<double> reach = check_sample_precision(box, voxel_size, growth)) {
    return Err{VoxelFailure::with_count(Kind::BelowFloatPrecision, saturated_count(*reach))};
  }
  const double samples = surface_sample_count(mesh, voxel_size);
  if (!(samples <= double(max_surface_sample_count)))
    return Err{VoxelFailure::with_count(Kind::TooManySamples, saturated_count(samples))};
  return voxel_count;
}

Result<ScalarField, VoxelFailure> voxelize_surface(const Mesh& mesh, glm::vec3 voxel_size,
                                                   uint32_t growth) {
  const Result<uint64_t, VoxelFailure> voxel_count =
      check_surface_voxelization(mesh, voxel_size, growth);
  if (!voxel_count)
    return Err{voxel_count.error()};
  Result<ScalarField, mesh::VoxelGridError> field =
      ScalarField::from_mesh(mesh, voxel_size, 0.0f, growth);
  if (!field)
    return Err{grid_failure(field.error(), *voxel_count)};
  return std::move(*field);
}

Result<ScalarField, VoxelFailure> empty_grid(const BoundingBoxF& box, glm::vec3 voxel_size) {
  const Result<uint64_t, VoxelFailure> voxel_count = check_box_grid(box, voxel_size);
  if (!voxel_count)
    return Err{voxel_count.error()};
  Result<ScalarField, mesh::VoxelGridError> field = ScalarField::new_field(box, voxel_size);
  if (!field)
    return Err{grid_failure(field.error(), *voxel_count)};
  return std::move(*field);
}

Result<uint64_t, VoxelFailure> check_united_grid(const ScalarField& a, const ScalarField& b) {
  std::array<double, 3> first;
  std::array<double, 3> last;
  bool any = false;
  for (const ScalarField* field : {&a, &b}) {
    const glm::uvec3 dims = field->block_dimensions();
    if (dims.x == 0 || dims.y == 0 || dims.z == 0)
      continue;
    for (int axis = 0; axis < 3; ++axis) {
      const double lo = field->block_start()[axis];
      const double hi = lo + double(dims[axis]) - 1.0;
      first[axis] = any ? std::min(first[axis], lo) : lo;
      last[axis] = any ? std::max(last[axis], hi) : hi;
    }
    any = true;
  }
  if (!any)
    return uint64_t{0};
  return check_grid(first, last, a.voxel_dimensions());
}

// --- Meshing ---

Result<Mesh, VoxelFailure> mesh_voxels(const ScalarField& field, const ValueRange& range,
                                       bool marching_cubes) {
  if (!field.contains_voxels_within_range(range))
    return Err{VoxelFailure::of(Kind::EmptyScalarField)};
  const uint64_t faces = marching_cubes ? mesh::count_marching_cubes_faces(field, range)
                                        : mesh::count_blocky_faces(field, range);
  if (faces > max_voxel_mesh_face_count)
    return Err{VoxelFailure::with_count(Kind::TooManyFaces, faces)};
  std::optional<Mesh> mesh =
      marching_cubes ? field.to_marching_cubes_mesh(range) : field.to_blocky_mesh(range);
  if (!mesh)
    return Err{VoxelFailure::of(Kind::WeldFailed)};
  return std::move(*mesh);
}

// --- The booleans ---

Result<Mesh, VoxelFailure> voxel_boolean(VoxelBoolean boolean, const Mesh& first,
                                         const Mesh& second, const VoxelBooleanSettings& settings,
                                         const LogSink& log) {
  const glm::vec3 v = settings.voxel_size;
  if (Result<Ok, VoxelFailure> checked = check_voxel_size(v); !checked)
    return Err{checked.error()};
  const uint32_t count = boolean == VoxelBoolean::Union
                             ? estimate_united_voxel_count(first, second, v)
                             : estimate_larger_voxel_count(first, second, v);
  if (Result<Ok, VoxelFailure> checked = check_voxel_count(count, v, settings.prevent_unsafe, log);
      !checked) {
    return Err{checked.error()};
  }

  for (const Mesh* input : {&first, &second}) {
    if (Result<uint64_t, VoxelFailure> checked =
            check_surface_voxelization(*input, v, settings.grow);
        !checked) {
      return Err{checked.error()};
    }
  }
  Result<ScalarField, VoxelFailure> a = voxelize_surface(first, v, settings.grow);
  if (!a)
    return Err{a.error()};
  Result<ScalarField, VoxelFailure> b = voxelize_surface(second, v, settings.grow);
  if (!b)
    return Err{b.error()};
  const ValueRange surface = ValueRange::closed(0.0f, 0.0f);
  a->compute_distance_field(surface);
  b->compute_distance_field(surface);

  const ValueRange range = grown_volume_range(settings.fill_closed_volumes, settings.grow);
  switch (boolean) {
    case VoxelBoolean::Intersection:
      a->boolean_intersection(range, *b, range);
      break;
    case VoxelBoolean::Union: {
      // The union re-grids the first cloud to hold both volumes, which lie within both grids.
      const Result<uint64_t, VoxelFailure> voxel_count = check_united_grid(*a, *b);
      if (!voxel_count)
        return Err{voxel_count.error()};
      if (Result<Ok, mesh::VoxelGridError> united = a->boolean_union(range, *b, range); !united)
        return Err{grid_failure(united.error(), *voxel_count)};
      break;
    }
    case VoxelBoolean::Difference:
      a->boolean_difference(range, *b, range);
      break;
  }
  return mesh_voxels(*a, range, settings.marching_cubes);
}

}  // namespace morvex::interpreter_funcs
