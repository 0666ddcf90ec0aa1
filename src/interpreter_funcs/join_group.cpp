#include "interpreter_funcs/join_group.h"

#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"

#include <array>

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

// TODO: placeholder until the operation is built; it fails like any failing call.
Result<Value, FuncError> FuncJoinGroup::call(std::span<const Value> args, LogSink& log) {
  (void)args;
  return fail_with_message("Not implemented yet", log);
}

}  // namespace morvex::interpreter_funcs
