#pragma once
// Local calendar time, for log lines and file names.

#include <chrono>
#include <ctime>

namespace morvex {

// `time` in the local time zone, to the second.
std::tm local_time(std::chrono::system_clock::time_point time);

}  // namespace morvex
