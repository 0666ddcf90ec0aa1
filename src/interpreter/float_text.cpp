/*
 * Writes a float as plain decimal text without an exponent, using the fewest digits that read back
 * as the same float.
 */
#include "interpreter/float_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace morvex::interpreter {

std::string float_text(float value) {
  if (std::isnan(value))
    return "NaN";
  if (std::isinf(value))
    return value < 0 ? "-inf" : "inf";
  if (value == 0)
    return "0";  // also negative zero

  // Scientific form without a precision gives the shortest round-trip digits, "d.ddde+XX";
  // the digits are then placed around the decimal point by the exponent.
  std::array<char, 64> buffer;
  const char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                                  std::chars_format::scientific)
                        .ptr;
  const std::string_view text(buffer.data(), static_cast<size_t>(end - buffer.data()));
  const size_t e_pos = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e_pos)) {
    if (c != '.')
      digits.push_back(c);
  }
  // to_chars writes no terminator, so atoi gets a std::string copy; it accepts the plus sign in
  // "+03".
  const int exponent = std::atoi(std::string(text.substr(e_pos + 1)).c_str());
  const int digit_count = static_cast<int>(digits.size());

  std::string out;
  if (value < 0)
    out.push_back('-');
  if (exponent >= digit_count - 1) {
    // Whole numbers: 1500 is "1.5e+03", digits "15" and exponent 3, so 3 - 1 = 2 zeros follow.
    out += digits;
    out.append(static_cast<size_t>(exponent - (digit_count - 1)), '0');
  } else if (exponent >= 0) {
    // 12.5 is "1.25e+01": 1 + 1 digits go before the point and the rest, at least one here, after
    // it.
    out += std::string_view(digits).substr(0, static_cast<size_t>(exponent + 1));
    out.push_back('.');
    out += std::string_view(digits).substr(static_cast<size_t>(exponent + 1));
  } else {
    out += "0.";
    // 0.00125 is "1.25e-03": 3 - 1 = 2 zeros go between the point and "125".
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
  }
  return out;
}

}  // namespace morvex::interpreter
