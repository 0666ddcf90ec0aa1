/*
 * Returns the member of a mesh group that has the most faces. call refuses an empty group, scans
 * the members once while keeping a pointer to the best so far, and hands the winner to
 * mesh_result, which runs the requested reports.
 */
#include "interpreter_funcs/extract_largest.h"

#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"
#include "interpreter_funcs/topology_common.h"

#include <array>

namespace morvex::interpreter_funcs {

using namespace interpreter;

namespace {

constexpr FuncInfo func_info{
    .name = "Extract Largest",
    .description =
        "EXTRACT THE LARGEST MESH GEOMETRY FROM MESH GROUP\n"
        "\n"
        "Extracts the mesh geometry with the largest number of faces (considered to be the main "
        "geometry in the group) from a mesh group.\n"
        "\n"
        "Mesh group is displayed in the viewport as geometry but is a distinct data type. Only "
        "some operations, such as this one, can use mesh groups and most of them are intended to "
        "generate a proper mesh from the mesh group.\n"
        "\n"
        "The resulting mesh geometry will be named 'Extracted Mesh'.",
    .return_value_name = "Extracted Mesh"};

constexpr std::array param_table{params::input_group, params::bounding_box_analysis,
                                 params::detailed_mesh_analysis};

}  // namespace

const FuncInfo& FuncExtractLargest::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncExtractLargest::param_info() const {
  return param_table;
}

Result<Value, FuncError> FuncExtractLargest::call(std::span<const Value> args, LogSink& log) {
  const MeshArray& group = arg(args, 0).get_mesh_array();
  const MeshAnalysis analysis = read_mesh_analysis(args, 1);

  // The scan starts from front(), which needs at least one member, so this test must stay ahead of
  // it.
  if (group.empty())
    return fail(ExtractLargestError::Empty, log);
  // Only a strictly larger face count replaces the best, so the first of the largest wins.
  const mesh::SharedMesh* best = &group.front();
  // Face counts 5, 9, 9 move best to the second member and leave it there. The first pass compares
  // the front member with itself and changes nothing.
  for (const mesh::SharedMesh& member : group) {
    if (member->faces().size() > (*best)->faces().size())
      best = &member;
  }
  // Passes on the shared handle, so the value refers to the same mesh as the group.
  return mesh_result(*best, analysis, log);
}

}  // namespace morvex::interpreter_funcs
