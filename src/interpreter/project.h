#pragma once
// Project files: the pipeline program saved as text in the notation of notation.h.
//
//   Project(
//       version: 1,
//       stmts: [
//           VarDecl(VarDeclStmt(
//               ident: VarIdent(0),
//               init_expr: CallExpr(
//                   ident: FuncIdent(1),
//                   args: [
//                       Lit(Float3((0, 0, 0))),
//                       Var(VarExpr(
//                           ident: VarIdent(0),
//                       )),
//                   ],
//               ),
//           )),
//       ],
//   )
//
// Lines end with CR LF, except the last. The reader also accepts LF line ends, comments,
// free indentation, records without names, fields in any order, unknown fields (skipped,
// but still well formed) and missing trailing commas.

#include "base/result.h"
#include "interpreter/ast.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace morvex::interpreter {

struct Project {
  uint32_t version = 1;  // written as 1; read but never checked
  Prog stmts;

  friend bool operator==(const Project&, const Project&) = default;
};

struct ProjectError {
  enum class Kind : uint8_t {
    Serialization = 0,    // the writer failed; `detail` holds its error
    Deserialization = 1,  // reading failed or the text is no valid project; `detail` says why
    FileNotFound = 2,     // the file or its folder does not exist
    PermissionDenied = 3,
    Other = 4,  // any other failure of opening, creating or writing the file
  };

  Kind kind = Kind::Other;
  std::string detail;

  friend bool operator==(const ProjectError&, const ProjectError&) = default;
};

// "An error occurred while serializing project file: {}", "An error occurred while
// deserializing project file: {}", "File was not found.", "Permission denied while accessing
// the file.", "An unexpected error occurred.".
std::string to_string(const ProjectError& error);

// The project as file text. Fails with Serialization for a String literal that is not valid
// UTF-8.
[[nodiscard]] Result<std::string, ProjectError> write_project_text(const Project& project);

// Reads a project from file text; fails with Deserialization and a reader error such as
// "3:12: Expected colon" or "1:1: Missing field `version`".
[[nodiscard]] Result<Project, ProjectError> read_project_text(std::string_view text);

// The path a project is saved at: no extension gets ".morvex"; the extension "morvex" (same
// capitals) stays; any other extension gets ".morvex" appended (a.txt -> a.txt.morvex). A
// file name whose only "." is its first character has no extension (.hidden ->
// .hidden.morvex).
std::filesystem::path project_file_path(const std::filesystem::path& path);

// Writes `project` to project_file_path(path) and returns that path. The text goes to a
// temporary file in the same folder, which is synced and renamed over the target, so a failed
// save leaves an existing file byte for byte as it was (see replace_file: a folder closed to
// new files gets the file rewritten in place once the new text's space is reserved). A
// symbolic link is followed to its target. Errors: Serialization; FileNotFound,
// PermissionDenied or Other by the system's error; Other for a target that is no regular file.
[[nodiscard]] Result<std::filesystem::path, ProjectError> save_project(
    const std::filesystem::path& path, const Project& project);

// Files larger than this (512 MiB) are not opened as projects.
inline constexpr uint64_t max_project_file_size = uint64_t{512} << 20;

// Reads the project at `path`. Only regular files are read, and opening never waits (a FIFO
// without writer). Errors: FileNotFound, PermissionDenied or Other when the file cannot be
// opened; Deserialization when reading or parsing fails, with "Not a regular file" for a
// device or pipe, "File is larger than 512 MiB" past max_project_file_size, or "Out of memory".
[[nodiscard]] Result<Project, ProjectError> open_project(const std::filesystem::path& path);

}  // namespace morvex::interpreter
