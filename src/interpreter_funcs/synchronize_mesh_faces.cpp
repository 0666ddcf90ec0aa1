#include "interpreter_funcs/synchronize_mesh_faces.h"

#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"

#include <array>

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

// TODO: placeholder until the operation is built; it fails like any failing call.
Result<Value, FuncError> FuncSynchronizeMeshFaces::call(std::span<const Value> args, LogSink& log) {
  (void)args;
  return fail_with_message("Not implemented yet", log);
}

}  // namespace morvex::interpreter_funcs
