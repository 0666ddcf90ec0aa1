/*
 * Subdivides a mesh one step at a time, with each step working on the mesh the last one made.
 * Before the first step the call settles two cases: zero iterations give back the input value, and
 * a face count that would pass the limit is an error. Each step then builds its own adjacency
 * tables, since the faces change with every step, and a step that yields no mesh ends the call
 * with an error. The last mesh goes to mesh_result.
 */
#include "interpreter_funcs/loop_subdivision.h"

#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"
#include "interpreter_funcs/topology_common.h"
#include "mesh/adjacency.h"
#include "mesh/loop_subdivision.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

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

// The order of the entries fixes the indices 0 to 3 in call, where 3 is the first of the analysis
// flags.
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

Result<Value, FuncError> FuncLoopSubdivision::call(std::span<const Value> args, LogSink& log) {
  // The Value is kept beside the mesh reference because the zero case returns it as it is.
  const Value& input_value = arg(args, 0);
  const mesh::Mesh& input = input_value.get_mesh();
  const uint32_t iterations = arg(args, 1).get_uint();
  const bool smooth_normals = arg(args, 2).get_boolean();
  const MeshAnalysis analysis = read_mesh_analysis(args, 3);

  // This case has to leave before the loop. With no step run, `subdivided` would stay empty and
  // the dereference in the last return would be undefined.
  if (iterations == 0) {
    // The input itself, and no report whatever the flags say.
    log(LogMessage{.message = "Zero iterations, the mesh hasn't changed",
                   .level = LogMessageLevel::Info});
    return input_value;
  }
  // Project files may hold any count; the widget's maximum is enforced here too.
  const uint32_t steps = std::min(iterations, max_smoothen_iterations);
  // Every step makes four faces of each face; refuse before any work what would not fit.
  const uint64_t final_face_count = uint64_t{input.faces().size()} << (2 * steps);
  // Two bits of shift stand for one factor of four: 1000 faces and 3 steps give 1000 << 6 = 64000.
  // The count is made 64 bits wide before the shift, so it doesn't depend on the width of size_t.
  // A count equal to the limit still passes.
  if (final_face_count > max_subdivided_face_count)
    return fail(LoopSubdivisionError::too_many_faces(final_face_count), log);

  const mesh::NormalStrategy strategy =
      smooth_normals ? mesh::NormalStrategy::Smooth : mesh::NormalStrategy::Flat;
  // Empty until the first step is done, which lets that step read the input in place without a
  // copy.
  std::optional<mesh::Mesh> subdivided;
  for (uint32_t step = 0; step < steps; ++step) {
    // Refers to the input in step 0 and to the mesh inside `subdivided` in later steps.
    const mesh::Mesh& current = subdivided ? *subdivided : input;
    // One step's tables at a time: they go at the end of the step.
    const mesh::CompactAdjacency vertex_to_face =
        mesh::compute_vertex_to_face_table(current.faces(), current.vertices().size());
    const mesh::CompactAdjacency vertex_to_vertex =
        mesh::compute_vertex_to_vertex_table(current.faces(), vertex_to_face);
    // Reads `current` and both tables, so its result goes into a separate variable and not
    // straight into `subdivided`. The normal strategy is applied in every step, not just the last.
    std::optional<mesh::Mesh> next = mesh::loop_subdivision_over_vertex_to_face(
        current, vertex_to_vertex, vertex_to_face, strategy);
    // Checked after every step. On failure the meshes of earlier steps are dropped, and no partly
    // subdivided mesh is returned.
    if (!next)
      return fail(LoopSubdivisionError::invalid_mesh(), log);
    // Must stay the last statement of the step: from step 1 on it overwrites the mesh that
    // `current` refers to.
    subdivided = std::move(next);
  }
  // Zero iterations returned earlier and a failed step returns from the loop, so a mesh is present
  // here.
  return mesh_result(std::move(*subdivided), analysis, log);
}

}  // namespace morvex::interpreter_funcs
