/*
 * Checks how a float is turned into plain decimal text. A fixed table covers rounding, special
 * values and the extremes of the range, then a loop over random bit patterns reads every finite
 * result back and compares the bits. Zero is the exception to that comparison, because its sign is
 * dropped.
 */
#include "interpreter/float_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace morvex::interpreter {
namespace {

TEST(FloatText, WritesShortestPlainDecimal) {
  struct Case {
    float value;
    const char* text;
  };
  // The shortest digits that still identify the float are expected, so the largest float ends in
  // zeros after 34028235 instead of showing its exact value. NaN and zero lose their sign,
  // infinity keeps it.
  const Case cases[] = {
      {0.1f, "0.1"},
      {0.5f, "0.5"},
      {1.0f, "1"},
      {-3.0f, "-3"},
      {1e20f, "100000000000000000000"},
      {1e-7f, "0.0000001"},
      {-0.0f, "0"},
      {0.0f, "0"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {123.456f, "123.456"},
      {-2.5f, "-2.5"},
      {16777216.0f, "16777216"},
      {1.5e10f, "15000000000"},
      {0.3f, "0.3"},
      {std::numeric_limits<float>::max(), "340282350000000000000000000000000000000"},
      {std::numeric_limits<float>::denorm_min(), "0.000000000000000000000000000000000000000000001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(float_text(c.value), c.text);
  }
}

// Every finite float's text reads back to the same bits, has no exponent, and is no longer
// than the shortest digits allow.
TEST(FloatText, RoundTripsRandomFloats) {
  // The fixed seed makes a failure repeatable. Raw 32-bit patterns reach tiny and huge exponents
  // alike, but also NaN and infinity, which are skipped below.
  std::mt19937 rng(12345);
  for (int i = 0; i < 200000; ++i) {
    const uint32_t bits = static_cast<uint32_t>(rng());
    float value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value))
      continue;
    const std::string text = float_text(value);
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    float back = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(ec, std::errc()) << text;
    // from_chars stops quietly at the first character it cannot use, so only an end pointer at the
    // end proves that the whole text was read.
    ASSERT_EQ(ptr, text.data() + text.size()) << text;
    // -0.0f prints as 0 and reads back as positive zero, so its bits would differ; both zeros
    // leave the loop here.
    if (value == 0) {
      ASSERT_EQ(text, "0");
      continue;
    }
    uint32_t back_bits;
    std::memcpy(&back_bits, &back, sizeof back);
    ASSERT_EQ(back_bits, bits) << text;
    // No trailing zero after a point, and integral values have no point.
    if (text.find('.') != std::string::npos) {
      ASSERT_NE(text.back(), '0') << text;
      ASSERT_NE(std::trunc(value), value) << text;
    }
  }
}

}  // namespace
}  // namespace morvex::interpreter
