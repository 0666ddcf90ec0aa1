#pragma once
// The benchmark process's own memory, for counters in megabytes (Linux).

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace morvex::bench {

// Resident now.
inline double resident_mb() {
  long pages = 0;
  long resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
      resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// The peak resident size so far.
inline double peak_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1e3;  // kilobytes on Linux
}

}  // namespace morvex::bench
