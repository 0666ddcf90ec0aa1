/*
 * Converts a time point to local calendar fields through its own buffer, not localtime's shared
 * one.
 */
#include "lib/local_time.h"

namespace morvex {

std::tm local_time(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  return local;
}

}  // namespace morvex
