#pragma once
// The OBJ reader: Wavefront OBJ text in memory -> one model per object or group of the file.

#include "base/result.h"
#include "importer/obj_errors.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::importer {

// One model as the reader yields it, in the reader's single-index form: index i addresses
// position i and, when `normals` is not empty, normal i.
struct ObjModel {
  std::string name;
  std::vector<float> positions;   // x, y, z per position
  std::vector<float> normals;     // x, y, z per normal; empty when the model has none
  std::vector<uint32_t> indices;  // three per triangle

  friend bool operator==(const ObjModel&, const ObjModel&) = default;
};

// Parses OBJ text. Polygons are triangulated; texture coordinates, materials, lines, points,
// skin weights and tags play no part (no other file is ever opened). Each model holds only the positions
// and normals its faces use, numbered by first use; a corner pairs one position with one
// normal, so a position used with two normals appears twice. A model in which some corner
// has no normal gets no normals at all.
// Errors: FaceParseError for a face line that cannot be read or has fewer than three
// corners; FaceVertexOutOfBounds, FaceTexCoordOutOfBounds, FaceNormalOutOfBounds for an
// index (absolute or relative) outside the data read so far or in the file; GenericFailure
// for any other rejected line (a line or point element with index 0 or no number).
[[nodiscard]] Result<std::vector<ObjModel>, ObjReaderError> read_obj_models(std::string_view text);

}  // namespace morvex::importer
