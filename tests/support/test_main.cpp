#include "support/fault_injection.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // A child run of one test takes on its rights before anything else happens.
#ifndef _WIN32
  morvex::testing_support::enter_child_from_environment();
#endif
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
