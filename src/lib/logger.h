#pragma once
// The process-wide logger: one dated file in the user's local application-data folder,
//   $XDG_DATA_HOME/Morvex/Logs/%Y-%m-%d.log   (else $HOME/.local/share/Morvex/Logs/...)
// opened for appending once at start-up and shared by every thread. Each line is
//   [2020-05-04 14:03:07] [morvex::session] [INFO] message
// formatted, written and flushed as one unit under the file's lock. Nothing is ever written
// to standard output or standard error: without a known folder, a folder that cannot be made
// or a file that cannot be opened, every line of the run is dropped.

#include "lib/options.h"

#include <spdlog/formatter.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace morvex {

// Installs the logger: own targets ("morvex", "morvex::...") at `app_level` (absent: Debug),
// every other target at `lib_level` (absent: Warning). Called once, first thing at start-up;
// a second call stops with "Failed to build logger".
void init_logger(std::optional<LogLevel> app_level, std::optional<LogLevel> lib_level);

// The file name of the local day of `time`: "2020-05-04.log".
std::string log_file_name(std::chrono::system_clock::time_point time);

// The line formatter init_logger installs: the local time at formatting, the target, the
// level name ("ERROR", "WARN", "INFO", "DEBUG", "TRACE") and the message, ending with "\n".
std::unique_ptr<spdlog::formatter> make_log_line_formatter();

}  // namespace morvex
