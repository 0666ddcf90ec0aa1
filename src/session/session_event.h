#pragma once
// What Session::poll reports to its callback: value changes of one interpretation, then how
// the interpretation ended.

#include "interpreter/ast.h"
#include "interpreter/value.h"

#include <string>
#include <variant>

namespace morvex::session {

// The variable's value is now a used value (taken as input by a later statement): new,
// changed, or moved from the unused values. Carries the new value.
struct UsedValueAdded {
  interpreter::VarIdent var_ident;
  interpreter::Value value;
};

// The variable's used value is gone, changed, or moved to the unused values. Carries the
// value that was shown.
struct UsedValueRemoved {
  interpreter::VarIdent var_ident;
  interpreter::Value value;
};

// The variable's value is now an unused (visible) value: new, changed, or moved from the
// used values. Carries the new value.
struct UnusedValueAdded {
  interpreter::VarIdent var_ident;
  interpreter::Value value;
};

// The variable's unused value is gone, changed, or moved to the used values. Carries the
// value that was shown.
struct UnusedValueRemoved {
  interpreter::VarIdent var_ident;
  interpreter::Value value;
};

// An interpretation succeeded; all its value events came before.
struct InterpretFinished {};

// An interpretation failed; `message` is the display text of its error.
struct InterpretFailed {
  std::string message;
};

// Variant numbers 0 to 5 in this order.
using SessionEvent = std::variant<UsedValueAdded, UsedValueRemoved, UnusedValueAdded,
                                  UnusedValueRemoved, InterpretFinished, InterpretFailed>;

// For logs and test failures, e.g. "UnusedValueAdded(<var 1>, Mesh(12 faces))" or
// "InterpretFailed(Use of an undeclared function <func 3> on input 1)".
std::string to_string(const SessionEvent& event);

}  // namespace morvex::session
