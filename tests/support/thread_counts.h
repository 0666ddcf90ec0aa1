#pragma once
// Parallel passes must give the same bits at any thread count: a suite derived from
// AtThreadCount runs each test at 1, 2 and 7 threads (instantiated with thread_counts) and
// goes back to every hardware thread after it.

#include "base/parallel.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace morvex::testing_support {

inline constexpr uint32_t thread_counts[] = {1, 2, 7};

class AtThreadCount : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override { parallel::set_thread_count(GetParam()); }
  void TearDown() override { parallel::set_thread_count(0); }
};

}  // namespace morvex::testing_support
