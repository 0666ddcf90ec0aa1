#pragma once
// File paths in the arguments of a project's statements: the text parameters whose
// parameter table sets the file-path flag (the OBJ files to import).
//
// The session, and with it the interpreter, opens such a path as it is: absolute, or relative
// to the current folder, with the system's separators. A project file keeps the paths that
// lie inside its own folder relative to that folder, so that a project moved together with
// its OBJ files, or opened from a program started elsewhere, still finds them, and writes
// "/" between the parts of every path it stores, so that the file reads alike everywhere.
// Opening and saving translate between the two; nothing else in the program knows about
// folders. Paths are UTF-8 text.

#include "interpreter/ast.h"
#include "interpreter/func.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace morvex::session {

// `path` relative to `dir` when it lies inside it (both taken lexically, without looking at
// the file system), else `path` unchanged: for box.obj in the folder models of `dir`, models,
// a separator, box.obj.
std::string path_relative_to(std::string_view path, const std::filesystem::path& dir);

// The statements of a project opened from `project_folder` (absolute), as the session keeps
// them: each relative file path becomes `project_folder` / path when that file exists there;
// one that exists only relative to `current_folder` stays as it is (older project files
// stored paths relative to the folder the program ran in); any other becomes
// `project_folder` / path. Absolute paths, every other argument and the statements of
// operations that `funcs` does not hold stay unchanged.
interpreter::Prog resolve_project_paths(interpreter::Prog stmts,
                                        const interpreter::FuncTable& funcs,
                                        const std::filesystem::path& project_folder,
                                        const std::filesystem::path& current_folder);

// The statements to store in a project file in `project_folder` (absolute): each file path
// (absolute, or relative to `current_folder`) that lies inside `project_folder` becomes
// relative to it; every other file path becomes absolute. With an empty `current_folder`
// (unknown) relative paths stay relative. Every file path is written with "/" between its
// parts.
interpreter::Prog store_project_paths(interpreter::Prog stmts, const interpreter::FuncTable& funcs,
                                      const std::filesystem::path& project_folder,
                                      const std::filesystem::path& current_folder);

// The folder of the project file at `project_path` (UTF-8) as an absolute path, relative paths
// taken from `current_folder`.
std::filesystem::path project_folder_of(std::string_view project_path,
                                        const std::filesystem::path& current_folder);

}  // namespace morvex::session
