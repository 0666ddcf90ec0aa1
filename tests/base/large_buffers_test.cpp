#include "base/large_buffers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace morvex {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// Resident memory of the process in MiB.
double resident_mib() {
  long pages = 0;
  long resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
      resident = 0;
    std::fclose(statm);
  }
  return double(resident) * 4096.0 / double(1 << 20);
}

// Buffers made and dropped, their pages touched.
void make_and_drop(std::size_t count, std::size_t bytes) {
  std::vector<std::unique_ptr<uint8_t[]>> buffers;
  for (std::size_t i = 0; i < count; ++i) {
    buffers.push_back(scratch_array<uint8_t>(bytes));
    for (std::size_t b = 0; b < bytes; b += 4096)
      buffers.back()[b] = 1;
  }
}

// The memory a run frees stays resident for the next run until it is released, whether the
// run's thread is the main thread (one block of 256 MiB) or another (blocks of 32 MiB, which
// glibc keeps in that thread's own heap).
TEST(LargeBuffers, FreedMemoryStaysResidentUntilReleased) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "only glibc's allocator is told to keep freed memory";
#endif
  if (sanitized)
    GTEST_SKIP() << "the sanitizer's allocator keeps memory by its own rules";
  retain_freed_memory();
  release_retained_memory();
  struct Case {
    const char* name;
    bool other_thread;
    std::size_t count;
    std::size_t bytes;
  };
  for (const Case c : {Case{"main thread", false, 1, std::size_t{256} << 20},
                       Case{"other thread", true, 8, std::size_t{32} << 20}}) {
    SCOPED_TRACE(c.name);
    const double before = resident_mib();
    if (c.other_thread) {
      std::thread run([&c] { make_and_drop(c.count, c.bytes); });
      run.join();
    } else {
      make_and_drop(c.count, c.bytes);
    }
    const double kept = resident_mib();
    EXPECT_GT(kept, before + 200.0);
    release_retained_memory();
    EXPECT_LT(resident_mib(), kept - 200.0);
  }
}

// A block beyond the 64 MiB of a thread's own heap, made and dropped on a thread other than
// the main one, stays resident too: every thread shares the main heap. Runs in a fresh process,
// where no thread has allocated before the switch.
TEST(LargeBuffers, LargeBlockFreedOnAnotherThreadStaysResident) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "only glibc's allocator is told to keep freed memory";
#endif
  if (sanitized)
    GTEST_SKIP() << "the sanitizer's allocator keeps memory by its own rules";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        retain_freed_memory();
        const double before = resident_mib();
        std::thread run([] { make_and_drop(1, std::size_t{256} << 20); });
        run.join();
        const double kept = resident_mib();
        std::fprintf(stderr, "resident before %.0f MiB, after the run %.0f MiB\n", before, kept);
        std::exit(kept > before + 200.0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace morvex
