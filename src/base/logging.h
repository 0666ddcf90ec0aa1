#pragma once
// The logging facade: one spdlog logger per target (the module path of the code that logs,
// such as "morvex::interpreter_server"). All loggers share the process-wide output and level
// rule installed at start-up; before that, and in tests that install nothing, lines are
// dropped.
//
//   logging::logger("morvex::session").info("Interpreting up until {}", position);

#include <spdlog/logger.h>

#include <string_view>

namespace morvex::logging {

// The logger of `target`, created on first use. Safe to call from any thread.
spdlog::logger& logger(std::string_view target);

}  // namespace morvex::logging
