#pragma once
// Conversion of the reader's models into meshes.

#include "base/result.h"
#include "importer/obj_errors.h"
#include "importer/obj_reader.h"
#include "mesh/mesh.h"

#include <span>
#include <string>
#include <vector>

namespace morvex::importer {

// One converted model of a file.
struct ImportedModel {
  std::string name;  // as the reader gives it; the import operations drop it
  mesh::Mesh mesh;

  friend bool operator==(const ImportedModel&, const ImportedModel&) = default;
};

// Converts every model in order; the first failing model fails the whole list.
// Per model: coordinates and indices are taken three at a time (a remainder is ignored).
// Errors: BlankModel for a model without a whole triangle; DuplicateIndices for a triangle
// repeating an index; ParsingError(FaceVertexOutOfBounds) for an index beyond the
// positions. Normals are kept (and normalised) when every index addresses one; otherwise,
// and when there are none, every face gets its computed flat normal. The passes over the
// triangles run on parallel::thread_count() threads; the result does not depend on their number.
[[nodiscard]] Result<std::vector<ImportedModel>, ObjError> models_from_obj(
    std::span<const ObjModel> models);

}  // namespace morvex::importer
