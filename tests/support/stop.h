/*
 * Runs a statement inside a test and reports a missing exception or a different message as a
 * non-fatal failure, so the test carries on.
 */
#pragma once
// Checks that a call stops (throws InvariantError) with an exact message.

#include "base/invariant.h"

#include <gtest/gtest.h>

#include <string>

// Exceptions of other types are not caught here and leave the macro. The do-while form lets it
// stand as one statement in an unbraced if.
#define MV_EXPECT_STOP(statement, expected_message)                                   \
  do {                                                                                \
    try {                                                                             \
      statement;                                                                      \
      ADD_FAILURE() << "expected a stop with \"" << (expected_message) << "\"";       \
    } catch (const ::morvex::InvariantError& error) {                                 \
      EXPECT_EQ(std::string(error.what()), std::string(expected_message));            \
    }                                                                                 \
  } while (false)
