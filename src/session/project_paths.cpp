#include "session/project_paths.h"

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

}  // namespace

std::string path_relative_to(std::string_view path, const fs::path& dir) {
  const fs::path full = fs::path(path).lexically_normal();
  const fs::path relative = full.lexically_relative(dir.lexically_normal());
  // Empty: different roots, or one path absolute and the other not. "." is the directory
  // itself and a leading ".." lies outside it.
  if (relative.empty() || relative == "." || *relative.begin() == "..")
    return std::string(path);
  return relative.string();
}

Prog resolve_project_paths(Prog stmts, const FuncTable& funcs, const fs::path& project_folder,
                           const fs::path& current_folder) {
  change_file_paths(stmts, funcs, [&](const std::string& text) -> std::optional<std::string> {
    const fs::path path(text);
    if (text.empty() || path.is_absolute())
      return std::nullopt;
    const fs::path in_project = (project_folder / path).lexically_normal();
    if (!file_exists(in_project) && !current_folder.empty() && file_exists(current_folder / path))
      return std::nullopt;
    // Shown like a chosen path: relative to the current folder when it lies inside it.
    return current_folder.empty() ? in_project.string()
                                  : path_relative_to(in_project.string(), current_folder);
  });
  return stmts;
}

Prog store_project_paths(Prog stmts, const FuncTable& funcs, const fs::path& project_folder,
                         const fs::path& current_folder) {
  change_file_paths(stmts, funcs, [&](const std::string& text) -> std::optional<std::string> {
    const fs::path path(text);
    if (text.empty() || (path.is_relative() && current_folder.empty()))
      return std::nullopt;
    const fs::path full = (path.is_absolute() ? path : current_folder / path).lexically_normal();
    const std::string relative = path_relative_to(full.string(), project_folder);
    if (relative == full.string())
      return full.string();
    return fs::path(relative).generic_string();
  });
  return stmts;
}

fs::path project_folder_of(const fs::path& project_path, const fs::path& current_folder) {
  const fs::path full = project_path.is_absolute() ? project_path : current_folder / project_path;
  return full.lexically_normal().parent_path();
}

}  // namespace morvex::session
