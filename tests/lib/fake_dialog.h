#pragma once
// Stand-ins for the dialog program (zenity), for tests of code that opens file dialogs.
// Linux only: Windows has no dialog program.
#ifndef _WIN32

#include "lib/file_dialogs.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::testing_support {

// Points the dialogs at another program while it lives.
class ProgramOverride {
 public:
  explicit ProgramOverride(const std::string& program) : previous_(file_dialog_program()) {
    set_file_dialog_program(program);
  }
  ProgramOverride(const ProgramOverride&) = delete;
  ProgramOverride& operator=(const ProgramOverride&) = delete;
  ~ProgramOverride() { set_file_dialog_program(previous_); }

 private:
  std::string previous_;
};

// A script in `folder` named "fake dialog" with `body`, executable.
inline std::filesystem::path write_script(const TempFolder& folder, std::string_view body) {
  const std::filesystem::path program =
      folder.write("fake dialog", std::string("#!/bin/sh\n") + std::string(body));
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  return program;
}

// A stand-in for zenity: a script that records its argument vector (NUL-separated, program
// first) in "arguments", prints `output` and exits with `exit_status`.
class FakeDialog {
 public:
  FakeDialog(std::string_view output, int exit_status, std::string_view error_text = "") {
    const std::filesystem::path output_file = folder_.write("output", output);
    const std::filesystem::path error_file = folder_.write("error", error_text);
    std::ostringstream script;
    script << "printf '%s\\0' \"$0\" \"$@\" > '" << arguments_file().string() << "'\n"
           << "cat '" << output_file.string() << "'\n"
           << "cat '" << error_file.string() << "' >&2\n"
           << "exit " << exit_status << "\n";
    program_ = write_script(folder_, script.str());
    override_.emplace(program_.string());
  }

  const std::filesystem::path& program() const { return program_; }

  // The arguments after the program; empty when the script never ran.
  std::vector<std::string> arguments() const {
    std::ifstream file(arguments_file(), std::ios::binary);
    std::vector<std::string> out;
    for (std::string argument; std::getline(file, argument, '\0');)
      out.push_back(argument);
    if (!out.empty()) {
      EXPECT_EQ(out.front(), program_.string());
      out.erase(out.begin());
    }
    return out;
  }

 private:
  std::filesystem::path arguments_file() const { return folder_.path() / "arguments"; }

  TempFolder folder_{"morvex-dialog"};
  std::filesystem::path program_;
  std::optional<ProgramOverride> override_;
};

}  // namespace morvex::testing_support

#endif  // _WIN32
