/*
 * Reads OBJ models through a cache, turning a cache error or an empty list into an ImportObjError,
 * and builds moved copies of meshes.
 */
#include "interpreter_funcs/obj_import_common.h"

#include <utility>

namespace morvex::interpreter_funcs {

using importer::ImportedModel;
using importer::ImportObjError;

Result<std::vector<ImportedModel>, ImportObjError> import_models(importer::ObjImporter& cache,
                                                                 std::string_view path) {
  Result<std::vector<ImportedModel>, importer::ImporterError> models = cache.import_obj(path);
  if (!models)
    return Err{ImportObjError::importer(models.error())};
  if (models->empty())
    return Err{ImportObjError::empty()};
  // *models is an lvalue, so without the move the whole vector of models would be copied into the
  // result.
  return std::move(*models);
}

mesh::Mesh translated_mesh(const mesh::Mesh& mesh, glm::vec3 translation) {
  std::vector<glm::vec3> vertices;
  vertices.reserve(mesh.vertices().size());
  for (const glm::vec3& p : mesh.vertices())
    vertices.push_back(p + translation);
  // Moving a mesh doesn't turn its normals, so they carry over. The faces still fit because the
  // vertices keep their order.
  return mesh::Mesh::from_triangle_faces_with_vertices_and_normals(
      mesh.faces(), std::move(vertices), mesh.normals());
}

}  // namespace morvex::interpreter_funcs
