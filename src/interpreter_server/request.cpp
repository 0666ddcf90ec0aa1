/*
 * Renders the channel's messages as text by composition. The overloads for Request and Response
 * join the text of the id and the text of the kind with one space, and those for the kinds leave
 * programs, statements and results to the interpreter's own to_string.
 */
#include "interpreter_server/request.h"

#include <fmt/format.h>

namespace morvex::interpreter_server {

namespace {

// Merges several lambdas into one visitor by inheriting from them and pulling their call operators
// into a single overload set.
template <typename... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <typename... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace

std::string to_string(RequestId id) {
  return fmt::format("REQ({})", id.value);
}

std::string to_string(const RequestKind& kind) {
  using interpreter::to_string;
  // There is no catch-all lambda, so a new request kind fails to compile until it gets a text.
  // std::visit needs one common return type, hence the explicit std::string around bare names.
  return std::visit(
      Overloaded{
          [](const SetProg& r) { return "SetProg(" + to_string(r.prog) + ")"; },
          [](const ClearProg&) { return std::string("ClearProg"); },
          [](const PushProgStmt& r) { return "PushProgStmt(" + to_string(r.stmt) + ")"; },
          [](const PopProgStmt&) { return std::string("PopProgStmt"); },
          [](const SetProgStmtAt& r) {
            return fmt::format("SetProgStmtAt({}, {})", r.index, to_string(r.stmt));
          },
          [](const Interpret&) { return std::string("Interpret"); },
          [](const InterpretUpUntil& r) { return fmt::format("InterpretUpUntil({})", r.index); },
      },
      kind);
}

std::string to_string(const Request& request) {
  return to_string(request.id) + " " + to_string(request.kind);
}

std::string to_string(const ServerMessage& message) {
  if (const Request* request = std::get_if<Request>(&message))
    return to_string(*request);
  return "Shutdown";
}

std::string to_string(const ResponseKind& kind) {
  if (const auto* interpret = std::get_if<InterpretResponse>(&kind)) {
    return "Interpret(" + interpreter::to_string(interpret->result) + ")";
  }
  // Whatever is not an InterpretResponse ends up here, so a further alternative would silently
  // read "EditProg".
  return "EditProg";
}

std::string to_string(const Response& response) {
  return to_string(response.id) + " " + to_string(response.kind);
}

}  // namespace morvex::interpreter_server
