#pragma once
// The messages between the main thread and the interpreter server.
//
// A Request is built on the main thread and moved into the request channel; the server owns
// it until it answers with a Response carrying the same RequestId.

#include "interpreter/ast.h"
#include "interpreter/interpret_result.h"

#include <fmt/format.h>

#include <compare>
#include <cstdint>
#include <string>
#include <variant>

namespace morvex::interpreter_server {

// Per-client request number, from 0. Display "REQ({})".
struct RequestId {
  uint64_t value = 0;

  friend auto operator<=>(const RequestId&, const RequestId&) = default;
};

std::string to_string(RequestId id);

// --- Request kinds ---

struct SetProg {
  interpreter::Prog prog;
};
struct ClearProg {};
struct PushProgStmt {
  interpreter::Stmt stmt;
};
struct PopProgStmt {};
struct SetProgStmtAt {
  uint64_t index = 0;
  interpreter::Stmt stmt;
};
// Interprets up to the last statement (0 for an empty program).
struct Interpret {};
// Interprets up to `index`, clamped to the last statement.
struct InterpretUpUntil {
  uint64_t index = 0;
};

using RequestKind = std::variant<SetProg, ClearProg, PushProgStmt, PopProgStmt, SetProgStmtAt,
                                 Interpret, InterpretUpUntil>;

struct Request {
  RequestId id;
  RequestKind kind;
};

// Ends the server after every request queued before it; carries no id and gets no answer.
struct Shutdown {};

// One item of the request channel.
using ServerMessage = std::variant<Request, Shutdown>;

// --- Response kinds ---

// Acknowledges one of the five editing requests.
struct EditProgResponse {};
// Answers Interpret and InterpretUpUntil.
struct InterpretResponse {
  interpreter::InterpretResult result;
};

using ResponseKind = std::variant<EditProgResponse, InterpretResponse>;

struct Response {
  RequestId id;
  ResponseKind kind;
};

// Texts for logs and test failures, e.g. "REQ(2) SetProgStmtAt(1, (var-decl ...))".
std::string to_string(const RequestKind& kind);
std::string to_string(const Request& request);
std::string to_string(const ServerMessage& message);
std::string to_string(const ResponseKind& kind);
std::string to_string(const Response& response);

}  // namespace morvex::interpreter_server

template <>
struct fmt::formatter<morvex::interpreter_server::RequestId> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(morvex::interpreter_server::RequestId id, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(morvex::interpreter_server::to_string(id), ctx);
  }
};
