/*
 * Checks the open and save dialogs by letting them start a shell script in place of zenity, then
 * comparing the returned path, the arguments the script recorded and the lines logged. Three
 * outcomes are told apart: a path, no path without a warning when the user cancels, and no path
 * with a warning when the program fails. A FakeDialog or ProgramOverride must outlive the dialog
 * call, since its destruction puts the previous program back.
 */
#include "lib/file_dialogs.h"

// zenity through a stand-in script; the Windows dialogs need a person.
#ifndef _WIN32

#include "lib/fake_dialog.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvex {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing_support::FakeDialog;
using testing_support::LogCapture;
using testing_support::ProgramOverride;
using testing_support::TempFolder;
using testing_support::write_script;

constexpr std::array<std::string_view, 2> obj_patterns = {"*.obj", "*.OBJ"};
constexpr std::array<std::string_view, 1> project_patterns = {"*.morvex"};

// Holds after other tests in the same process because ProgramOverride restores the previous
// program when it is destroyed.
TEST(FileDialogs, DefaultProgramIsZenity) {
  EXPECT_EQ(file_dialog_program(), "zenity");
}

TEST(FileDialogs, SaveDialogPassesEveryArgumentVerbatim) {
  FakeDialog dialog("/home/user/my tower.obj\n", 0);
  // Blanks, quotes, $, ; and a leading dash must reach the program untouched: no shell runs.
  const std::optional<std::string> path = save_file_dialog(
      "Export \"OBJ\"; $HOME `id`", "-my $tower's; export.obj", obj_patterns, "Wavefront (.obj)");
  EXPECT_EQ(path, "/home/user/my tower.obj");
  // Each value is joined to its option by "=" in a single argument, so the name starting with a
  // dash cannot be read as an option. The script separates the arguments with NUL, which keeps
  // blanks from splitting one.
  EXPECT_THAT(dialog.arguments(), ElementsAre("--file-selection", "--save", "--confirm-overwrite",
                                              "--title=Export \"OBJ\"; $HOME `id`",
                                              "--filename=-my $tower's; export.obj",
                                              "--file-filter=Wavefront (.obj) | *.obj *.OBJ"));
}

// An empty default path drops --filename altogether instead of sending an empty value, and an open
// dialog has neither --save nor --confirm-overwrite.
TEST(FileDialogs, OpenDialogWithoutDefaultPathLeavesTheFileNameOut) {
  FakeDialog dialog("/projects/a.morvex\n", 0);
  EXPECT_EQ(open_file_dialog("Open", "", project_patterns, "Morvex project (.morvex)"),
            "/projects/a.morvex");
  EXPECT_THAT(dialog.arguments(), ElementsAre("--file-selection", "--title=Open",
                                              "--file-filter=Morvex project (.morvex) | *.morvex"));
}

// Without a description the filter is the bare patterns, with no " | " before them; without
// patterns there is no filter at all, even though a description is given.
TEST(FileDialogs, FilterWithoutDescriptionOrPatterns) {
  {
    FakeDialog dialog("/a.obj\n", 0);
    EXPECT_EQ(open_file_dialog("Open", "start.obj", obj_patterns, ""), "/a.obj");
    EXPECT_THAT(dialog.arguments(),
                ElementsAre("--file-selection", "--title=Open", "--filename=start.obj",
                            "--file-filter=*.obj *.OBJ"));
  }
  {
    FakeDialog dialog("/a.obj\n", 0);
    EXPECT_EQ(open_file_dialog("Open", "", {}, "Anything"), "/a.obj");
    EXPECT_THAT(dialog.arguments(), ElementsAre("--file-selection", "--title=Open"));
  }
}

// A file name may end in a blank, so trimming all white space would name another file: "blank \n"
// must become "blank ".
TEST(FileDialogs, OnlyTheOneTrailingLineBreakIsRemoved) {
  FakeDialog dialog("/tmp/name ending in a blank \n", 0);
  EXPECT_EQ(save_file_dialog("Save", "x", {}, ""), "/tmp/name ending in a blank ");
}

