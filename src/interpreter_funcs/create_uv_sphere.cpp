/*
 * Builds a UV sphere mesh from a centre, rotation, scale and two segment counts, and words the
 * errors for the counts it refuses. call reads its arguments by position, in the order of
 * param_table, so the two must change together. It tests the counts before it builds anything. A
 * refused count leaves through fail, which uses to_string for both the log line and the returned
 * error; accepted counts lead to mesh_result, which runs the requested reports and wraps the mesh
 * as a Value.
 */
#include "interpreter_funcs/create_uv_sphere.h"

#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"
#include "interpreter_funcs/rotation.h"
#include "mesh/primitive.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace morvex::interpreter_funcs {

using namespace interpreter;

namespace {

constexpr FuncInfo func_info{
    .name = "Create UV Sphere",
    .description =
        "CREATE UV MESH SPHERE\n"
        "\n"
        "Creates a new mesh sphere made of segments ordered into parallels and meridians, which "
        "intersect on poles. The default size of the sphere is 1x1x1 model units. A high number of "
        "parallels and meridians will produce smoother sphere but heavier geometry.\n"
        "\n"
        "The resulting mesh geometry will be named 'Sphere'.",
    .return_value_name = "Sphere"};

// The position of an entry is the index call reads: 0 to 2 are the vectors, 3 and 4 the counts, 5
// the normals flag. The two analysis flags at 6 and 7 must stay adjacent and in this order,
// because read_mesh_analysis reads its index and the one after it. The minimums 2 and 3 match the
// tests in call, which makes them again for itself.
constexpr std::array param_table{
    ParamInfo{.name = "Center",
              .description = "Center of the sphere in absolute model units. Rotation and scale are "
                             "applied around this point.",
              .refinement = RefinementFloat3{.min = std::nullopt,
                                             .max = std::nullopt,
                                             .default_x = 0.0f,
                                             .default_y = 0.0f,
                                             .default_z = 0.0f}},
    ParamInfo{.name = "Rotate (deg)",
              .description = "Rotation of the sphere in degrees. The sphere is turned about the "
                             "world X axis first, then about Y, then about Z.",
              .refinement = RefinementFloat3{.min = std::nullopt,
                                             .max = std::nullopt,
                                             .default_x = 0.0f,
                                             .default_y = 0.0f,
                                             .default_z = 0.0f}},
    ParamInfo{.name = "Scale",
              .description = "Scale of the sphere as a relative factor. The default of 1 gives a "
                             "diameter of one model unit.",
              .refinement = RefinementFloat3{.min = std::nullopt,
                                             .max = std::nullopt,
                                             .default_x = 1.0f,
                                             .default_y = 1.0f,
                                             .default_z = 1.0f}},
    ParamInfo{.name = "Parallels",
              .description = "The number of parallels must be greater than 2. More parallels make "
                             "the sphere rounder from pole to pole but add vertices and faces.",
              .refinement = RefinementUint{.default_value = 8, .min = 2, .max = std::nullopt}},
    ParamInfo{.name = "Meridians",
              .description = "The number of meridians must be greater than 3. More meridians make "
                             "the sphere rounder around its axis but add vertices and faces.",
              .refinement = RefinementUint{.default_value = 8, .min = 3, .max = std::nullopt}},
    params::smooth_normals,
    params::bounding_box_analysis,
    params::detailed_mesh_analysis};

}  // namespace

// The template fail calls this by an unqualified name and finds it through the error's namespace,
// so it has to stay in the namespace of CreateUvSphereError. Each case reads just the counts its
// kind fills in; for the two "too few" kinds the other count is still 0.
std::string to_string(const CreateUvSphereError& error) {
  switch (error.kind) {
    case CreateUvSphereError::Kind::TooFewParallels:
      return fmt::format("Create UV Sphere requires at least 2 parallels, but only {} provided",
                         error.parallels_provided);
    case CreateUvSphereError::Kind::TooFewMeridians:
      return fmt::format("Create UV Sphere requires at least 3 meridians, but only {} provided",
                         error.meridians_provided);
    case CreateUvSphereError::Kind::TooManySegments:
      return fmt::format(
          "Create UV Sphere with {} parallels and {} meridians would exceed the limit of {} faces",
          error.parallels_provided, error.meridians_provided, mesh::max_uv_sphere_face_count);
  }
  // Every enumerator returns above, so this is reached only when kind holds some other value. With
  // no default label in the switch, a compiler can warn about a new kind that has no text.
  return {};
}

// Doubled braces are fmt's escape for a literal brace, so in these formats only the plain {} takes
// a count.
std::string debug_string(const CreateUvSphereError& error) {
  switch (error.kind) {
    case CreateUvSphereError::Kind::TooFewParallels:
      return fmt::format("TooFewParallels {{ parallels_provided: {} }}", error.parallels_provided);
    case CreateUvSphereError::Kind::TooFewMeridians:
      return fmt::format("TooFewMeridians {{ meridians_provided: {} }}", error.meridians_provided);
    case CreateUvSphereError::Kind::TooManySegments:
      return fmt::format("TooManySegments {{ parallels_provided: {}, meridians_provided: {} }}",
                         error.parallels_provided, error.meridians_provided);
  }
  return {};
}

const FuncInfo& FuncCreateUvSphere::info() const {
  return func_info;
}

// The span points into a constexpr table with static storage, so it stays valid after this object
// is gone.
std::span<const ParamInfo> FuncCreateUvSphere::param_info() const {
  return param_table;
}

Result<Value, FuncError> FuncCreateUvSphere::call(std::span<const Value> args, LogSink& log) {
  const glm::vec3 center = arg(args, 0).get_float3();
  const glm::vec3 rotation_degrees = arg(args, 1).get_float3();
  const glm::vec3 scale = arg(args, 2).get_float3();
  const uint32_t parallels = arg(args, 3).get_uint();
  const uint32_t meridians = arg(args, 4).get_uint();
  const bool smooth_normals = arg(args, 5).get_boolean();
  const MeshAnalysis analysis = read_mesh_analysis(args, 6);

  // The tests run in order and the first failure is the only one reported: 1 parallel with 2
  // meridians gives TooFewParallels and says nothing of the meridians. The smallest counts that
  // pass both tests are 2 and 3.
  if (parallels < 2)
    return fail(CreateUvSphereError::too_few_parallels(parallels), log);
  if (meridians < 3)
    return fail(CreateUvSphereError::too_few_meridians(meridians), log);
  // Counts only, nothing allocated: a project file may hold any counts.
  if (!mesh::can_create_uv_sphere(parallels, meridians))
    return fail(CreateUvSphereError::too_many_segments(parallels, meridians), log);

  const mesh::NormalStrategy strategy =
      smooth_normals ? mesh::NormalStrategy::Smooth : mesh::NormalStrategy::Flat;
  return mesh_result(mesh::create_uv_sphere(center, rotation_from_degrees(rotation_degrees), scale,
                                            parallels, meridians, strategy),
                     analysis, log);
}

}  // namespace morvex::interpreter_funcs
