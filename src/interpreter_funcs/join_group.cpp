/*
 * Turns a mesh group into one mesh. The call takes the group and the analysis flags out of the
 * arguments, gives mesh::join_meshes a view of the group's shared meshes, and hands the joined
 * mesh to mesh_result together with the flags and the log. The arguments are read by position, and
 * the positions are those of the parameter table, so a change to one must be made in the other.
 */
#include "interpreter_funcs/join_group.h"

#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"
#include "mesh/join_meshes.h"

#include <array>
#include <span>

namespace morvex::interpreter_funcs {

using namespace interpreter;

namespace {

constexpr FuncInfo func_info{
    .name = "Join Group",
    .description =
        "JOIN MESH GROUP INTO A SINGLE MESH\n"
        "\n"
        "Joins all mesh geometries from a mesh group into a single mesh. Creates a new mesh "
        "containing vertices and triangles from all meshes in the mesh group. The meshes will not "
        "be welded.\n"
        "\n"
        "Mesh group is displayed in the viewport as geometry but is a distinct data type. Only "
        "some operations, such as this one, can use mesh groups and most of them are intended to "
        "generate a proper mesh from the mesh group.\n"
        "\n"
        "The resulting mesh geometry will be named 'Joined Mesh'.",
    .return_value_name = "Joined Mesh"};

constexpr std::array param_table{params::input_group, params::bounding_box_analysis,
                                 params::detailed_mesh_analysis};

}  // namespace

const FuncInfo& FuncJoinGroup::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncJoinGroup::param_info() const {
  return param_table;
}

Result<Value, FuncError> FuncJoinGroup::call(std::span<const Value> args, LogSink& log) {
  const MeshArray& group = arg(args, 0).get_mesh_array();
  // Index 1 is the place of bounding_box_analysis in param_table. A parameter put in before it
  // moves this start index too.
  const MeshAnalysis analysis = read_mesh_analysis(args, 1);

  // Groups are never empty: both producers refuse to make one.
  return mesh_result(mesh::join_meshes(std::span<const mesh::SharedMesh>(group)), analysis, log);
}

}  // namespace morvex::interpreter_funcs
