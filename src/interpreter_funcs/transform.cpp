/*
 * Offers a mesh operation that scales, rotates and moves a mesh. The parameter table fixes the
 * order of the arguments, and call reads them back by position. It folds scale and rotation into
 * one 3x3 matrix, runs each vertex through it, about the box center or the origin, and adds the
 * translation last. Normals go through the same matrix, while the faces are handed on unchanged to
 * the new mesh. The input mesh is only read.
 */
#include "interpreter_funcs/transform.h"

#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"
#include "interpreter_funcs/rotation.h"
#include "mesh/bounding_box.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace morvex::interpreter_funcs {

using namespace interpreter;

namespace {

// The last sentence of the description repeats return_value_name by hand, so a change to one needs
// the same change in the other.
constexpr FuncInfo func_info{.name = "Transform",
                             .description =
                                 "TRANSFORM: MOVE, ROTATE, SCALE\n"
                                 "\n"
                                 "Moves, rotates and scales the mesh geometry, either around local "
                                 "object center or global origin.\n"
                                 "\n"
                                 "The input mesh will be marked used and thus invisible in the "
                                 "viewport. It can still be used in subsequent operations.\n"
                                 "\n"
                                 "The resulting mesh geometry will be named 'Transformed Mesh'.",
                             .return_value_name = "Transformed Mesh"};

// The order is a contract with call, which reads by index: mesh 0, move 1, rotation 2, scale 3,
// center flag 4, analysis flags from 5. Inserting an entry shifts each index after it. The
// defaults, zero move and rotation with scale 1, leave the shape as it is, up to float rounding.
constexpr std::array param_table{
    params::input_mesh,
    ParamInfo{
        .name = "Move",
        .description =
            "Translation (movement) in X, Y and Z direction. The distances are in model units.",
        .refinement = RefinementFloat3{.min = std::nullopt,
                                       .max = std::nullopt,
                                       .default_x = 0.0f,
                                       .default_y = 0.0f,
                                       .default_z = 0.0f}},
    ParamInfo{.name = "Rotate (deg)",
              .description = "Rotation around the X, Y and Z axis in degrees. The mesh is turned "
                             "about X first, then about Y, then about Z.",
              .refinement = RefinementFloat3{.min = std::nullopt,
                                             .max = std::nullopt,
                                             .default_x = 0.0f,
                                             .default_y = 0.0f,
                                             .default_z = 0.0f}},
    ParamInfo{.name = "Scale",
              .description = "Relative scaling factors for the world X, Y and Z axis. A factor of "
                             "1 keeps the size along its axis.",
              .refinement = RefinementFloat3{.min = std::nullopt,
                                             .max = std::nullopt,
                                             .default_x = 1.0f,
                                             .default_y = 1.0f,
                                             .default_z = 1.0f}},
    ParamInfo{.name = "Transform around object center",
              .description =
                  "Transforms the mesh geometry around the object's center instead of global "
                  "world origin. The center is the middle of the mesh's bounding box.",
              .refinement = RefinementBoolean{.default_value = true}},
    params::bounding_box_analysis,
    params::detailed_mesh_analysis};

// R * S for S = diag(scale): column j of R times scale[j], the exact value of the product
// for finite entries.
glm::mat3 rotation_times_scale(const glm::mat3& rotation, glm::vec3 scale) {
  // glm matrices are indexed by column, so scaling the columns makes the scale act before the
  // rotation, along the world axes. With a first column of (0, 1, 0) and a scale of (2, 1, 1),
  // that column becomes (0, 2, 0) and the point (1, 0, 0) lands on (0, 2, 0).
  return glm::mat3(rotation[0] * scale.x, rotation[1] * scale.y, rotation[2] * scale.z);
}

// a * v, summed in row order. Applied to positions without a homogeneous coordinate: the
// bottom row of the transforms is (0, 0, 0, 1), so w is always 1 and never divides.
glm::vec3 apply(const glm::mat3& a, glm::vec3 v) {
  // The first index is the column, so a[0][0], a[1][0], a[2][0] is the first row.
  return glm::vec3(a[0][0] * v.x + a[1][0] * v.y + a[2][0] * v.z,
                   a[0][1] * v.x + a[1][1] * v.y + a[2][1] * v.z,
                   a[0][2] * v.x + a[1][2] * v.y + a[2][2] * v.z);
}

}  // namespace

const FuncInfo& FuncTransform::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncTransform::param_info() const {
  return param_table;
}

Result<Value, FuncError> FuncTransform::call(std::span<const Value> args, LogSink& log) {
  const mesh::Mesh& mesh = arg(args, 0).get_mesh();
  const glm::vec3 move = arg(args, 1).get_float3();
  const glm::mat3 rotation = rotation_from_degrees(arg(args, 2).get_float3());
  const glm::vec3 scale = arg(args, 3).get_float3();
  const bool around_center = arg(args, 4).get_boolean();
  const MeshAnalysis analysis = read_mesh_analysis(args, 5);

  // Built once, since the same matrix serves all vertices and normals.
  const glm::mat3 linear = rotation_times_scale(rotation, scale);
  std::vector<glm::vec3> vertices;
  // The faces are reused as they are and refer to vertices by index, so the loops below must push
  // exactly one vertex per input vertex, in input order.
  vertices.reserve(mesh.vertices().size());
  if (around_center) {
    // Three successive transforms T(-c), R * S, T(c + move), each rounded on its own.
    const glm::vec3 center = mesh::bounding_box(mesh).center();
    // The move joins after the matrix, so it is neither rotated nor scaled. With center x = 5,
    // move 1 and scale 2, back is 6 and a vertex at x = 6 goes to (6 - 5) * 2 + 6 = 8.
    const glm::vec3 back = center + move;
    for (const glm::vec3& p : mesh.vertices())
      vertices.push_back(apply(linear, p - center) + back);
  } else {
    // T(move) * R * S.
    for (const glm::vec3& p : mesh.vertices())
      vertices.push_back(apply(linear, p) + move);
  }

  // Normals take the linear part only (no inverse transpose); the constructor rescales them
  // to unit length.
  std::vector<glm::vec3> normals;
  // Normals are directions, so center and move play no part here; their order is kept for the same
  // reason as that of the vertices.
  normals.reserve(mesh.normals().size());
  for (const glm::vec3& n : mesh.normals())
    normals.push_back(apply(linear, n));

  return mesh_result(mesh::Mesh::from_triangle_faces_with_vertices_and_normals(
                         mesh.faces(), std::move(vertices), std::move(normals)),
                     analysis, log);
}

}  // namespace morvex::interpreter_funcs
