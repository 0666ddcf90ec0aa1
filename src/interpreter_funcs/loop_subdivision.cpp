#include "interpreter_funcs/loop_subdivision.h"

#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"

#include <array>

namespace morvex::interpreter_funcs {

using namespace interpreter;

namespace {

constexpr FuncInfo func_info{
    .name = "Smoothen",
    .description =
        "SMOOTHEN MESH WITH LOOP SUBDIVISION\n"
        "\n"
        "Creates a new smoothened mesh geometry using Loop subdivision algorithm. Loop subdivision "
        "is an approximating subdivision scheme for triangular meshes. Loop subdivision surfaces "
        "are defined recursively, dividing each triangle into four smaller ones. The vertex and "
        "face count will increase with each iteration (2 times for vertices, 4 times for faces). "
        "Too many iterations may take long time and produce an unnecessarily heavy mesh. Therefore "
        "the number of iterations is limited to 3. The output mesh will be recomputed with smooth "
        "normals.\n"
        "\n"
        "The Loop subdivision algorithm requires the input mesh to be triangulated, watertight and "
        "manifold. Smoothing operations are usually placed at the end of mesh manipulation "
        "pipeline because the subdivided dense meshes are not suitable for geometry manipulation.\n"
        "\n"
        "The input mesh will be marked used and thus invisible in the viewport. It can still be "
        "used in subsequent operations.\n"
        "\n"
        "The resulting mesh geometry will be named 'Smooth Mesh'.",
    .return_value_name = "Smooth Mesh"};

constexpr std::array param_table{
    ParamInfo{.name = "Mesh",
              .description = "Input mesh.\n"
                             "The mesh must be triangulated, watertight and manifold.",
              .refinement = RefinementMesh{}},
    ParamInfo{.name = "Iterations",
              .description =
                  "Number of iterations (repetitions) of the Loop subdivision algorithm. Each "
                  "iteration makes four faces of every face, so the count is limited to 3.",
              .refinement = RefinementUint{.default_value = 1, .min = 0, .max = 3}},
    params::smooth_normals, params::bounding_box_analysis, params::detailed_mesh_analysis};

}  // namespace

const FuncInfo& FuncLoopSubdivision::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncLoopSubdivision::param_info() const {
  return param_table;
}

// TODO: placeholder until the operation is built; it fails like any failing call.
Result<Value, FuncError> FuncLoopSubdivision::call(std::span<const Value> args, LogSink& log) {
  (void)args;
  return fail_with_message("Not implemented yet", log);
}

}  // namespace morvex::interpreter_funcs
