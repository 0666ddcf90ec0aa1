/*
 * Throws the InvariantError that both stop overloads and MV_ENSURE end in.
 */
#include "base/invariant.h"

namespace morvex {

void stop(std::string message) { throw InvariantError(message); }

}  // namespace morvex
