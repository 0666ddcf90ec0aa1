#pragma once
// Readable log lines in test failures, and a sink that collects them.

#include "base/log_message.h"

#include <ostream>
#include <vector>

namespace morvex {

inline const char* level_name(LogMessageLevel level) {
  switch (level) {
    case LogMessageLevel::Info:
      return "Info";
    case LogMessageLevel::Warning:
      return "Warning";
    case LogMessageLevel::Error:
      return "Error";
  }
  return "?";
}

// Prints {"text", Level} for GoogleTest.
inline void PrintTo(const LogMessage& line, std::ostream* out) {
  *out << "{\"" << line.message << "\", " << level_name(line.level) << "}";
}

// A LogSink appending to `lines`; `lines` must outlive the sink.
inline LogSink collect_into(std::vector<LogMessage>& lines) {
  return [&lines](LogMessage line) { lines.push_back(std::move(line)); };
}

}  // namespace morvex
