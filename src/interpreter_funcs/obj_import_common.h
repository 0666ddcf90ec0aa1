#pragma once
// The steps "Import OBJ" and "Import OBJ as Group" share: reading the models through the
// operation's cache and moving meshes by the placement translation.

#include "base/result.h"
#include "importer/obj_errors.h"
#include "importer/obj_importer.h"
#include "mesh/mesh.h"

#include <glm/vec3.hpp>

#include <string_view>
#include <vector>

namespace morvex::interpreter_funcs {

// The models of the OBJ file at `path` through `cache`, in file order; at least one.
// Errors: Importer with the cache's error, Empty when the file holds no model.
[[nodiscard]] Result<std::vector<importer::ImportedModel>, importer::ImportObjError> import_models(
    importer::ObjImporter& cache, std::string_view path);

// A new mesh with every position moved by `translation`; faces and normals as in `mesh`.
mesh::Mesh translated_mesh(const mesh::Mesh& mesh, glm::vec3 translation);

}  // namespace morvex::interpreter_funcs
