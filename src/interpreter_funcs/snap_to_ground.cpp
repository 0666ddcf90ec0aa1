/*
 * Moves a mesh so that its centre is at the origin, its lowest point is at height zero, or both.
 * The call measures the bounding box, lets origin_snap_translation turn the box and the two flags
 * into one translation, and adds that to every vertex. When there is no translation, the input
 * mesh is passed on as it is. Both ways end in mesh_result.
 */
#include "interpreter_funcs/snap_to_ground.h"

#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"
#include "interpreter_funcs/placement.h"
#include "mesh/bounding_box.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace morvex::interpreter_funcs {

using namespace interpreter;

namespace {

constexpr FuncInfo func_info{.name = "Snap To Ground",
                             .description =
                                 "SNAP MESH GEOMETRY TO GROUND AND/OR WORLD ORIGIN\n"
                                 "\n"
                                 "Move to origin moves the mesh geometry so that its local center "
                                 "matches the world origin.\n"
                                 "Snap to ground moves the mesh geometry so that its bottommost "
                                 "vertexes vertical coordinate is zero (sits on the ground).\n"
                                 "\n"
                                 "The two options can be combined.\n"
                                 "\n"
                                 "The input mesh will be marked used and thus invisible in the "
                                 "viewport. It can still be used in subsequent operations.\n"
                                 "\n"
                                 "The resulting mesh geometry will be named 'Snapped Mesh'.",
                             .return_value_name = "Snapped Mesh"};

// The order fixes the indices in call: 0 the mesh, 1 and 2 the two flags, 3 the first analysis
// flag. Both flags are booleans, so swapping their entries would still compile and would exchange
// their effects.
constexpr std::array param_table{
    params::input_mesh,
    ParamInfo{.name = "Move to origin",
              .description = "Moves the mesh geometry so that its local center matches the world "
                             "origin. The center is the middle of the bounding box.",
              .refinement = RefinementBoolean{.default_value = true}},
    ParamInfo{.name = "Snap to ground",
              .description =
                  "Moves the mesh geometry so that its bottommost vertexes vertical coordinate is "
                  "zero (sits on the ground). Only the vertical position changes.",
              .refinement = RefinementBoolean{.default_value = true}},
    params::bounding_box_analysis, params::detailed_mesh_analysis};

}  // namespace

const FuncInfo& FuncSnapToGround::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncSnapToGround::param_info() const {
  return param_table;
}

Result<Value, FuncError> FuncSnapToGround::call(std::span<const Value> args, LogSink& log) {
  // Kept as a Value because the case without a translation needs its shared mesh, not just a
  // reference to the mesh.
  const Value& mesh_arg = arg(args, 0);
  const bool move_to_origin = arg(args, 1).get_boolean();
  const bool snap_to_ground = arg(args, 2).get_boolean();
  const MeshAnalysis analysis = read_mesh_analysis(args, 3);

  const mesh::Mesh& mesh = mesh_arg.get_mesh();
  // A box from (0, 0, 1) to (4, 2, 3) with both flags on gives (-2, -1, -1); with the origin flag
  // alone, z is -2. Only both flags off gives no value. A translation of zero is still a value, so
  // a mesh already in place is rebuilt.
  const std::optional<glm::vec3> translation =
      origin_snap_translation(mesh::bounding_box(mesh), move_to_origin, snap_to_ground);
  // Both flags off: the input itself, shared; the reports still run.
  if (!translation)
    return mesh_result(mesh_arg.get_shared_mesh(), analysis, log);

  // The vertices keep their order and number, which is what lets the input's faces be used again
  // below.
  std::vector<glm::vec3> vertices;
  vertices.reserve(mesh.vertices().size());
  for (const glm::vec3& p : mesh.vertices())
    vertices.push_back(p + *translation);
  // A translation doesn't change directions, so the normals of the input hold for the moved mesh
  // too.
  return mesh_result(mesh::Mesh::from_triangle_faces_with_vertices_and_normals(
                         mesh.faces(), std::move(vertices), mesh.normals()),
                     analysis, log);
}

}  // namespace morvex::interpreter_funcs
