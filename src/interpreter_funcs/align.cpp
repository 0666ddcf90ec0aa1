/*
 * Offers mesh::align_mesh as an operation with two mesh inputs. The parameter table fixes the
 * order of the arguments, and the call reads them back by position. The outcome goes through
 * mesh_result together with the analysis flags and the log.
 */
#include "interpreter_funcs/align.h"

#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"
#include "mesh/align_mesh.h"

#include <array>

namespace morvex::interpreter_funcs {

using namespace interpreter;

namespace {

constexpr FuncInfo func_info{
    .name = "Align",
    .description =
        "ALIGN MESH TO ANOTHER\n"
        "\n"
        "Moves and scales a mesh to match another mesh. 'Mesh to align' will be translated so that "
        "its center matches the center of 'Align to mesh'. 'Mesh to align' will be scaled so that "
        "the diagonal of its bounding box will have the same length as the diagonal of the "
        "bounding box of 'Align to mesh'.\n"
        "\n"
        "Both input meshes will be marked used and thus invisible in the viewport. They can still "
        "be used in subsequent operations.\n"
        "\n"
        "The resulting mesh geometry will be named 'Aligned Mesh'.",
    .return_value_name = "Aligned Mesh"};

// The order is a contract with `call`: 0 is the mesh that moves, 1 the target, and the analysis
// flags start at 2. An entry inserted before the flags shifts that index.
constexpr std::array param_table{
    ParamInfo{.name = "Mesh to align",
              .description = "Mesh to be transformed to align to another mesh.",
              .refinement = RefinementMesh{}},
    ParamInfo{.name = "Align to mesh",
              .description = "The target mesh, towards which the source mesh should be aligned.",
              .refinement = RefinementMesh{}},
    params::bounding_box_analysis, params::detailed_mesh_analysis};

}  // namespace

const FuncInfo& FuncAlign::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncAlign::param_info() const {
  return param_table;
}

// Swapping the first two arguments would move the target instead. Both references point into
// payloads held by `args`, so neither mesh is copied here.
Result<Value, FuncError> FuncAlign::call(std::span<const Value> args, LogSink& log) {
  const mesh::Mesh& mesh = arg(args, 0).get_mesh();
  const mesh::Mesh& target = arg(args, 1).get_mesh();
  const MeshAnalysis analysis = read_mesh_analysis(args, 2);
  return mesh_result(mesh::align_mesh(mesh, target), analysis, log);
}

}  // namespace morvex::interpreter_funcs
