/*
 * Makes one mesh out of two mesh arguments. The call fetches both meshes by reference, puts their
 * addresses in a small array for mesh::join_meshes, and lets mesh_result wrap the joined mesh with
 * the requested analysis. The indices 0, 1 and 2 used there match the order of the parameter
 * table.
 */
#include "interpreter_funcs/join_meshes.h"

#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"
#include "mesh/join_meshes.h"

#include <array>

namespace morvex::interpreter_funcs {

using namespace interpreter;

namespace {

constexpr FuncInfo func_info{.name = "Join Meshes",
                             .description =
                                 "JOIN TWO MESH GEOMETRIES INTO ONE\n"
                                 "\n"
                                 "Creates a new mesh containing vertices and triangles from both "
                                 "input meshes. The two meshes will not be welded.\n"
                                 "\n"
                                 "The input meshes will be marked used and thus invisible in the "
                                 "viewport. They can still be used in subsequent operations.\n"
                                 "\n"
                                 "The resulting mesh geometry will be named 'Joined Mesh'.",
                             .return_value_name = "Joined Mesh"};

constexpr std::array param_table{params::first_mesh, params::second_mesh,
                                 params::bounding_box_analysis, params::detailed_mesh_analysis};

}  // namespace

const FuncInfo& FuncJoinMeshes::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncJoinMeshes::param_info() const {
  return param_table;
}

Result<Value, FuncError> FuncJoinMeshes::call(std::span<const Value> args, LogSink& log) {
  const mesh::Mesh& first = arg(args, 0).get_mesh();
  const mesh::Mesh& second = arg(args, 1).get_mesh();
  const MeshAnalysis analysis = read_mesh_analysis(args, 2);

  // The array holds addresses, so the meshes aren't copied to build it. They belong to the
  // arguments, which must stay alive until join_meshes returns. The order here, first and then
  // second, is the order in which join_meshes gets them.
  const std::array<const mesh::Mesh*, 2> meshes{&first, &second};
  return mesh_result(mesh::join_meshes(meshes), analysis, log);
}

}  // namespace morvex::interpreter_funcs
