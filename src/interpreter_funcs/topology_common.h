#pragma once
// The errors and limits of the group and topology operations. The errors belong to "Extract
// from Group", "Extract Largest", "Synchronize Faces" and "Smoothen"; each has a display text
// (to_string) and a debug form with the variant name and its fields (debug_string); only the
// display texts reach the user.

#include <cstdint>
#include <string>

namespace morvex::interpreter_funcs {

// Iteration caps of "Relax" and "Smoothen": the parameters' maxima, enforced by the calls as
// well because project files may hold any count.
inline constexpr uint32_t max_relax_iterations = 255;
inline constexpr uint32_t max_smoothen_iterations = 3;

struct ExtractError {
  enum class Kind : uint8_t {
    Empty = 0,             // "No mesh geometry contained in group"
    IndexOutOfBounds = 1,  // "Can't extract mesh on index {} from group of {} meshes"
  };

  Kind kind = Kind::Empty;
  uint32_t index = 0;         // IndexOutOfBounds: the index asked for
  uint32_t member_count = 0;  // IndexOutOfBounds: the group's size

  static ExtractError empty() { return {Kind::Empty, 0, 0}; }
  static ExtractError index_out_of_bounds(uint32_t index, uint32_t member_count) {
    return {Kind::IndexOutOfBounds, index, member_count};
  }

  friend bool operator==(const ExtractError&, const ExtractError&) = default;
};

std::string to_string(const ExtractError& error);
// "Empty", "IndexOutOfBounds(2, 2)".
std::string debug_string(const ExtractError& error);

enum class ExtractLargestError : uint8_t {
  Empty = 0,  // "No mesh geometry contained in group"
};

std::string to_string(ExtractLargestError error);
// "Empty".
std::string debug_string(ExtractLargestError error);

enum class SynchronizeMeshFacesError : uint8_t {
  NonManifold = 0,  // "The mesh is non-manifold. Some edges are shared by more than two faces."
};

std::string to_string(SynchronizeMeshFacesError error);
// "NonManifold".
std::string debug_string(SynchronizeMeshFacesError error);

// The largest mesh "Smoothen" makes, in faces: the size of the largest sphere the program
// builds (mesh::max_uv_sphere_face_count). Three steps multiply the faces by 64, so without a
// limit a large input would exhaust memory or the 32-bit counts.
inline constexpr uint64_t max_subdivided_face_count = uint64_t{1} << 26;

struct LoopSubdivisionError {
  enum class Kind : uint8_t {
    InvalidMesh = 0,  // "The mesh is either not triangulated, watertight or manifold."
    // "Smoothen would make {} faces, more than the limit of 67108864 faces"
    TooManyFaces = 1,
  };

  Kind kind = Kind::InvalidMesh;
  uint64_t face_count = 0;  // TooManyFaces: the faces the last step would make

  static LoopSubdivisionError invalid_mesh() { return {Kind::InvalidMesh, 0}; }
  static LoopSubdivisionError too_many_faces(uint64_t face_count) {
    return {Kind::TooManyFaces, face_count};
  }

  friend bool operator==(const LoopSubdivisionError&, const LoopSubdivisionError&) = default;
};

std::string to_string(const LoopSubdivisionError& error);
// "InvalidMesh", "TooManyFaces { face_count: 805306368 }".
std::string debug_string(const LoopSubdivisionError& error);

}  // namespace morvex::interpreter_funcs
