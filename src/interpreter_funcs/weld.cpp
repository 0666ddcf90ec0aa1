/*
 * Merges vertices that lie close together and returns the result as a new mesh. The geometry work
 * is done by mesh::weld; call only fetches the arguments, passes the tolerance on and turns the
 * outcome into either a reported error or a mesh value with its analysis.
 */
#include "interpreter_funcs/weld.h"

#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"
#include "mesh/weld.h"

#include <array>
#include <optional>
#include <utility>

namespace morvex::interpreter_funcs {

using namespace interpreter;

namespace {

constexpr FuncInfo func_info{
    .name = "Weld",
    .description =
        "WELD MESH VERTICES\n"
        "\n"
        "Replaces mesh vertices that are close to each other with a single common vertex. Faces "
        "will then share the common vertices, which results in watertight mesh if the original "
        "geometry was visually closed. In specific cases (large, mostly convex volumes with no "
        "kinks or folds and with proportionally small faces), weld can be used for mesh vertex and "
        "face reduction. Weld may result in invalid (non-manifold or collapsed) mesh in cases, "
        "when the welding tolerance is too high.\n"
        "\n"
        "The input mesh will be marked used and thus invisible in the viewport. It can still be "
        "used in subsequent operations.\n"
        "\n"
        "The resulting mesh geometry will be named 'Welded Mesh'.",
    .return_value_name = "Welded Mesh"};

// call takes the tolerance from index 1 and the analysis switches from 2 and 3. The detailed
// analysis has its own entry here in place of the shared one, with a text about the validity of
// the weld; it must stay right after the bounding box switch, as in the other tables.
constexpr std::array param_table{
    params::input_mesh,
    ParamInfo{
        .name = "Tolerance",
        .description = "Limit distance of two vertices to be welded into one. A tolerance that is "
                       "too high collapses faces and may leave an invalid mesh.",
        .refinement = RefinementFloat{.default_value = 0.001f, .min = 0.0f, .max = std::nullopt}},
    params::bounding_box_analysis,
    ParamInfo{.name = "Detailed Mesh Analysis",
              .description =
                  "Reports detailed analytic information on the created mesh. The analysis "
                  "may be slow but it is crucial to check the validity of welding.",
              .refinement = RefinementBoolean{.default_value = false}}};

}  // namespace

const FuncInfo& FuncWeld::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncWeld::param_info() const {
  return param_table;
}

Result<Value, FuncError> FuncWeld::call(std::span<const Value> args, LogSink& log) {
  // A reference into the arguments; the weld result is a separate mesh, so the input stays usable
  // by later operations.
  const mesh::Mesh& input = arg(args, 0).get_mesh();
  const float tolerance = arg(args, 1).get_float();
  const MeshAnalysis analysis = read_mesh_analysis(args, 2);

  // The tolerance goes to the kernel as given: zero, negative, NaN or infinite values put
  // vertices into cells all the same, and a weld that collapses everything is an error.
  Result<mesh::Mesh, mesh::WeldError> welded = mesh::weld(input, tolerance);
  if (!welded)
    return fail(welded.error(), log);
  // The mesh is moved out, so welded must not be read after this.
  return mesh_result(std::move(*welded), analysis, log);
}

}  // namespace morvex::interpreter_funcs
