#pragma once
// Log lines of a statement: written by operations and the kernel's analysis reports through
// a LogSink, appended by the interpreter to the running statement's log.

#include <cstdint>
#include <functional>
#include <string>

namespace morvex {

enum class LogMessageLevel : uint8_t {
  Info = 0,     // a plain report line, and the interpreter's timing lines
  Warning = 1,  // a report line that flags a problem (orphan vertices, open borders)
  Error = 2,    // an operation's "Error: " line and the interpreter's ">>> Errored after" line
};

struct LogMessage {
  std::string message;
  LogMessageLevel level = LogMessageLevel::Info;

  friend bool operator==(const LogMessage&, const LogMessage&) = default;
};

// Accepts one LogMessage at a time. Callees may call it any number of times during the call
// and must not keep it afterwards.
using LogSink = std::function<void(LogMessage)>;

}  // namespace morvex
