/*
 * Turns the error values of OBJ import into text and maps errno values to import errors. The error
 * types nest: an import operation's error can hold an importer error, which can hold a content
 * error, which can hold a reader failure and its line. Each text function switches on the kind and
 * passes the nested value to the overload one level down, so a message is built from the outside
 * in. Display texts and debug forms run along separate chains that share no wording. No function
 * keeps state, so they can be called in any order.
 */
#include "importer/obj_errors.h"

#include <fmt/format.h>

#include <cerrno>

namespace morvex::importer {

// The returned view points at a string literal, so it stays valid for the whole run and callers
// may keep it without copying.
std::string_view to_string(ObjReaderError error) {
  switch (error) {
    case ObjReaderError::OpenFileFailed:
      return "open file failed";
    case ObjReaderError::ReadError:
      return "read error";
    case ObjReaderError::UnrecognizedCharacter:
      return "unrecognized character";
    case ObjReaderError::PositionParseError:
      return "position parse error";
    case ObjReaderError::NormalParseError:
      return "normal parse error";
    case ObjReaderError::TexcoordParseError:
      return "texcoord parse error";
    case ObjReaderError::FaceParseError:
      return "face parse error";
    case ObjReaderError::MaterialParseError:
      return "material parse error";
    case ObjReaderError::InvalidObjectName:
      return "invalid object name";
    case ObjReaderError::FaceVertexOutOfBounds:
      return "face vertex index out of bounds";
    case ObjReaderError::FaceTexCoordOutOfBounds:
      return "face texcoord index out of bounds";
    case ObjReaderError::FaceNormalOutOfBounds:
      return "face normal index out of bounds";
    case ObjReaderError::GenericFailure:
      return "generic failure";
  }
  // Reached only for a value that matches no enumerator. The switch has no default, so a compiler
  // that warns about unhandled enumerators can point out a newly added one.
  return "generic failure";
}

// A new enumerator needs a case here as well as in to_string; without one its debug form would
// read GenericFailure.
std::string_view debug_name(ObjReaderError error) {
  switch (error) {
    case ObjReaderError::OpenFileFailed:
      return "OpenFileFailed";
    case ObjReaderError::ReadError:
      return "ReadError";
    case ObjReaderError::UnrecognizedCharacter:
      return "UnrecognizedCharacter";
    case ObjReaderError::PositionParseError:
      return "PositionParseError";
    case ObjReaderError::NormalParseError:
      return "NormalParseError";
    case ObjReaderError::TexcoordParseError:
      return "TexcoordParseError";
    case ObjReaderError::FaceParseError:
      return "FaceParseError";
    case ObjReaderError::MaterialParseError:
      return "MaterialParseError";
    case ObjReaderError::InvalidObjectName:
      return "InvalidObjectName";
    case ObjReaderError::FaceVertexOutOfBounds:
      return "FaceVertexOutOfBounds";
    case ObjReaderError::FaceTexCoordOutOfBounds:
      return "FaceTexCoordOutOfBounds";
    case ObjReaderError::FaceNormalOutOfBounds:
      return "FaceNormalOutOfBounds";
    case ObjReaderError::GenericFailure:
      return "GenericFailure";
  }
  return "GenericFailure";
}

std::string debug_string(const ObjReaderFailure& failure) {
  // Line numbers start at 1, so 0 is free to mean that the reader named no line, as for a
  // FaceParseError.
  if (failure.line == 0)
    return std::string(debug_name(failure.error));
  return fmt::format("{}(line {})", debug_name(failure.error), failure.line);
}

std::string to_string(const ObjError& error) {
  switch (error.kind) {
    case ObjError::Kind::ParsingError:
      if (error.line != 0)
        return fmt::format("Parsing error: {} on line {}", to_string(error.reader_error),
                           error.line);
      return fmt::format("Parsing error: {}", to_string(error.reader_error));
    // The reader error is left out on purpose: duplicate_indices() and blank_model() fill it with
    // {}, which is the zero enumerator OpenFileFailed, so printing it would name a failure that
    // did not happen.
    case ObjError::Kind::DuplicateIndices:
      return "Duplicate indices were found in one of the models.";
    case ObjError::Kind::BlankModel:
      return "One of the models is blank.";
  }
  return "";
}

std::string debug_string(const ObjError& error) {
  switch (error.kind) {
    case ObjError::Kind::ParsingError:
      // ObjError stores the reader's failure as two separate fields; putting them together again
      // leaves the choice of printing a line to the ObjReaderFailure overload.
      return fmt::format("ParsingError({})",
                         debug_string(ObjReaderFailure{error.reader_error, error.line}));
    case ObjError::Kind::DuplicateIndices:
      return "DuplicateIndices";
    case ObjError::Kind::BlankModel:
      return "BlankModel";
  }
  return "";
}

// Takes the value as an argument instead of reading errno, so the caller must pass errno before
// another call can overwrite it. EISDIR, which the Windows open sets for a directory, ends up as
// Other, the same result import_obj gives for a file that is not regular.
ImporterError ImporterError::from_io_error(int errno_value) {
  switch (errno_value) {
    case ENOENT:
      return file_not_found();
    case EACCES:
    case EPERM:
      return permission_denied();
    default:
      return other();
  }
}

std::string to_string(const ImporterError& error) {
  switch (error.kind) {
    case ImporterError::Kind::FileNotFound:
      return "File was not found.";
    case ImporterError::Kind::PermissionDenied:
      return "Permission denied.";
    case ImporterError::Kind::InvalidStructure:
      return fmt::format("The obj file is not valid: {}", to_string(error.obj_error));
    case ImporterError::Kind::Other:
      return "Unexpected error happened.";
  }
  return "";
}

std::string debug_string(const ImporterError& error) {
  switch (error.kind) {
    case ImporterError::Kind::FileNotFound:
      return "FileNotFound";
    case ImporterError::Kind::PermissionDenied:
      return "PermissionDenied";
    case ImporterError::Kind::InvalidStructure:
      return fmt::format("InvalidStructure({})", debug_string(error.obj_error));
    case ImporterError::Kind::Other:
      return "Other";
  }
  return "";
}

std::string to_string(const ImportObjError& error) {
  switch (error.kind) {
    case ImportObjError::Kind::Importer:
      return to_string(error.importer_error);
    case ImportObjError::Kind::Empty:
      return "No mesh geometry contained in OBJ";
  }
  return "";
}

std::string debug_string(const ImportObjError& error) {
  switch (error.kind) {
    case ImportObjError::Kind::Importer:
      return fmt::format("Importer({})", debug_string(error.importer_error));
    case ImportObjError::Kind::Empty:
      return "Empty";
  }
  return "";
}

}  // namespace morvex::importer
