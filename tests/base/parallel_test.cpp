/*
 * Checks the parallel loops and side-by-side tasks at several thread counts, and the thread count
 * setting by itself. The bodies count their visits in atomics or write to a slot of their own, and
 * the results are checked once the call has returned.
 */
#include "base/parallel.h"
#include "support/thread_counts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace morvex::parallel {
namespace {

// Restores every hardware thread when a test ends.
class ParallelFor : public testing_support::AtThreadCount {};

TEST_P(ParallelFor, VisitsEveryIndexOnceInFixedChunks) {
  struct Case {
    size_t count;
    size_t grain;
  };
  // The cases cover no items, less than one chunk, exactly one, a short last chunk, and a grain of
  // 0, which must behave like 1.
  for (const Case c : {Case{0, 4}, Case{1, 4}, Case{4, 4}, Case{5, 4}, Case{1000, 7},
                       Case{100'000, 1024}, Case{3, 0}}) {
    SCOPED_TRACE(testing::Message() << c.count << " items, grain " << c.grain);
    const size_t grain = c.grain == 0 ? 1 : c.grain;
    std::vector<std::atomic<uint32_t>> visits(c.count);
    std::vector<std::atomic<uint32_t>> chunk_sizes(chunk_count(c.count, grain) + 1);
    for_chunks(c.count, c.grain, [&](size_t begin, size_t end) {
      ASSERT_EQ(begin % grain, 0u);
      chunk_sizes[begin / grain] += static_cast<uint32_t>(end - begin);
      for (size_t index = begin; index < end; ++index) {
        ++visits[index];
      }
    });
    for (size_t index = 0; index < c.count; ++index) {
      ASSERT_EQ(visits[index].load(), 1u) << "index " << index;
    }
    for (size_t chunk = 0; chunk < chunk_count(c.count, grain); ++chunk) {
      // The last chunk takes what is left: 5 items with grain 4 give chunks of 4 and 1.
      const size_t expected = std::min(grain, c.count - chunk * grain);
      EXPECT_EQ(chunk_sizes[chunk].load(), expected) << "chunk " << chunk;
    }
  }
}

TEST_P(ParallelFor, NestedLoopsFinish) {
  // Inner loops start from inside outer bodies, so a pool whose waiting outer tasks blocked every
  // worker would hang here. Plain integers suffice, as each outer index writes only its own sum.
  std::vector<uint64_t> sums(64, 0);
  for_each_index(sums.size(), 1, [&](size_t outer) {
    std::vector<uint64_t> inner(1000);
    for_each_index(inner.size(), 10, [&](size_t i) { inner[i] = outer * i; });
    sums[outer] = std::accumulate(inner.begin(), inner.end(), uint64_t{0});
  });
  for (size_t outer = 0; outer < sums.size(); ++outer) {
    // The numbers 0 to 999 add up to 499500, so outer index 2 expects 999000.
    EXPECT_EQ(sums[outer], outer * 999 * 1000 / 2);
  }
}

TEST_P(ParallelFor, ExceptionReachesCaller) {
  EXPECT_THROW(for_each_index(10'000, 16,
                              [](size_t index) {
                                // Lies in the middle of the range, away from the first and last
                                // chunks.
                                if (index == 5'000) {
                                  throw std::runtime_error("chunk failed");
                                }
                              }),
               std::runtime_error);
  // The pool still works afterwards.
  std::atomic<size_t> visited{0};
  for_each_index(1000, 10, [&](size_t) { ++visited; });
  EXPECT_EQ(visited.load(), 1000u);
}

TEST_P(ParallelFor, SideBySideTasksEachRunOnce) {
  std::atomic<int> calls[5] = {0, 0, 0, 0, 0};
  invoke_side_by_side([&] { ++calls[0]; }, [&] { ++calls[1]; }, [&] { ++calls[2]; },
                      [&] { ++calls[3]; }, [&] { ++calls[4]; });
  for (int task = 0; task < 5; ++task)
    EXPECT_EQ(calls[task].load(), 1) << "task " << task;
}

INSTANTIATE_TEST_SUITE_P(Threads, ParallelFor, ::testing::ValuesIn(testing_support::thread_counts),
                         [](const auto& info) { return std::to_string(info.param) + "Threads"; });

TEST(ParallelThreadCount, ZeroMeansEveryHardwareThread) {
  set_thread_count(3);
  EXPECT_EQ(thread_count(), 3u);
  // Besides being the case under test, this drops the limit of 3 for tests that run later.
  set_thread_count(0);
  EXPECT_GE(thread_count(), 1u);
}

}  // namespace
}  // namespace morvex::parallel
