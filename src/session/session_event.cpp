/*
 * Formats an event as one line of text by visiting the variant with a local function object that
 * has one overload per alternative, so an alternative without a matching overload fails to
 * compile.
 */
#include "session/session_event.h"

#include <fmt/format.h>

namespace morvex::session {

// The using-declaration is needed because this function's own name would hide the interpreter
// overloads from ordinary lookup.
std::string to_string(const SessionEvent& event) {
  using interpreter::to_string;
  struct Text {
    std::string operator()(const UsedValueAdded& e) const {
      return fmt::format("UsedValueAdded({}, {})", to_string(e.var_ident), to_string(e.value));
    }
    std::string operator()(const UsedValueRemoved& e) const {
      return fmt::format("UsedValueRemoved({}, {})", to_string(e.var_ident), to_string(e.value));
    }
    std::string operator()(const UnusedValueAdded& e) const {
      return fmt::format("UnusedValueAdded({}, {})", to_string(e.var_ident), to_string(e.value));
    }
    std::string operator()(const UnusedValueRemoved& e) const {
      return fmt::format("UnusedValueRemoved({}, {})", to_string(e.var_ident), to_string(e.value));
    }
    std::string operator()(const InterpretFinished&) const { return "InterpretFinished"; }
    // The message is an argument, not a format string, so braces in it print literally.
    std::string operator()(const InterpretFailed& e) const {
      return fmt::format("InterpretFailed({})", e.message);
    }
  };
  return std::visit(Text{}, event);
}

}  // namespace morvex::session
