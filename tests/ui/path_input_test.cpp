/*
 * Covers how a chosen file path becomes the string stored in a statement: shortened relative to a
 * directory and with invalid UTF-8 replaced. The first two tests call those functions directly.
 * The dialog tests go the whole way: a shell script stands in for the dialog program, a harness
 * clicks "Open" in the pipeline window, and the session's first statement is read back. They
 * depend on the current directory and the dialog program, both shared by the whole process, so the
 * fixture saves and restores them.
 */
#include "ui/path_input.h"

#include "interpreter/ast.h"
#include "lib/file_dialogs.h"
#include "session/session.h"
#include "support/temp_folder.h"
#include "ui/operation_pipeline_window.h"
#include "ui/ui_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace morvex::ui {
namespace {

namespace fs = std::filesystem;
using interpreter::CallExpr;
using interpreter::Expr;
using interpreter::FuncIdent;
using interpreter::LitExpr;
using interpreter::Stmt;
using interpreter::VarIdent;
using morvex::testing_support::TempFolder;
using testing_support::UiHarness;

TEST(PathInput, PathsInsideTheDirectoryLoseItsPrefix) {
  struct Case {
    const char* name;
    const char* path;
    const char* dir;
    std::string stored;
  };
  // The shortened path is expected with the platform's own separator, although the inputs use
  // forward slashes.
  const std::string separator(1, fs::path::preferred_separator);
  // The prefix has to end at a folder boundary: "work" is also the start of "workshop", yet that
  // path stays whole. The folder itself stays whole too, as removing the prefix would leave
  // nothing to store.
  const Case cases[] = {
      {"file in a subfolder", "/home/anna/work/models/box.obj", "/home/anna/work",
       "models" + separator + "box.obj"},
      {"file in the folder", "/home/anna/work/box.obj", "/home/anna/work", "box.obj"},
      {"folder given with a separator", "/home/anna/work/box.obj", "/home/anna/work/", "box.obj"},
      {"elsewhere", "/srv/models/box.obj", "/home/anna/work", "/srv/models/box.obj"},
      {"sibling with the same prefix", "/home/anna/workshop/box.obj", "/home/anna/work",
       "/home/anna/workshop/box.obj"},
      {"the folder itself", "/home/anna/work", "/home/anna/work", "/home/anna/work"},
      {"relative path and absolute folder", "models/box.obj", "/home/anna/work", "models/box.obj"},
      {"root folder", "/box.obj", "/", "box.obj"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(path_relative_to(c.path, c.dir), c.stored);
  }
}

TEST(PathInput, InvalidUtf8IsReplaced) {
  // A valid two-byte sequence passes unchanged.
  EXPECT_EQ(replace_invalid_utf8("models/b\xC3\xA9zier.obj"), "models/b\xC3\xA9zier.obj");
  // The literal is split because a hex escape takes all the hex digits that follow, and "b" is one
  // of them.
  EXPECT_EQ(replace_invalid_utf8("a\xFF"
                                 "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(replace_invalid_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong "/"
  // This is the encoded form of a surrogate, which UTF-8 forbids. Each of the three bytes gets its
  // own replacement character, EF BF BD.
  EXPECT_EQ(replace_invalid_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  // A three-byte sequence cut off after two bytes yields two replacements, not one for the whole
  // sequence.
  EXPECT_EQ(replace_invalid_utf8("end\xE2\x82"), "end\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(replace_invalid_utf8("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
}

// The dialogs are zenity here, replaced by a shell script; Windows shows its own dialogs.
#ifndef _WIN32
// Runs the test inside `dir` and points the file dialogs at a script that answers `answer`.
class PathInputDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both old values are read before anything is changed, so that TearDown can put them back.
    previous_dir_ = fs::current_path();
    previous_program_ = file_dialog_program();
    // Symbolic links are resolved so that paths built from dir_ share their prefix with the
    // current directory as the system reports it.
    dir_ = fs::canonical(folder_.path());
    fs::current_path(dir_);
  }
  void TearDown() override {
    // The process leaves the temporary folder here, while folder_ still exists; members are
    // destroyed only after TearDown.
    fs::current_path(previous_dir_);
    set_file_dialog_program(previous_program_);
  }

  // Writes a script that ignores its arguments, prints `path` and a newline, and ends with
  // success. The path sits in single quotes, so it may contain blanks but no single quote.
  void answer(const std::string& path) {
    const fs::path script =
        folder_.write("fake dialog", "#!/bin/sh\nprintf '%s\\n' '" + path + "'\n");
    // Without the execute permission the script could not be started as a program.
    fs::permissions(script, fs::perms::owner_all);
    set_file_dialog_program(script.string());
  }

  TempFolder folder_;
  fs::path dir_;
  fs::path previous_dir_;
  std::string previous_program_;
};

// The "Path" of an "Import OBJ" statement after clicking "Open" in the pipeline window.
std::string path_after_open(UiHarness& h, session::Session& session) {
  bool reported = false;
  const auto draw = [&](const UiFrame& frame) {
    // The window is called before `reported` is looked at, so it is drawn in each frame even after
    // a change was reported. The result has to be collected because the click runs several frames
    // and only the last one need report.
    reported = operation_pipeline_window(frame, session::Clock::now(), session) || reported;
  };
  h.click("Open", draw);
  EXPECT_TRUE(reported);
  return session.stmts()[0].var_decl.init_expr.args[0].get_lit().get_string();
}

session::Session session_with_import() {
  session::Session session = session::Session::new_session();
  // The first argument is the path; "old.obj" differs from the answers of the scripts, so a
  // replaced path can be told from a kept one.
  const std::vector<Expr> args = {LitExpr::make_string("old.obj"), LitExpr::make_boolean(true),
                                  LitExpr::make_boolean(true), LitExpr::make_boolean(true),
                                  LitExpr::make_boolean(false)};
  session.push_prog_stmt(session::Clock::now(),
                         Stmt{{VarIdent{0}, CallExpr{FuncIdent{2003}, args}}});
  return session;
}

TEST_F(PathInputDialog, ChosenFileInsideTheCurrentDirectoryIsStoredRelative) {
  // Only the folder is created. The chosen file itself does not exist, and the path is stored all
  // the same.
  fs::create_directory(dir_ / "models");
  answer((dir_ / "models" / "box.obj").string());
  UiHarness h;
  session::Session session = session_with_import();
  EXPECT_EQ(path_after_open(h, session), (fs::path("models") / "box.obj").string());
  // The text buffer shared by the widgets is empty again once the path is stored.
  EXPECT_TRUE(h.ui().shared.text_buffer.empty());
}

TEST_F(PathInputDialog, ChosenFileElsewhereIsStoredAsChosen) {
  answer("/srv/shared models/box.obj");
  UiHarness h;
  session::Session session = session_with_import();
  EXPECT_EQ(path_after_open(h, session), "/srv/shared models/box.obj");
}

TEST_F(PathInputDialog, CancelledDialogKeepsThePath) {
  // Cancelling is played by a script that prints nothing and exits with 1.
  const fs::path script = folder_.write("cancel", "#!/bin/sh\nexit 1\n");
  fs::permissions(script, fs::perms::owner_all);
  set_file_dialog_program(script.string());
  UiHarness h;
  session::Session session = session_with_import();
  // path_after_open is no use here, since it expects a change to be reported.
  bool reported = false;
  const auto draw = [&](const UiFrame& frame) {
    reported = operation_pipeline_window(frame, session::Clock::now(), session) || reported;
  };
  h.click("Open", draw);
  EXPECT_FALSE(reported);
  EXPECT_EQ(session.stmts()[0].var_decl.init_expr.args[0].get_lit().get_string(), "old.obj");
}
#endif  // _WIN32

}  // namespace
}  // namespace morvex::ui
