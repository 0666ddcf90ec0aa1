#include "base/logging.h"

#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace morvex::logging {
namespace {

void drop_error(const std::string&) {}

// The sink every facade logger holds from its creation: forwards to the output installed
// later, or drops the line while there is none. The line format is the output's own, so
// spdlog's pattern setters are ignored here.
class ForwardingSink final : public spdlog::sinks::sink {
 public:
  void log(const spdlog::details::log_msg& msg) override {
    std::lock_guard lock(mutex_);
    if (output_)
      output_->log(msg);
  }
  void flush() override {
    std::lock_guard lock(mutex_);
    if (output_)
      output_->flush();
  }
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

  void set_output(std::shared_ptr<spdlog::sinks::sink> output) {
    std::lock_guard lock(mutex_);
    output_ = std::move(output);
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<spdlog::sinks::sink> output_;
};

struct State {
  State() : sink(std::make_shared<ForwardingSink>()) {
    // spdlog's own default logger writes to standard output; ours goes to the shared sink
    // and, like every logger before installation, drops everything.
    auto fallback = std::make_shared<spdlog::logger>("", sink);
    fallback->set_level(spdlog::level::off);
    fallback->set_error_handler(drop_error);
    spdlog::set_default_logger(std::move(fallback));
    spdlog::set_level(spdlog::level::off);
    spdlog::set_error_handler(drop_error);
  }

  spdlog::level::level_enum level_of(std::string_view target) const {
    return is_own_target(target) ? app_level : lib_level;
  }

  std::mutex mutex;  // orders logger creation against installation
  bool is_installed = false;
  spdlog::level::level_enum app_level = spdlog::level::off;
  spdlog::level::level_enum lib_level = spdlog::level::off;
  std::shared_ptr<ForwardingSink> sink;
};

State& state() {
  static State instance;
  return instance;
}

}  // namespace

bool is_own_target(std::string_view target) {
  constexpr std::string_view root = "morvex";
  if (!target.starts_with(root))
    return false;
  const std::string_view rest = target.substr(root.size());
  return rest.empty() || rest.starts_with("::");
}

spdlog::logger& logger(std::string_view target) {
  State& s = state();  // first, so that spdlog's own default logger is replaced
  const std::string name(target);
  if (auto existing = spdlog::get(name))
    return *existing;
  std::lock_guard lock(s.mutex);
  if (auto existing = spdlog::get(name))
    return *existing;
  auto created = std::make_shared<spdlog::logger>(name, s.sink);
  created->set_level(s.level_of(name));
  created->set_error_handler(drop_error);
  try {
    spdlog::register_logger(created);
  } catch (const spdlog::spdlog_ex&) {
    // A library registered the same name through spdlog meanwhile; use its logger.
    return *spdlog::get(name);
  }
  return *created;
}

bool install(spdlog::level::level_enum app_level, spdlog::level::level_enum lib_level,
             std::shared_ptr<spdlog::sinks::sink> output) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (s.is_installed)
    return false;
  s.is_installed = true;
  s.app_level = app_level;
  s.lib_level = lib_level;
  // Levels first, output last: until the output is in place every line is still dropped.
  spdlog::set_level(lib_level);  // also the level of loggers libraries create later
  spdlog::apply_all(
      [&s](const std::shared_ptr<spdlog::logger>& l) { l->set_level(s.level_of(l->name())); });
  s.sink->set_output(std::move(output));
  return true;
}

}  // namespace morvex::logging
