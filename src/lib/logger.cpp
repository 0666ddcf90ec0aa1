#include "lib/logger.h"

#include "base/invariant.h"
#include "base/logging.h"
#include "lib/c_file.h"
#include "lib/known_folders.h"
#include "lib/local_time.h"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/sink.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

namespace morvex {
namespace {

std::string_view level_name(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return "TRACE";
    case spdlog::level::debug:
      return "DEBUG";
    case spdlog::level::info:
      return "INFO";
    case spdlog::level::warn:
      return "WARN";
    default:  // err; a library's critical has no level of its own here
      return "ERROR";
  }
}

class LogLineFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    const std::tm now = local_time(std::chrono::system_clock::now());
    fmt::format_to(std::back_inserter(dest), "[{:%Y-%m-%d %H:%M:%S}] [{}] [{}] {}\n", now,
                   std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                   level_name(msg.level), std::string_view(msg.payload.data(), msg.payload.size()));
  }
  std::unique_ptr<spdlog::formatter> clone() const override {
    return std::make_unique<LogLineFormatter>();
  }
};

// The open day's file. Each line is formatted, written and flushed under one lock, so lines
// of different threads never mix. A failed write loses that line and nothing else.
class LogFileSink final : public spdlog::sinks::sink {
 public:
  explicit LogFileSink(UniqueCFile file) : file_(std::move(file)) {}

  void log(const spdlog::details::log_msg& msg) override {
    std::lock_guard lock(mutex_);
    spdlog::memory_buf_t line;
    formatter_.format(msg, line);
    std::fwrite(line.data(), 1, line.size(), file_.get());
    std::fflush(file_.get());
  }
  void flush() override {
    std::lock_guard lock(mutex_);
    std::fflush(file_.get());
  }
  // The line format is fixed.
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

 private:
  std::mutex mutex_;
  LogLineFormatter formatter_;
  UniqueCFile file_;
};

// The day's file opened for appending, or null when the folder or the file cannot be made.
std::shared_ptr<spdlog::sinks::sink> open_log_file() {
  const std::optional<std::filesystem::path> data_folder = local_data_folder();
  if (!data_folder)
    return nullptr;
  const std::filesystem::path folder = *data_folder / "Morvex" / "Logs";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error)
    return nullptr;
  const std::filesystem::path path = folder / log_file_name(std::chrono::system_clock::now());
  UniqueCFile file = open_c_file(path, "ab");
  if (!file)
    return nullptr;
  return std::make_shared<LogFileSink>(std::move(file));
}

spdlog::level::level_enum to_spdlog_level(LogLevel level) {
  switch (level) {
    case LogLevel::Error:
      return spdlog::level::err;
    case LogLevel::Warning:
      return spdlog::level::warn;
    case LogLevel::Info:
      return spdlog::level::info;
    case LogLevel::Debug:
      return spdlog::level::debug;
  }
  return spdlog::level::debug;
}

}  // namespace

std::string log_file_name(std::chrono::system_clock::time_point time) {
  return fmt::format("{:%Y-%m-%d}.log", local_time(time));
}

std::unique_ptr<spdlog::formatter> make_log_line_formatter() {
  return std::make_unique<LogLineFormatter>();
}

void init_logger(std::optional<LogLevel> app_level, std::optional<LogLevel> lib_level) {
  std::shared_ptr<spdlog::sinks::sink> output = open_log_file();
  // Without a file there is no level either: every line is dropped before it is formatted.
  spdlog::level::level_enum app = spdlog::level::off;
  spdlog::level::level_enum lib = spdlog::level::off;
  if (output) {
    app = to_spdlog_level(app_level.value_or(LogLevel::Debug));
    lib = to_spdlog_level(lib_level.value_or(LogLevel::Warning));
  }
  if (!logging::install(app, lib, std::move(output)))
    stop("Failed to build logger");
}

}  // namespace morvex
