/*
 * Checks error values from the innermost reader error outwards to the import error, through both
 * text forms: to_string for messages and debug_name or debug_string for the nested form. Tables of
 * expected strings drive the first two tests, so a changed word, bracket or enumerator order fails
 * here. The last test covers the separate path by which an errno value becomes an importer error.
 * The tests share no state and can run in any order.
 */
#include "importer/obj_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace morvex::importer {
namespace {

// The table holds one row per enumerator in the order of declaration. The position of a row is
// part of what is tested, so a new enumerator needs its row at the matching place.
TEST(ObjReaderError, TextsAndNamesInTheReadersOrder) {
  struct Case {
    ObjReaderError error;
    const char* text;
    const char* name;
  };
  const Case cases[] = {
      {ObjReaderError::OpenFileFailed, "open file failed", "OpenFileFailed"},
      {ObjReaderError::ReadError, "read error", "ReadError"},
      {ObjReaderError::UnrecognizedCharacter, "unrecognized character", "UnrecognizedCharacter"},
      {ObjReaderError::PositionParseError, "position parse error", "PositionParseError"},
      {ObjReaderError::NormalParseError, "normal parse error", "NormalParseError"},
      {ObjReaderError::TexcoordParseError, "texcoord parse error", "TexcoordParseError"},
      {ObjReaderError::FaceParseError, "face parse error", "FaceParseError"},
      {ObjReaderError::MaterialParseError, "material parse error", "MaterialParseError"},
      {ObjReaderError::InvalidObjectName, "invalid object name", "InvalidObjectName"},
      {ObjReaderError::FaceVertexOutOfBounds, "face vertex index out of bounds",
       "FaceVertexOutOfBounds"},
      {ObjReaderError::FaceTexCoordOutOfBounds, "face texcoord index out of bounds",
       "FaceTexCoordOutOfBounds"},
      {ObjReaderError::FaceNormalOutOfBounds, "face normal index out of bounds",
       "FaceNormalOutOfBounds"},
      {ObjReaderError::GenericFailure, "generic failure", "GenericFailure"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    // The numeric value must equal the row number: OpenFileFailed is 0, FaceParseError is 6.
    // Swapping two enumerators fails here even when their texts still agree.
    EXPECT_EQ(static_cast<size_t>(cases[i].error), i);
    EXPECT_EQ(to_string(cases[i].error), cases[i].text);
    EXPECT_EQ(debug_name(cases[i].error), cases[i].name);
  }
}

TEST(ImportObjError, NestedTextsAndDebugForms) {
  struct Case {
    ImportObjError error;
    const char* text;
    const char* debug;
  };
  const Case cases[] = {
      {ImportObjError::importer(ImporterError::file_not_found()), "File was not found.",
       "Importer(FileNotFound)"},
      {ImportObjError::importer(ImporterError::permission_denied()), "Permission denied.",
       "Importer(PermissionDenied)"},
      {ImportObjError::importer(ImporterError::other()), "Unexpected error happened.",
       "Importer(Other)"},
      {ImportObjError::importer(ImporterError::invalid_structure(
           ObjError::parsing_error(ObjReaderError::FaceParseError))),
       "The obj file is not valid: Parsing error: face parse error",
       "Importer(InvalidStructure(ParsingError(FaceParseError)))"},
      {ImportObjError::importer(ImporterError::invalid_structure(
           ObjError::parsing_error(ObjReaderFailure{ObjReaderError::PositionParseError, 3}))),
       "The obj file is not valid: Parsing error: position parse error on line 3",
       "Importer(InvalidStructure(ParsingError(PositionParseError(line 3))))"},
      {ImportObjError::importer(ImporterError::invalid_structure(ObjError::parsing_error(
           ObjReaderFailure{ObjReaderError::NormalParseError, 123456789012}))),
       "The obj file is not valid: Parsing error: normal parse error on line 123456789012",
       "Importer(InvalidStructure(ParsingError(NormalParseError(line 123456789012))))"},
      {ImportObjError::importer(ImporterError::invalid_structure(
           ObjError::parsing_error(ObjReaderFailure{ObjReaderError::FaceParseError, 0}))),
       "The obj file is not valid: Parsing error: face parse error",
       "Importer(InvalidStructure(ParsingError(FaceParseError)))"},
      {ImportObjError::importer(ImporterError::invalid_structure(ObjError::duplicate_indices())),
       "The obj file is not valid: Duplicate indices were found in one of the models.",
       "Importer(InvalidStructure(DuplicateIndices))"},
      {ImportObjError::importer(ImporterError::invalid_structure(ObjError::blank_model())),
       "The obj file is not valid: One of the models is blank.",
       "Importer(InvalidStructure(BlankModel))"},
      {ImportObjError::empty(), "No mesh geometry contained in OBJ", "Empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.debug);
    EXPECT_EQ(to_string(c.error), c.text);
    EXPECT_EQ(debug_string(c.error), c.debug);
  }
}

TEST(ImporterError, FromIoErrorKeepsOnlyNotFoundAndPermission) {
  EXPECT_EQ(ImporterError::from_io_error(ENOENT), ImporterError::file_not_found());
  EXPECT_EQ(ImporterError::from_io_error(EACCES), ImporterError::permission_denied());
  EXPECT_EQ(ImporterError::from_io_error(EPERM), ImporterError::permission_denied());
  // Errno values outside the three above, including 0, which stands for no error, fall into the
  // general error. ENOTDIR belongs here too: a path that runs through a regular file is not
  // reported as not found.
  for (int other : {EISDIR, ENOTDIR, EIO, ELOOP, ENAMETOOLONG, EMFILE, 0}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(ImporterError::from_io_error(other), ImporterError::other());
  }
}

}  // namespace
}  // namespace morvex::importer
