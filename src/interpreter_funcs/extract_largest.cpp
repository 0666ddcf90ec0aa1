#include "interpreter_funcs/extract_largest.h"

#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"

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

// TODO: placeholder until the operation is built; it fails like any failing call.
Result<Value, FuncError> FuncExtractLargest::call(std::span<const Value> args, LogSink& log) {
  (void)args;
  return fail_with_message("Not implemented yet", log);
}

}  // namespace morvex::interpreter_funcs
