/*
 * Offers mesh::create_mesh_plane as an operation. The center and the angles become a mesh::Plane,
 * which fixes position and orientation, while the scale stays separate and sets the size along two
 * directions. The new mesh then goes through mesh_result with the analysis flags and the log.
 */
#include "interpreter_funcs/create_plane.h"

#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"
#include "interpreter_funcs/rotation.h"
#include "mesh/primitive.h"
#include "plane/plane.h"

#include <array>
#include <optional>

namespace morvex::interpreter_funcs {

using namespace interpreter;

namespace {

constexpr FuncInfo func_info{.name = "Create Plane",
                             .description =
                                 "CREATE MESH PLANE\n"
                                 "\n"
                                 "Creates a new mesh plane made of two welded triangles and four "
                                 "vertices. The default size of the plane is 1x1 model units.\n"
                                 "\n"
                                 "The resulting mesh geometry will be named 'Plane'.",
                             .return_value_name = "Plane"};

// Scale is a Float2 here, as a plane has no thickness, and `call` must read it with get_float2;
// get_float3 would stop. Its minimum of 0 bounds the widget only, and `call` does not clamp the
// value. The order gives the argument indices: center 0, rotation 1, scale 2, analysis flags from
// 3.
constexpr std::array param_table{
    ParamInfo{.name = "Center",
              .description = "Center of the plane in absolute model units. Rotation and scale are "
                             "applied around this point.",
              .refinement = RefinementFloat3{.min = std::nullopt,
                                             .max = std::nullopt,
                                             .default_x = 0.0f,
                                             .default_y = 0.0f,
                                             .default_z = 0.0f}},
    ParamInfo{.name = "Rotate (deg)",
              .description = "Rotation of the plane in degrees. The plane is turned about the "
                             "world X axis first, then about Y, then about Z.",
              .refinement = RefinementFloat3{.min = std::nullopt,
                                             .max = std::nullopt,
                                             .default_x = 0.0f,
                                             .default_y = 0.0f,
                                             .default_z = 0.0f}},
    ParamInfo{.name = "Scale",
              .description = "Scale of the plane as a relative factor. The default of 1 gives a "
                             "side of one model unit.",
              .refinement =
                  RefinementFloat2{
                      .min = 0.0f, .max = std::nullopt, .default_x = 1.0f, .default_y = 1.0f}},
    params::bounding_box_analysis, params::detailed_mesh_analysis};

}  // namespace

const FuncInfo& FuncCreatePlane::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncCreatePlane::param_info() const {
  return param_table;
}

// A glm matrix is indexed by column, so rotation[0] and rotation[1] are the turned world X and Y
// axes, and the plane is spanned by them. With the default angles of 0 the matrix is the identity,
// the columns are (1, 0, 0) and (0, 1, 0), and the plane lies parallel to the world XY plane
// through `center`.
Result<Value, FuncError> FuncCreatePlane::call(std::span<const Value> args, LogSink& log) {
  const glm::vec3 center = arg(args, 0).get_float3();
  const glm::mat3 rotation = rotation_from_degrees(arg(args, 1).get_float3());
  const glm::vec2 scale = arg(args, 2).get_float2();
  const MeshAnalysis analysis = read_mesh_analysis(args, 3);

  // The first two columns of a rotation are perpendicular, so the plane always exists.
  const mesh::Plane plane = mesh::Plane::from_origin_and_vectors(center, rotation[0], rotation[1]);
  // The scale is applied only here, so the vectors that define the plane keep unit length whatever
  // size was entered.
  return mesh_result(mesh::create_mesh_plane(plane, scale), analysis, log);
}

}  // namespace morvex::interpreter_funcs
