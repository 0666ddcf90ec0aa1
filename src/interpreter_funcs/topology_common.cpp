/*
 * Turns the errors of the topology operations into text, in two forms for each error type. The
 * to_string functions give a sentence that explains the problem, while the debug_string functions
 * give the name of the error kind with any numbers it carries. The functions keep no state and
 * depend only on the error passed in.
 */
#include "interpreter_funcs/topology_common.h"

#include <fmt/format.h>

namespace morvex::interpreter_funcs {

namespace {

// Shared by both extract errors, so an empty group reads the same in either operation.
constexpr const char* empty_group_text = "No mesh geometry contained in group";

}  // namespace

std::string to_string(const ExtractError& error) {
  switch (error.kind) {
    case ExtractError::Kind::Empty:
      return empty_group_text;
    case ExtractError::Kind::IndexOutOfBounds:
      return fmt::format("Can't extract mesh on index {} from group of {} meshes", error.index,
                         error.member_count);
  }
  // Reached only by a value that matches none of the cases. The switches here have no default,
  // which lets a compiler warn when a new kind is added without a case.
  return "";
}

std::string debug_string(const ExtractError& error) {
  switch (error.kind) {
    case ExtractError::Kind::Empty:
      return "Empty";
    case ExtractError::Kind::IndexOutOfBounds:
      // Index 5 in a group of 3 gives "IndexOutOfBounds(5, 3)".
      return fmt::format("IndexOutOfBounds({}, {})", error.index, error.member_count);
  }
  return "";
}

std::string to_string(ExtractLargestError error) {
  switch (error) {
    case ExtractLargestError::Empty:
      return empty_group_text;
  }
  return "";
}

std::string debug_string(ExtractLargestError error) {
  switch (error) {
    case ExtractLargestError::Empty:
      return "Empty";
  }
  return "";
}

std::string to_string(SynchronizeMeshFacesError error) {
  switch (error) {
    case SynchronizeMeshFacesError::NonManifold:
      return "The mesh is non-manifold. Some edges are shared by more than two faces.";
  }
  return "";
}

std::string debug_string(SynchronizeMeshFacesError error) {
  switch (error) {
    case SynchronizeMeshFacesError::NonManifold:
      return "NonManifold";
  }
  return "";
}

std::string to_string(const LoopSubdivisionError& error) {
  switch (error.kind) {
    case LoopSubdivisionError::Kind::InvalidMesh:
      return "The mesh is either not triangulated, watertight or manifold.";
    case LoopSubdivisionError::Kind::TooManyFaces:
      // The error carries only the face count. The limit comes from the same constant that the
      // Smoothen call compares against, so the message follows a change to it.
      return fmt::format("Smoothen would make {} faces, more than the limit of {} faces",
                         error.face_count, max_subdivided_face_count);
  }
  return "";
}

std::string debug_string(const LoopSubdivisionError& error) {
  switch (error.kind) {
    case LoopSubdivisionError::Kind::InvalidMesh:
      return "InvalidMesh";
    case LoopSubdivisionError::Kind::TooManyFaces:
      // fmt prints a doubled brace as a single one: 64000 faces give "TooManyFaces { face_count:
      // 64000 }".
      return fmt::format("TooManyFaces {{ face_count: {} }}", error.face_count);
  }
  return "";
}

}  // namespace morvex::interpreter_funcs
