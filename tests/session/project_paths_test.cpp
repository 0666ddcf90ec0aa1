#include "session/project_paths.h"

#include "interpreter_funcs/func_table.h"
#include "session/session_support.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace morvex::session {
namespace {

using interpreter::LitExpr;
using interpreter::Prog;
using interpreter::Stmt;
using morvex::testing_support::TempFolder;
namespace fs = std::filesystem;

constexpr uint64_t import_obj_id = 2000;

// "Import OBJ" of `path` with its default flags.
Stmt import_obj(uint64_t var_ident, const std::string& path) {
  return testing_support::make_stmt(var_ident, import_obj_id,
                                    {LitExpr::make_string(path), LitExpr::make_boolean(true),
                                     LitExpr::make_boolean(true), LitExpr::make_boolean(true)});
}

std::string path_of(const Stmt& stmt) {
  return stmt.var_decl.init_expr.args.at(0).get_lit().get_string();
}

// A folder tree of one test:
//   root/project/box.obj, root/project/parts/wheel.obj  (the project's folder)
//   root/start/models/old.obj                            (the folder the program runs in)
//   root/other/far.obj
class ProjectPaths : public ::testing::Test {
 protected:
  ProjectPaths() {
    for (const char* file :
         {"project/box.obj", "project/parts/wheel.obj", "start/models/old.obj", "other/far.obj"}) {
      fs::create_directories((root() / file).parent_path());
      folder_.write(file, "v 0 0 0\n");
    }
  }
  fs::path root() const { return folder_.path(); }
  fs::path project() const { return root() / "project"; }
  fs::path start() const { return root() / "start"; }

  TempFolder folder_{"morvex-paths"};
  interpreter::FuncTable funcs_ = interpreter_funcs::build_func_table();
};

TEST_F(ProjectPaths, OpenedRelativePathsResolveAgainstTheProjectFolderFirst) {
  struct Case {
    const char* name;
    std::string stored;  // as the project file keeps it
    fs::path start;      // the current folder
    std::string resolved;
  };
  const Case cases[] = {
      {"next to the project", "box.obj", start(), (project() / "box.obj").string()},
      {"below the project", "parts/wheel.obj", start(), (project() / "parts/wheel.obj").string()},
      {"found only from the start folder, as older files were", "models/old.obj", start(),
       "models/old.obj"},
      {"found nowhere", "missing.obj", start(), (project() / "missing.obj").string()},
      {"absolute", (root() / "other/far.obj").string(), start(),
       (root() / "other/far.obj").string()},
      {"empty", "", start(), ""},
      {"project inside the start folder: shown relative to it", "box.obj", root(),
       "project/box.obj"},
      {"start folder unknown", "box.obj", fs::path(), (project() / "box.obj").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Prog resolved =
        resolve_project_paths({import_obj(0, c.stored)}, funcs_, project(), c.start);
    EXPECT_EQ(path_of(resolved.at(0)), c.resolved);
  }
}

TEST_F(ProjectPaths, SavedPathsInsideTheProjectFolderBecomeRelativeToIt) {
  struct Case {
    const char* name;
    std::string shown;  // as the session keeps it
    std::string stored;
  };
  const Case cases[] = {
      {"absolute, next to the project", (project() / "box.obj").string(), "box.obj"},
      {"absolute, below the project", (project() / "parts/wheel.obj").string(), "parts/wheel.obj"},
      {"relative to the start folder, inside the project", "../project/parts/wheel.obj",
       "parts/wheel.obj"},
      {"relative to the start folder, outside the project", "models/old.obj",
       (start() / "models/old.obj").string()},
      {"absolute, outside the project", (root() / "other/far.obj").string(),
       (root() / "other/far.obj").string()},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Prog stored = store_project_paths({import_obj(0, c.shown)}, funcs_, project(), start());
    EXPECT_EQ(path_of(stored.at(0)), c.stored);
    // Opened again from anywhere, the path names the same file.
    if (!c.shown.empty()) {
      const Prog reopened = resolve_project_paths(stored, funcs_, project(), root() / "other");
      EXPECT_EQ(fs::weakly_canonical(path_of(reopened.at(0))),
                fs::weakly_canonical(start() / c.shown));
    }
  }
}

// Only file path arguments change: not other texts, not other arguments, not statements of
// operations the table lacks.
TEST_F(ProjectPaths, OnlyFilePathArgumentsChange) {
  const Prog stmts = {
      testing_support::box(0),
      testing_support::make_stmt(1, 7, {LitExpr::make_string("box.obj")}),
      import_obj(2, "box.obj"),
  };
  const Prog resolved = resolve_project_paths(stmts, funcs_, project(), start());
  EXPECT_EQ(resolved.at(0), stmts.at(0));
  EXPECT_EQ(resolved.at(1), stmts.at(1));
  EXPECT_EQ(path_of(resolved.at(2)), (project() / "box.obj").string());
  const Stmt& import = resolved.at(2);
  EXPECT_EQ(import.var_decl.ident, stmts.at(2).var_decl.ident);
  for (size_t j = 1; j < 4; ++j)
    EXPECT_EQ(import.var_decl.init_expr.args.at(j), stmts.at(2).var_decl.init_expr.args.at(j));
  EXPECT_EQ(store_project_paths(resolved, funcs_, project(), start()), stmts);
}

TEST(ProjectFolder, IsTheAbsoluteFolderOfTheProjectFile) {
  EXPECT_EQ(project_folder_of("/a/b/p.morvex", "/c"), fs::path("/a/b"));
  EXPECT_EQ(project_folder_of("b/p.morvex", "/c"), fs::path("/c/b"));
  EXPECT_EQ(project_folder_of("p", "/c/d"), fs::path("/c/d"));
  EXPECT_EQ(project_folder_of("../p.morvex", "/c/d"), fs::path("/c"));
}

}  // namespace
}  // namespace morvex::session
