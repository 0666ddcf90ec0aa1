#include "session/project_paths.h"

#include "base/utf8_path.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

namespace morvex::session {

using interpreter::Expr;
using interpreter::FuncTable;
using interpreter::LitExpr;
using interpreter::Prog;
using interpreter::RefinementString;
using interpreter::Stmt;
namespace fs = std::filesystem;

namespace {

// Calls `change` with every file path argument of `stmts`; a returned text replaces it.
template <typename Change>
void change_file_paths(Prog& stmts, const FuncTable& funcs, const Change& change) {
  for (Stmt& stmt : stmts) {
    interpreter::CallExpr& call = stmt.var_decl.init_expr;
    const auto func = funcs.find(call.ident);
    if (func == funcs.end())
      continue;
    const auto params = func->second->param_info();
    const size_t count = std::min(params.size(), call.args.size());
    for (size_t j = 0; j < count; ++j) {
      const auto* refinement = std::get_if<RefinementString>(&params[j].refinement);
      const LitExpr* lit = call.args[j].as_lit();
      if (refinement == nullptr || !refinement->file_path || lit == nullptr ||
          lit->ty() != interpreter::Ty::String)
        continue;
      if (std::optional<std::string> changed = change(lit->get_string()))
        call.args[j] = Expr(LitExpr::make_string(std::move(*changed)));
    }
  }
}

bool file_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// `full` relative to `dir` when it lies inside it (both taken lexically), else nothing.
std::optional<fs::path> relative_inside(const fs::path& full, const fs::path& dir) {
  fs::path relative = full.lexically_normal().lexically_relative(dir.lexically_normal());
  // Empty: different roots, or one path absolute and the other not. "." is the directory
  // itself and a leading ".." lies outside it.
  if (relative.empty() || relative == "." || *relative.begin() == "..")
    return std::nullopt;
  return relative;
}

// The path of a statement's text with the system's separators, as the interpreter opens it.
fs::path native_path(std::string_view text) {
  return path_from_utf8(text).make_preferred();
}

}  // namespace

std::string path_relative_to(std::string_view path, const fs::path& dir) {
  if (std::optional<fs::path> relative = relative_inside(path_from_utf8(path), dir))
    return utf8_from_path(*relative);
  return std::string(path);
}

Prog resolve_project_paths(Prog stmts, const FuncTable& funcs, const fs::path& project_folder,
                           const fs::path& current_folder) {
  change_file_paths(stmts, funcs, [&](const std::string& text) -> std::optional<std::string> {
    if (text.empty())
      return std::nullopt;
    const fs::path path = native_path(text);
    if (path.is_absolute())
      return utf8_from_path(path);
    const fs::path in_project = (project_folder / path).lexically_normal();
    if (!file_exists(in_project) && !current_folder.empty() && file_exists(current_folder / path))
      return utf8_from_path(path);
    // Shown like a chosen path: relative to the current folder when it lies inside it.
    if (std::optional<fs::path> relative =
            current_folder.empty() ? std::nullopt : relative_inside(in_project, current_folder))
      return utf8_from_path(*relative);
    return utf8_from_path(in_project);
  });
  return stmts;
}

Prog store_project_paths(Prog stmts, const FuncTable& funcs, const fs::path& project_folder,
                         const fs::path& current_folder) {
  change_file_paths(stmts, funcs, [&](const std::string& text) -> std::optional<std::string> {
    if (text.empty())
      return std::nullopt;
    const fs::path path = path_from_utf8(text);
    if (path.is_relative() && current_folder.empty())
      return generic_utf8_from_path(path);
    const fs::path full = (path.is_absolute() ? path : current_folder / path).lexically_normal();
    if (std::optional<fs::path> relative = relative_inside(full, project_folder))
      return generic_utf8_from_path(*relative);
    return generic_utf8_from_path(full);
  });
  return stmts;
}

fs::path project_folder_of(std::string_view project_path, const fs::path& current_folder) {
  const fs::path path = path_from_utf8(project_path);
  const fs::path full = path.is_absolute() ? path : current_folder / path;
  return full.lexically_normal().parent_path();
}

}  // namespace morvex::session
