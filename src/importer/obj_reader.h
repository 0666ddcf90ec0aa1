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

// Parses OBJ text. Lines end at LF, CR LF or CR; a line ending in a backslash continues on the
// next line (a comment line never does); a UTF-8 byte-order mark before the first line is
// skipped. Used are v (x y z; a missing coordinate is 0, one too small for a float is 0,
// further numbers are ignored), vn likewise, f (corners v, v/t, v//n or v/t/n with 1-based or
// negative, relative indices), o and g (a new model; g names are joined by blanks). Texture
// coordinates are only counted; vt values, materials, smoothing groups and every other kind of line
// play no part (no other file is ever opened). '#' starts a comment at the start of a line or of a
// number.
//
// A model starts at each o or g line and holds the faces up to the next one; a model without
// faces is left out, except one holding lines or points (l, p) that an o line or the end of
// the file closes: it is yielded without triangles. Polygons are triangulated by ear clipping in
// their best-fit plane (triangulate_polygon), of any corner count. Each model holds only the
// positions and normals its faces use, numbered by first use; a corner pairs one position with one
// normal, so a position used with two normals appears twice. A model in which some corner has no
// normal gets no normals at all. Parsing (in chunks of lines) and the conversion after it run on
// parallel::thread_count() threads; the result does not depend on their number.
//
// Errors, the first in the file: PositionParseError or NormalParseError for a coordinate that
// is not a finite number (naming its line); FaceParseError for a face line with a corner it
// cannot read (an index of 0 or no number) or with fewer than three corners; GenericFailure for
// such a corner on an l or p line. Then, once the whole file is read, the first corner in file
// order (its position, texture coordinate and normal in this order) whose index lies outside
// the file's data: FaceVertexOutOfBounds, FaceTexCoordOutOfBounds, FaceNormalOutOfBounds.
[[nodiscard]] Result<std::vector<ObjModel>, ObjReaderFailure> read_obj_models(
    std::string_view text);

}  // namespace morvex::importer