TEST(FileDialogs, CancelledDialogsGiveNoPathAndLogNoWarning) {
  struct Case {
    const char* name;
    const char* output;
    int exit_status;
    const char* error_text;
  };
  // Exit status 1 means cancelled whatever was printed; with status 0, an answer that is empty
  // once its line break is removed counts as cancelled too.
  const Case cases[] = {
      {"closed (exit 1)", "", 1, ""},
      {"exit 1 with chatter", "", 1, "Gtk-Message: GtkDialog mapped without a transient parent"},
      {"exit 1 even with output", "/tmp/a.obj\n", 1, ""},
      {"empty answer", "", 0, ""},
      {"only a line break", "\n", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDialog dialog(c.output, c.exit_status, c.error_text);
    LogCapture log("morvex");
    EXPECT_EQ(save_file_dialog("Save", "new_project.morvex", project_patterns, "Morvex"),
              std::nullopt);
    EXPECT_EQ(open_file_dialog("Open", "", project_patterns, "Morvex"), std::nullopt);
    EXPECT_THAT(log.lines_from_info(), IsEmpty());
  }
}

// The printed path is dropped because of exit status 5, and the warning carries the error text
// without its final line break.
TEST(FileDialogs, FailingProgramCountsAsCancelledWithAWarning) {
  FakeDialog dialog("/tmp/a.obj\n", 5, "zenity: something broke\n");
  LogCapture log("morvex");
  EXPECT_EQ(open_file_dialog("Open", "", obj_patterns, "Wavefront (.obj)"), std::nullopt);
  EXPECT_THAT(log.lines_from_info(),
              ElementsAre("warning The file dialog program " + dialog.program().string() +
                          " failed with exit status 5: zenity: something broke"));
}

TEST(FileDialogs, MissingProgramCountsAsCancelledWithAWarning) {
  for (const std::string& program :
       {std::string("morvex-no-such-dialog-program"), std::string("/nonexistent/zenity")}) {
    SCOPED_TRACE(program);
    ProgramOverride override(program);
    LogCapture log("morvex");
    EXPECT_EQ(save_file_dialog("Export OBJ", "export.obj", obj_patterns, "Wavefront (.obj)"),
              std::nullopt);
    EXPECT_THAT(log.lines_from_info(),
                ElementsAre("warning Failed to start the file dialog program " + program +
                            ": No such file or directory"));
  }
}

TEST(FileDialogs, ProgramKilledBySignalCountsAsCancelled) {
  TempFolder folder("morvex-dialog-signal");
  // $$ is the shell's own process id, so the script ends by SIGKILL, which cannot be caught, and
  // leaves no exit status to report.
  const fs::path program = write_script(folder, "kill -9 $$\n");
  ProgramOverride override(program.string());
  LogCapture log("morvex");
  EXPECT_EQ(open_file_dialog("Open", "", {}, ""), std::nullopt);
  EXPECT_THAT(log.lines_from_info(), ElementsAre("warning The file dialog program " +
                                                 program.string() + " was ended by signal 9"));
}

TEST(FileDialogs, LongOutputsOnBothStreamsDoNotBlock) {
  // More than a pipe holds on standard error before the answer: both are read together.
  TempFolder folder("morvex-dialog-long");
  // 2000 lines of 43 bytes are 86000 bytes, more than the 65536 a Linux pipe holds by default. If
  // standard output were read to its end first, the script would hang in its loop and never reach
  // the answer.
  const fs::path program = write_script(
      folder,
      "i=0; while [ $i -lt 2000 ]; do echo 'Gtk-WARNING: some long complaint line here' >&2; "
      "i=$((i+1)); done\n"
      "echo /tmp/after-noise.obj\n");
  ProgramOverride override(program.string());
  LogCapture log("morvex");
  EXPECT_EQ(open_file_dialog("Open", "", {}, ""), "/tmp/after-noise.obj");
  // After a successful run the noise is logged at debug level, so lines below info are needed
  // here.
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("debug File dialog program"));
  // At most 4096 bytes of what the program wrote to standard error are kept.
  const size_t prefix = ("debug File dialog program " + program.string() + ": ").size();
  EXPECT_EQ(lines[0].size(), prefix + 4096u);
}

}  // namespace
}  // namespace morvex

#endif  // _WIN32
