#pragma once
// Errors of OBJ import: the reader's failures, unusable content, file access, and the error
// of the two import operations. Each has a display text (to_string) and a debug form that
// prints variant names and fields (debug_string); only the display texts reach the user.

#include <cstdint>
#include <string>
#include <string_view>

namespace morvex::importer {

// Failures of the OBJ reader, in the reader's order.
enum class ObjReaderError : uint8_t {
  OpenFileFailed = 0,            // "open file failed"
  ReadError = 1,                 // "read error"
  UnrecognizedCharacter = 2,     // "unrecognized character"
  PositionParseError = 3,        // "position parse error"
  NormalParseError = 4,          // "normal parse error"
  TexcoordParseError = 5,        // "texcoord parse error"
  FaceParseError = 6,            // "face parse error"
  MaterialParseError = 7,        // "material parse error"
  InvalidObjectName = 8,         // "invalid object name"
  FaceVertexOutOfBounds = 9,     // "face vertex index out of bounds"
  FaceTexCoordOutOfBounds = 10,  // "face texcoord index out of bounds"
  FaceNormalOutOfBounds = 11,    // "face normal index out of bounds"
  GenericFailure = 12,           // "generic failure"
};

std::string_view to_string(ObjReaderError error);
// The variant name, e.g. "FaceParseError".
std::string_view debug_name(ObjReaderError error);

// A failure of the reader and the line it names: the reader names the line of a coordinate
// that is not a finite number (PositionParseError, NormalParseError) and no other.
struct ObjReaderFailure {
  ObjReaderError error = ObjReaderError::GenericFailure;
  uint64_t line = 0;  // 1-based, counting every line end (LF, CR LF or CR); 0 for none

  friend bool operator==(const ObjReaderFailure&, const ObjReaderFailure&) = default;
};

// "FaceParseError", "PositionParseError(line 3)".
std::string debug_string(const ObjReaderFailure& failure);

// The file's content is not usable.
struct ObjError {
  enum class Kind : uint8_t {
    ParsingError = 0,      // "Parsing error: {}" around the reader error's text
    DuplicateIndices = 1,  // "Duplicate indices were found in one of the models."
    BlankModel = 2,        // "One of the models is blank."
  };

  Kind kind = Kind::ParsingError;
  ObjReaderError reader_error = ObjReaderError::GenericFailure;  // for ParsingError only
  uint64_t line = 0;  // for ParsingError: the line the reader named, 0 for none

  static ObjError parsing_error(ObjReaderError error) { return {Kind::ParsingError, error, 0}; }
  static ObjError parsing_error(ObjReaderFailure failure) {
    return {Kind::ParsingError, failure.error, failure.line};
  }
  static ObjError duplicate_indices() { return {Kind::DuplicateIndices, {}, 0}; }
  static ObjError blank_model() { return {Kind::BlankModel, {}, 0}; }

  friend bool operator==(const ObjError&, const ObjError&) = default;
};

// A named line follows the reader's text: "Parsing error: position parse error on line 3".
std::string to_string(const ObjError& error);
// "ParsingError(FaceParseError)", "ParsingError(PositionParseError(line 3))",
// "DuplicateIndices", "BlankModel".
std::string debug_string(const ObjError& error);

// Failure of ObjImporter::import_obj.
struct ImporterError {
  enum class Kind : uint8_t {
    FileNotFound = 0,      // "File was not found."
    PermissionDenied = 1,  // "Permission denied."
    InvalidStructure = 2,  // "The obj file is not valid: {}" around the ObjError's text
    Other = 3,             // "Unexpected error happened."
  };

  Kind kind = Kind::Other;
  ObjError obj_error;  // for InvalidStructure only

  static ImporterError file_not_found() { return {Kind::FileNotFound, {}}; }
  static ImporterError permission_denied() { return {Kind::PermissionDenied, {}}; }
  static ImporterError invalid_structure(ObjError error) { return {Kind::InvalidStructure, error}; }
  static ImporterError other() { return {Kind::Other, {}}; }
  // FileNotFound for ENOENT, PermissionDenied for EACCES and EPERM, Other for every other
  // errno value; the system's own message is dropped.
  static ImporterError from_io_error(int errno_value);

  friend bool operator==(const ImporterError&, const ImporterError&) = default;
};

std::string to_string(const ImporterError& error);
// "FileNotFound", "InvalidStructure(ParsingError(FaceParseError))", ...
std::string debug_string(const ImporterError& error);

// The error of "Import OBJ" and "Import OBJ as Group".
struct ImportObjError {
  enum class Kind : uint8_t {
    Importer = 0,  // the ImporterError's text, unchanged
    Empty = 1,     // "No mesh geometry contained in OBJ"
  };

  Kind kind = Kind::Importer;
  ImporterError importer_error;  // for Importer only

  static ImportObjError importer(ImporterError error) { return {Kind::Importer, error}; }
  static ImportObjError empty() { return {Kind::Empty, {}}; }

  friend bool operator==(const ImportObjError&, const ImportObjError&) = default;
};

std::string to_string(const ImportObjError& error);
// "Importer(FileNotFound)", "Empty".
std::string debug_string(const ImportObjError& error);

}  // namespace morvex::importer
