#pragma once
// Checked narrowing of counts and indices. Counts and indices in the kernel are uint32_t;
// every conversion from a wider integer goes through these helpers.

#include "base/invariant.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace morvex {

// Returns `value` as uint32_t; stops with "Expected N to fit in u32" when it does not fit.
inline uint32_t to_u32(uint64_t value) {
  if (value > std::numeric_limits<uint32_t>::max()) [[unlikely]] {
    stop("Expected {} to fit in u32", value);
  }
  return static_cast<uint32_t>(value);
}

// Returns `value` as int32_t; stops with "Expected N to fit in i32" when it does not fit.
inline int32_t to_i32(uint64_t value) {
  if (value > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) [[unlikely]] {
    stop("Expected {} to fit in i32", value);
  }
  return static_cast<int32_t>(value);
}

}  // namespace morvex
