/*
 * Splits one mesh into its separate parts and returns them as a mesh group. call borrows the input
 * from its argument, lets mesh::split_disjoint_meshes do the splitting, turns each part into a
 * shared mesh and hands the group to group_result, which writes the group report when the flag is
 * set. It has no error path of its own.
 */
#include "interpreter_funcs/disjoint_mesh.h"

#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"
#include "mesh/split_disjoint_meshes.h"

#include <array>
#include <utility>
#include <vector>

namespace morvex::interpreter_funcs {

using namespace interpreter;

namespace {

constexpr FuncInfo func_info{
    .name = "Disjoint Mesh",
    .description =
        "DISJOINT MESH INTO A MESH GROUP\n"
        "\n"
        "Splits the visually separate / unwelded / island geometries from their common mesh "
        "geometry and stores the resulting separate mesh geometries in a mesh group.\n"
        "\n"
        "Mesh group is displayed in the viewport as geometry but is a distinct data type. Only "
        "some operations can use mesh groups and most of them are intended to generate a proper "
        "mesh from the mesh group. To use the content of the group it is necessary to Extract "
        "specific mesh from group, Extract largest mesh from group or Join mesh group into a "
        "single mesh.\n"
        "\n"
        "The resulting mesh group will be named 'Disjoint Group'.",
    .return_value_name = "Disjoint Group"};

// call reads the mesh at index 0 and the report flag at index 1, so the order here is fixed by
// that code.
constexpr std::array param_table{
    params::input_mesh,
    ParamInfo{.name = "Analyze resulting group",
              .description = "Reports detailed analytic information on the mesh group. It lists "
                             "the number of meshes and the bounding box of the whole group.",
              .refinement = RefinementBoolean{.default_value = true}}};

}  // namespace

const FuncInfo& FuncDisjointMesh::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncDisjointMesh::param_info() const {
  return param_table;
}

Result<Value, FuncError> FuncDisjointMesh::call(std::span<const Value> args, LogSink& log) {
  const mesh::Mesh& input = arg(args, 0).get_mesh();
  const bool analyze = arg(args, 1).get_boolean();

  std::vector<mesh::Mesh> parts = mesh::split_disjoint_meshes(input);
  MeshArray group;
  group.reserve(parts.size());
  // The reference is non-const because a const part could not be moved from. Members keep the
  // order of parts, and parts holds only moved-from meshes afterwards, so it must not be read
  // again.
  for (mesh::Mesh& part : parts) {
    group.push_back(mesh::share(std::move(part)));
  }
  return group_result(std::move(group), analyze, log);
}

}  // namespace morvex::interpreter_funcs
