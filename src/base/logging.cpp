#include "base/logging.h"

#include <spdlog/spdlog.h>

#include <memory>
#include <string>

namespace morvex::logging {

spdlog::logger& logger(std::string_view target) {
  const std::string name(target);
  if (auto existing = spdlog::get(name)) return *existing;
  auto created = std::make_shared<spdlog::logger>(name);
  created->set_level(spdlog::level::off);
  try {
    spdlog::register_logger(created);
  } catch (const spdlog::spdlog_ex&) {
    // Another thread registered the same target first.
  }
  return *spdlog::get(name);
}

}  // namespace morvex::logging
