/*
 * Returns one member of a mesh group, chosen by a zero-based index. call refuses an empty group
 * and then an index past the end, both through fail, which logs one error line and returns the
 * error. A valid index hands the shared member to mesh_result for the requested reports.
 */
#include "interpreter_funcs/extract.h"

#include "base/u32.h"
#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"
#include "interpreter_funcs/topology_common.h"

#include <array>
#include <cstdint>
#include <optional>

namespace morvex::interpreter_funcs {

using namespace interpreter;

namespace {

constexpr FuncInfo func_info{
    .name = "Extract from Group",
    .description =
        "EXTRACT MESH GEOMETRY FROM MESH GROUP\n"
        "\n"
        "Each mesh geometry in mesh group is given an index. This operation extracts mesh geometry "
        "with a specified index from a mesh group.\n"
        "\n"
        "Mesh group is displayed in the viewport as geometry but is a distinct data type. Only "
        "some operations, such as this one, can use mesh groups and most of them are intended to "
        "generate a proper mesh from the mesh group.\n"
        "\n"
        "The resulting mesh geometry will be named 'Extracted Mesh'.",
    .return_value_name = "Extracted Mesh"};

// The analysis flags sit at 2 and 3, the pair read_mesh_analysis takes when call passes it 2.
constexpr std::array param_table{
    params::input_group,
    ParamInfo{.name = "Index",
              .description = "Index of mesh to be extracted from the mesh group. The first mesh of "
                             "the group has index 0.",
              .refinement = RefinementUint{.default_value = 0, .min = 0, .max = std::nullopt}},
    params::bounding_box_analysis, params::detailed_mesh_analysis};

}  // namespace

const FuncInfo& FuncExtract::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncExtract::param_info() const {
  return param_table;
}

Result<Value, FuncError> FuncExtract::call(std::span<const Value> args, LogSink& log) {
  const MeshArray& group = arg(args, 0).get_mesh_array();
  const uint32_t index = arg(args, 1).get_uint();
  const MeshAnalysis analysis = read_mesh_analysis(args, 2);

  // This test has to come first to keep its own error: in an empty group index 0 would fail the
  // bounds test too and be reported as out of bounds with a count of 0.
  if (group.empty())
    return fail(ExtractError::empty(), log);
  // With 3 members, indices 0 to 2 pass and 3 is refused. The error carries this same count.
  const uint32_t member_count = to_u32(group.size());
  if (index >= member_count)
    return fail(ExtractError::index_out_of_bounds(index, member_count), log);
  // The member itself, shared.
  return mesh_result(group[index], analysis, log);
}

}  // namespace morvex::interpreter_funcs
