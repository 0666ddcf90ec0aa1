/*
 * Turns interpretation errors and results into display text. An InterpretError is dispatched to
 * the overload for the alternative it holds, and the summary of a result reuses that text when the
 * outcome is an error. The functions share no state and only read their argument.
 */
#include "interpreter/interpret_result.h"

#include <fmt/format.h>

namespace morvex::interpreter {

namespace {

std::string_view flag_text(bool flag) {
  return flag ? "true" : "false";
}

}  // namespace

std::string to_string(const CheckError& error) {
  // Positions are stored from 0 and shown from 1, so stmt_index 0 reads "on input 1".
  const uint64_t input = error.stmt_index + 1;
  switch (error.kind) {
    // `kind` and `ident` must agree: std::get throws std::bad_variant_access when `ident` holds
    // the other alternative.
    case CheckErrorKind::VarRedefinition:
      return fmt::format("Re-definition of already declared variable {} on input {}",
                         std::get<VarIdent>(error.ident), input);
    case CheckErrorKind::UndeclaredVar:
      return fmt::format("Use of an undeclared variable {} on input {}",
                         std::get<VarIdent>(error.ident), input);
    case CheckErrorKind::UndeclaredFunc:
      return fmt::format("Use of an undeclared function {} on input {}",
                         std::get<FuncIdent>(error.ident), input);
  }
  // Each enumerator returns above, so only a value outside the enumeration gets here and yields an
  // empty text.
  return {};
}

std::string to_string(const CallError& error) {
  const FuncIdent func = error.call_expr.ident;
  const uint64_t input = error.stmt_index + 1;
  if (const auto* e = std::get_if<ParamCountMismatch>(&error.kind)) {
    return fmt::format("Function {} declared with {} params, but provided with {} args on input {}",
                       func, e->params, e->args, input);
  }
  if (const auto* e = std::get_if<ParamTypeMismatch>(&error.kind)) {
    return fmt::format(
        "Function {} declared to take param (optional={}) type {}, but given {} on input {}", func,
        flag_text(e->optional), e->expected, e->given, input);
  }
  if (const auto* e = std::get_if<ReturnTypeMismatch>(&error.kind)) {
    return fmt::format("Function {} declared to return type {}, but returned {} on input {}", func,
                       e->expected, e->returned, input);
  }
  // The three tests above have ruled out the other alternatives, so Errored is the one left to
  // get.
  const auto& e = std::get<Errored>(error.kind);
  return fmt::format("Function {} errored with \"{}\" on input {}", func, e.error.message(), input);
}

std::string to_string(const InterpretError& error) {
  return std::visit([](const auto& e) { return to_string(e); }, error);
}

std::string to_string(const InterpretResult& result) {
  // Counts lines over all statements, whatever the outcome: lists of 2, 0 and 3 lines read "3
  // statement logs, 5 lines".
  size_t line_count = 0;
  for (const auto& log : result.stmt_logs)
    line_count += log.size();
  // An error has no values to list, so it must return before the outcome is dereferenced below.
  if (!result.outcome) {
    return fmt::format("Error({}; {} statement logs, {} lines)", to_string(result.outcome.error()),
                       result.stmt_logs.size(), line_count);
  }
  const InterpretOutcome& outcome = *result.outcome;
  std::string out = "Outcome(value ";
  out += outcome.value ? to_string(*outcome.value) : std::string("none");
  out += "; used [";
  for (size_t i = 0; i < outcome.used_values.size(); ++i) {
    if (i > 0)
      out += ", ";
    out += to_string(outcome.used_values[i].first);
  }
  out += "]; unused [";
  for (size_t i = 0; i < outcome.unused_values.size(); ++i) {
    if (i > 0)
      out += ", ";
    out += to_string(outcome.unused_values[i].first);
  }
  out += fmt::format("]; {} statement logs, {} lines)", result.stmt_logs.size(), line_count);
  return out;
}

}  // namespace morvex::interpreter
