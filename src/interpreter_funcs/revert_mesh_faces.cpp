/*
 * Makes a mesh with the winding of every face reversed. The call runs each input face through
 * mesh::revert_face into a new list, then builds a mesh from that list and the input's own
 * vertices and normals. The input is only read, and the result goes through mesh_result with the
 * analysis flags.
 */
#include "interpreter_funcs/revert_mesh_faces.h"

#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace morvex::interpreter_funcs {

using namespace interpreter;

namespace {

constexpr FuncInfo func_info{
    .name = "Revert Faces",
    .description =
        "REVERT MESH FACES\n"
        "\n"
        "Changes winding (vertex order) of all mesh faces.\n"
        "This is a maintenance operation that helps to synchronize properties of multiple meshes "
        "before hybridization. Some hybridization algorithms require the faces of input meshes to "
        "face the same direction (inwards or outwards). This operation is also useful after "
        "Synchronizing mesh faces, which can result in a mesh facing inwards.\n"
        "\n"
        "This operation does not affect normals and mesh rendering.\n"
        "\n"
        "The input mesh will be marked used and thus invisible in the viewport. It can still be "
        "used in subsequent operations.\n"
        "\n"
        "The resulting mesh geometry will be named 'Reverted Mesh'.",
    .return_value_name = "Reverted Mesh"};

constexpr std::array param_table{params::input_mesh, params::bounding_box_analysis,
                                 params::detailed_mesh_analysis};

}  // namespace

const FuncInfo& FuncRevertMeshFaces::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncRevertMeshFaces::param_info() const {
  return param_table;
}

Result<Value, FuncError> FuncRevertMeshFaces::call(std::span<const Value> args, LogSink& log) {
  const mesh::Mesh& input = arg(args, 0).get_mesh();
  const MeshAnalysis analysis = read_mesh_analysis(args, 1);

  // Sized up front and filled by index, so face i of the result is the reverse of face i of the
  // input, and the face count can't change.
  std::vector<mesh::TriangleFace> faces(input.faces().size());
  for (size_t i = 0; i < faces.size(); ++i) {
    faces[i] = mesh::revert_face(input.faces()[i]);
  }
  // Only the faces are new. The normals are passed on without being flipped, so after this
  // operation the winding and the stored normals of a face may point to opposite sides. Code that
  // needs a facing direction must choose which of the two it goes by.
  return mesh_result(mesh::Mesh::from_triangle_faces_with_vertices_and_normals(
                         std::move(faces), input.vertices(), input.normals()),
                     analysis, log);
}

}  // namespace morvex::interpreter_funcs
