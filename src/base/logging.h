#pragma once
// The logging facade: one spdlog logger per target (the module path of the code that logs,
// such as "morvex::interpreter_server"). All loggers share the process-wide output and level
// rule installed at start-up; before that, and in tests that install nothing, lines are
// dropped.
//
//   logging::logger("morvex::session").info("Interpreting up until {}", position);
//
// Level rule: own targets ("morvex" and every target under it) log at the application level,
// every other target at the library level. The rule is applied to each logger when it is
// created and again to every registered logger at installation, so the order of the two does
// not matter. Loggers that libraries create through spdlog's factories, and spdlog's default
// logger, follow the library level too.

#include <spdlog/common.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include <memory>
#include <string_view>

namespace morvex::logging {

// The logger of `target`, created on first use. Safe to call from any thread.
spdlog::logger& logger(std::string_view target);

// True for "morvex" and for targets whose first "::"-separated part is "morvex"
// ("morvex::session"); false for "morvexish" or "lib::morvex".
bool is_own_target(std::string_view target);

// Installs the one output of every facade logger and the two levels. `output` receives each
// line that passes its logger's level, one call per line; a null output drops everything.
// Returns false and changes nothing when an installation exists already. Thread-safe.
[[nodiscard]] bool install(spdlog::level::level_enum app_level, spdlog::level::level_enum lib_level,
                           std::shared_ptr<spdlog::sinks::sink> output);

}  // namespace morvex::logging
