#pragma once
// Collects the lines of one facade logger while it lives, at every level from debug up.

#include "base/logging.h"

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::testing_support {

class LogCapture {
 public:
  explicit LogCapture(std::string_view target) : target_(target), sink_(std::make_shared<Sink>()) {
    spdlog::logger& logger = logging::logger(target_);
    previous_level_ = logger.level();
    logger.sinks().push_back(sink_);
    logger.set_level(spdlog::level::debug);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture() {
    spdlog::logger& logger = logging::logger(target_);
    auto& sinks = logger.sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    logger.set_level(previous_level_);
  }

  // "LEVEL message" per line, LEVEL being spdlog's name ("error", "warning", "info",
  // "debug").
  std::vector<std::string> lines() const {
    std::lock_guard lock(sink_->lines_mutex);
    return sink_->lines;
  }
  // The lines at info and above, without the debug chatter.
  std::vector<std::string> lines_from_info() const {
    std::vector<std::string> out;
    for (const std::string& line : lines()) {
      if (!line.starts_with("debug "))
        out.push_back(line);
    }
    return out;
  }

 private:
  class Sink : public spdlog::sinks::base_sink<std::mutex> {
   public:
    mutable std::mutex lines_mutex;
    std::vector<std::string> lines;

   protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
      std::lock_guard lock(lines_mutex);
      const spdlog::string_view_t level = spdlog::level::to_string_view(message.level);
      lines.push_back(std::string(level.data(), level.size()) + " " +
                      std::string(message.payload.data(), message.payload.size()));
    }
    void flush_() override {}
  };

  std::string target_;
  std::shared_ptr<Sink> sink_;
  spdlog::level::level_enum previous_level_ = spdlog::level::off;
};

}  // namespace morvex::testing_support
