#pragma once
// Text of a 32-bit float where no precision is given (literal displays, project files).

#include <string>

namespace morvex::interpreter {

// The shortest decimal text that reads back as the same float, never in exponent form:
// integral values without a point ("1", "-3", "100000000000000000000" for 1e20), others with
// exactly the digits needed ("0.1", "0.0000001" for 1e-7). NaN is "NaN", the infinities
// "inf" and "-inf"; negative zero is "0".
std::string float_text(float value);

}  // namespace morvex::interpreter
