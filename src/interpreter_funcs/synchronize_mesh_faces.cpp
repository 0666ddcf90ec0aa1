/*
 * Gives the faces of a manifold mesh one common winding. The call first counts how often each edge
 * is used in each direction: the counts tell whether the mesh is manifold, which is required, and
 * whether the winding already agrees. If it does, the input mesh is passed on unchanged. Otherwise
 * the call builds the face neighbour table and leaves the turning of faces to
 * mesh::synchronize_mesh_winding.
 */
#include "interpreter_funcs/synchronize_mesh_faces.h"

#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"
#include "interpreter_funcs/topology_common.h"
#include "mesh/synchronize_mesh_winding.h"
#include "mesh/topology.h"

#include <algorithm>
#include <array>
#include <span>

namespace morvex::interpreter_funcs {

using namespace interpreter;

namespace {

constexpr FuncInfo func_info{
    .name = "Synchronize Faces",
    .description =
        "SYNCHRONIZE MESH FACES\n"
        "\n"
        "Change winding (vertex order) of all mesh faces so that they match winding of the first "
        "face of the mesh.This is a maintenance operation that helps to fix meshes with faces "
        "randomly facing inwards and outwards. The resulting mesh may face entirely inwards. In "
        "such case it is necessary to Revert mesh faces so that they face outwards. The operation "
        "is useful for synchronizing properties of multiple meshes before hybridization. Some "
        "hybridization algorithms require the faces of input meshes to face the same direction "
        "(inwards or outwards).\n"
        "\n"
        "This operation does not affect normals and mesh rendering.\n"
        "\n"
        "The input mesh will be marked used and thus invisible in the viewport. It can still be "
        "used in subsequent operations.\n"
        "\n"
        "The resulting mesh geometry will be named 'Synchronized Mesh'.",
    .return_value_name = "Synchronized Mesh"};

constexpr std::array param_table{ParamInfo{.name = "Mesh",
                                           .description = "Input mesh.\n"
                                                          "The input mesh must be manifold.",
                                           .refinement = RefinementMesh{}},
                                 params::bounding_box_analysis, params::detailed_mesh_analysis};

}  // namespace

const FuncInfo& FuncSynchronizeMeshFaces::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncSynchronizeMeshFaces::param_info() const {
  return param_table;
}

Result<Value, FuncError> FuncSynchronizeMeshFaces::call(std::span<const Value> args, LogSink& log) {
  const Value& input_value = arg(args, 0);
  const mesh::Mesh& input = input_value.get_mesh();
  const MeshAnalysis analysis = read_mesh_analysis(args, 1);

  // The uses are counted per direction and not just per edge. A plain total of two couldn't tell
  // neighbours that agree from neighbours that don't.
  const mesh::EdgeUseMap edge_uses =
      mesh::EdgeUseMap::from_oriented_edges(mesh::oriented_edges(input));
  // Must come before the winding test, which relies on no edge having more than two uses.
  if (!edge_uses.is_manifold())
    return fail(SynchronizeMeshFacesError::NonManifold, log);

  // On a manifold mesh an edge is used at most twice, so the OR of its two counts exceeds 1
  // exactly when two faces run along it in the same direction.
  const std::span<const mesh::EdgeUse> entries = edge_uses.entries();
  // Two faces that agree use their edge once each way: 1 | 1 = 1. Two that disagree give 2 | 0 =
  // 2, which fails the test. A border edge gives 1 | 0 = 1 and passes. none_of is true for an
  // empty range, so a mesh without edges that got this far counts as consistent.
  const bool is_consistent = std::none_of(
      entries.begin(), entries.end(),
      [](const mesh::EdgeUse& e) { return (e.ascending_uses | e.descending_uses) > 1; });
  // Shares the input mesh with the result instead of building an equal one; the analysis flags
  // still go along.
  if (is_consistent)
    return mesh_result(input_value.get_shared_mesh(), analysis, log);

  // The tables are built only now, as neither an error nor a consistent mesh needs them. This one
  // serves just to build the face-to-face table after it.
  const mesh::AdjacencyTable vertex_to_face =
      mesh::compute_vertex_to_face_topology(input.faces(), input.vertices().size());
  const mesh::AdjacencyTable face_to_face =
      mesh::compute_face_to_face_topology(input, vertex_to_face);
  return mesh_result(mesh::synchronize_mesh_winding(input, face_to_face), analysis, log);
}

}  // namespace morvex::interpreter_funcs
