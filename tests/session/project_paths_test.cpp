/*
 * Checks how the file path of an import statement changes between the form a project file stores
 * and the form the session shows, and how the project's folder is found. Each path test wraps its
 * paths in statements, sends the whole program through resolve_project_paths or
 * store_project_paths and reads the first argument back. The fixture writes real files, because
 * the resolved path depends on which of them exist. The current folder is passed in as an
 * argument, so the tests leave the process's own working directory alone.
 */
#include "session/project_paths.h"

#include "base/utf8_path.h"
#include "interpreter_funcs/func_table.h"
#include "session/session_support.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace morvex::session {
namespace {

using interpreter::LitExpr;
using interpreter::Prog;
using interpreter::Stmt;
using morvex::testing_support::TempFolder;
namespace fs = std::filesystem;

// Has to be the id under which the function table lists the import; with an id the table lacks,
// the path would come back unchanged.
constexpr uint64_t import_obj_id = 2000;

// "Import OBJ" of `path` with its default flags.
Stmt import_obj(uint64_t var_ident, const std::string& path) {
  // The path goes first because path_of reads argument 0; the three flags are arguments 1 to 3,
  // which OnlyFilePathArgumentsChange compares one by one.
  return testing_support::make_stmt(var_ident, import_obj_id,
                                    {LitExpr::make_string(path), LitExpr::make_boolean(true),
                                     LitExpr::make_boolean(true), LitExpr::make_boolean(true)});
}

std::string path_of(const Stmt& stmt) {
  return stmt.var_decl.init_expr.args.at(0).get_lit().get_string();
}

// `path` (UTF-8, "/" between its parts) as the interpreter opens it: with the system's
// separators.
std::string native(std::string_view path) {
  // On Windows "parts/wheel.obj" becomes "parts\wheel.obj"; on Linux the text stays as it is.
  return utf8_from_path(path_from_utf8(path).make_preferred());
}

// `folder` / `path` (UTF-8) as the session shows it and as a project file stores it.
std::string native(const fs::path& folder, std::string_view path) {
  return utf8_from_path((folder / path_from_utf8(path)).make_preferred());
}
// Keeps "/" on every system, unlike native, so the expected text of a stored path has the same
// separators everywhere.
std::string stored(const fs::path& folder, std::string_view path) {
  return generic_utf8_from_path(folder / path_from_utf8(path));
}

// A folder tree of one test:
//   root/project/box.obj, root/project/parts/wheel.obj  (the project's folder)
//   root/project/teile-ä/rad.obj                      (a folder name beyond ASCII)
//   root/start/models/old.obj, root/start/übrig/alt.obj  (the folder the program runs in)
//   root/other/far.obj
class ProjectPaths : public ::testing::Test {
 protected:
  ProjectPaths() {
    // The literal is split after \xBC because a hex escape takes in all hex digits that follow,
    // and the "b" of "brig" is one. After \xA4 the "/" ends the escape, so no split is needed.
    for (const char* file : {"project/box.obj", "project/parts/wheel.obj",
                             "project/teile-\xC3\xA4/rad.obj", "start/models/old.obj",
                             "start/\xC3\xBC"
                             "brig/alt.obj",
                             "other/far.obj"}) {
      const fs::path path = root() / path_from_utf8(file);
      fs::create_directories(path.parent_path());
      // The file is closed at the end of this statement, so it is complete on disk before a test
      // looks for it.
      std::ofstream(path) << "v 0 0 0\n";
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
  // With start() as the current folder, "models/old.obj" is missing below project but exists below
  // start, so it stays relative; "missing.obj" is in neither and falls to the project folder.
  // Paths below project come out absolute there, since project lies beside start. With root() as
  // the current folder the same box.obj is shown as project/box.obj. An empty path stays empty and
  // does not turn into the folder itself.
  const Case cases[] = {
      {"next to the project", "box.obj", start(), native(project(), "box.obj")},
      {"below the project", "parts/wheel.obj", start(), native(project(), "parts/wheel.obj")},
      {"below the project, beyond ASCII", "teile-\xC3\xA4/rad.obj", start(),
       native(project(), "teile-\xC3\xA4/rad.obj")},
      {"found only from the start folder, as older files were", "models/old.obj", start(),
       native("models/old.obj")},
      {"found only from the start folder, beyond ASCII",
       "\xC3\xBC"
       "brig/alt.obj",
       start(),
       native("\xC3\xBC"
              "brig/alt.obj")},
      {"found nowhere", "missing.obj", start(), native(project(), "missing.obj")},
      {"absolute", stored(root(), "other/far.obj"), start(), native(root(), "other/far.obj")},
      {"empty", "", start(), ""},
      {"project inside the start folder: shown relative to it", "box.obj", root(),
       native("project/box.obj")},
      {"start folder unknown", "box.obj", fs::path(), native(project(), "box.obj")},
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
  // A relative path is taken from the start folder: "../project/parts/wheel.obj" leads from
  // root/start into root/project and is stored as "parts/wheel.obj". "models/old.obj" lies outside
  // the project, so it is stored in full and no longer depends on the current folder.
  const Case cases[] = {
      {"absolute, next to the project", native(project(), "box.obj"), "box.obj"},
      {"absolute, below the project", native(project(), "parts/wheel.obj"), "parts/wheel.obj"},
      {"absolute with mixed separators, below the project",
       utf8_from_path(project() / "parts/wheel.obj"), "parts/wheel.obj"},
      {"absolute, below the project, beyond ASCII", native(project(), "teile-\xC3\xA4/rad.obj"),
       "teile-\xC3\xA4/rad.obj"},
      {"relative to the start folder, inside the project", native("../project/parts/wheel.obj"),
       "parts/wheel.obj"},
      {"relative to the start folder, outside the project", native("models/old.obj"),
       stored(start(), "models/old.obj")},
      {"absolute, outside the project", native(root(), "other/far.obj"),
       stored(root(), "other/far.obj")},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Prog stored = store_project_paths({import_obj(0, c.shown)}, funcs_, project(), start());
    EXPECT_EQ(path_of(stored.at(0)), c.stored);
    // Opened again from anywhere, the path names the same file.
    if (!c.shown.empty()) {
      // Reopens with a current folder other than the one used for saving. Joining start() with an
      // absolute path yields that path alone, so one expression serves both kinds of case, and
      // weakly_canonical removes the ".." parts. The empty path is left out because start() joined
      // with it would name the folder.
      const Prog reopened = resolve_project_paths(stored, funcs_, project(), root() / "other");
      EXPECT_EQ(fs::weakly_canonical(path_from_utf8(path_of(reopened.at(0)))),
                fs::weakly_canonical(start() / path_from_utf8(c.shown)));
    }
  }
}

// Only file path arguments change: not other texts, not other arguments, not statements of
// operations the table lacks.
TEST_F(ProjectPaths, OnlyFilePathArgumentsChange) {
  // The second statement holds the same text as the third, so only the operation can decide which
  // of them changes.
  const Prog stmts = {
      testing_support::box(0),
      testing_support::make_stmt(1, 7, {LitExpr::make_string("box.obj")}),
      import_obj(2, "box.obj"),
  };
  const Prog resolved = resolve_project_paths(stmts, funcs_, project(), start());
  EXPECT_EQ(resolved.at(0), stmts.at(0));
  EXPECT_EQ(resolved.at(1), stmts.at(1));
  EXPECT_EQ(path_of(resolved.at(2)), native(project(), "box.obj"));
  const Stmt& import = resolved.at(2);
  EXPECT_EQ(import.var_decl.ident, stmts.at(2).var_decl.ident);
  for (size_t j = 1; j < 4; ++j)
    EXPECT_EQ(import.var_decl.init_expr.args.at(j), stmts.at(2).var_decl.init_expr.args.at(j));
  // Storing undoes resolving: "box.obj" became the full path below project and returns to
  // "box.obj", with the other statements equal as well.
  EXPECT_EQ(store_project_paths(resolved, funcs_, project(), start()), stmts);
}

// The second argument is the current folder, used only for relative paths: "../p.morvex" from
// "/c/d" gives "/c", with the ".." resolved and no trailing separator, which would make the paths
// unequal. The file name needs no extension.
TEST(ProjectFolder, IsTheAbsoluteFolderOfTheProjectFile) {
  EXPECT_EQ(project_folder_of("/a/b/p.morvex", "/c"), fs::path("/a/b"));
  EXPECT_EQ(project_folder_of("b/p.morvex", "/c"), fs::path("/c/b"));
  EXPECT_EQ(project_folder_of("p", "/c/d"), fs::path("/c/d"));
  EXPECT_EQ(project_folder_of("../p.morvex", "/c/d"), fs::path("/c"));
}

}  // namespace
}  // namespace morvex::session
