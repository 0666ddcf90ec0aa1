#pragma once
// What one interpretation answers: the outcome or the error, and every statement's log.

#include "base/log_message.h"
#include "base/result.h"
#include "interpreter/ast.h"
#include "interpreter/func.h"
#include "interpreter/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace morvex::interpreter {

// One log list per statement, in program order.
using StmtLogs = std::vector<std::vector<LogMessage>>;

using VarValue = std::pair<VarIdent, Value>;

struct InterpretOutcome {
  std::optional<Value> value;           // the target statement's value; none for an empty program
  std::vector<VarValue> used_values;    // taken as input by a later interpreted statement
  std::vector<VarValue> unused_values;  // the visible results
};

// --- Static-check errors ---

enum class CheckErrorKind : uint8_t {
  VarRedefinition = 0,
  UndeclaredVar = 1,
  UndeclaredFunc = 2,
};

struct CheckError {
  CheckErrorKind kind;
  uint64_t stmt_index;  // 0-based position of the offending statement
  // VarIdent for VarRedefinition and UndeclaredVar, FuncIdent for UndeclaredFunc.
  std::variant<VarIdent, FuncIdent> ident;
};

// --- Call errors ---

struct ParamCountMismatch {
  uint64_t params;
  uint64_t args;
};

struct ParamTypeMismatch {
  bool optional;
  Ty expected;
  Ty given;
};

struct ReturnTypeMismatch {
  Ty expected;
  Ty returned;
};

struct Errored {
  FuncError error;
};

using CallErrorKind =
    std::variant<ParamCountMismatch, ParamTypeMismatch, ReturnTypeMismatch, Errored>;

struct CallError {
  uint64_t stmt_index;  // 0-based position of the failing statement
  CallExpr call_expr;   // copy of the failing statement's call
  CallErrorKind kind;
};

// Variant 0 Check, variant 1 Call.
using InterpretError = std::variant<CheckError, CallError>;

struct InterpretResult {
  Result<InterpretOutcome, InterpretError> outcome;
  StmtLogs stmt_logs;
};

// The fixed display texts, each ending in " on input " and the 1-based position, e.g.
// "Use of an undeclared variable <var 0> on input 1".
std::string to_string(const CheckError& error);
std::string to_string(const CallError& error);
std::string to_string(const InterpretError& error);

// A summary for logs and test failures.
std::string to_string(const InterpretResult& result);

}  // namespace morvex::interpreter
