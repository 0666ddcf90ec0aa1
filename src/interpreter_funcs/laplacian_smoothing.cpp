/*
 * Relaxes a mesh for a given number of iterations. The call caps the count, builds a
 * vertex-to-face table and from it a vertex-to-vertex table, and passes both to
 * mesh::laplacian_smoothing, whose mesh goes on to mesh_result with the analysis flags. The tables
 * are built once, before the smoothing, and serve the whole run.
 */
#include "interpreter_funcs/laplacian_smoothing.h"

#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"
#include "interpreter_funcs/topology_common.h"
#include "mesh/laplacian_smoothing.h"
#include "mesh/adjacency.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace morvex::interpreter_funcs {

using namespace interpreter;

namespace {

constexpr FuncInfo func_info{
    .name = "Relax",
    .description =
        "RELAX MESH WITH LAPLACIAN SMOOTHING\n"
        "\n"
        "Creates a new relaxed mesh geometry using laplacian smoothing algorithm. Laplacian "
        "smoothing is an algorithm to smoothen a polygonal mesh. For each vertex in a mesh, a new "
        "position is chosen based on local information (such as the position of neighbors) and the "
        "vertex is moved there. The vertex and face count will remain unchanged. \n"
        "\n"
        "Laplacian smoothing removes small details, grain and kinks of the original model. Too "
        "many iterations may reduce the mesh volume. The output mesh will be recomputed with "
        "smooth normals.\n"
        "\n"
        "The input mesh will be marked used and thus invisible in the viewport. It can still be "
        "used in subsequent operations.\n"
        "\n"
        "The resulting mesh geometry will be named 'Relaxed Mesh'.",
    .return_value_name = "Relaxed Mesh"};

// The order of the entries fixes the indices used in call: 0 the mesh, 1 the iterations, 2 the
// smooth normals flag, 3 the first analysis flag.
constexpr std::array param_table{
    params::input_mesh,
    ParamInfo{.name = "Iterations",
              .description = "Number of iterations (repetitions) of the laplacian smoothing "
                             "algorithm. Each iteration moves every vertex towards its neighbours, "
                             "so more iterations give a smoother but smaller mesh.",
              .refinement = RefinementUint{.default_value = 1, .min = 0, .max = 255}},
    params::smooth_normals, params::bounding_box_analysis, params::detailed_mesh_analysis};

}  // namespace

const FuncInfo& FuncLaplacianSmoothing::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncLaplacianSmoothing::param_info() const {
  return param_table;
}

Result<Value, FuncError> FuncLaplacianSmoothing::call(std::span<const Value> args, LogSink& log) {
  const mesh::Mesh& input = arg(args, 0).get_mesh();
  const uint32_t iterations = arg(args, 1).get_uint();
  const bool smooth_normals = arg(args, 2).get_boolean();
  const MeshAnalysis analysis = read_mesh_analysis(args, 3);

  // Project files may hold any count; the widget's maximum is enforced here too.
  const uint32_t count = std::min(iterations, max_relax_iterations);
  // The vertex-to-face table gives the neighbours and, since the faces stay, the smooth
  // normals of the result too.
  const mesh::CompactAdjacency vertex_to_face =
      mesh::compute_vertex_to_face_table(input.faces(), input.vertices().size());
  // Needs the vertex-to-face table as input, so it must come second. It stays right through the
  // iterations because they move vertices and leave the faces as they are.
  const mesh::CompactAdjacency vertex_to_vertex =
      mesh::compute_vertex_to_vertex_table(input.faces(), vertex_to_face);
  // A count of 0 takes this path as well; there is no early return of the input. With
  // stop_when_stable false the count alone sets how many iterations are asked for. The
  // vertex-to-face table is passed by address, so it has to outlive this call.
  mesh::LaplacianSmoothingResult relaxed = mesh::laplacian_smoothing(
      input, vertex_to_vertex, count, {}, /*stop_when_stable=*/false,
      smooth_normals ? mesh::NormalStrategy::Smooth : mesh::NormalStrategy::Flat,
      &vertex_to_face);
  // The smoothing returns a struct with the mesh as a member; the move hands that mesh on without
  // copying its vertices and faces.
  return mesh_result(std::move(relaxed.mesh), analysis, log);
}

}  // namespace morvex::interpreter_funcs
