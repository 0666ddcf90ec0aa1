#include "interpreter_server/interpreter_server.h"

#include "base/invariant.h"
#include "base/large_buffers.h"
#include "base/logging.h"
#include "interpreter/interpreter.h"

#include <spdlog/logger.h>

#include <exception>

namespace morvex::interpreter_server {

namespace {

constexpr std::string_view log_target = "morvex::interpreter_server";

// Written before the request is applied; formatted only when info is enabled, since a
// program's display text can be long.
void log_request(spdlog::logger& log, const Request& request) {
  if (!log.should_log(spdlog::level::info))
    return;
  using interpreter::to_string;
  struct Line {
    spdlog::logger& log;
    void operator()(const SetProg& r) const {
      log.info("Interpreter server received request 'SetProg' with {}", to_string(r.prog));
    }
    void operator()(const ClearProg&) const {
      log.info("Interpreter server received request 'ClearProg'");
    }
    void operator()(const PushProgStmt& r) const {
      log.info("Interpreter server received request 'PushProgStmt' with {}", to_string(r.stmt));
    }
    void operator()(const PopProgStmt&) const {
      log.info("Interpreter server received request 'PopProgStmt'");
    }
    void operator()(const SetProgStmtAt& r) const {
      log.info("Interpreter server received request 'SetProgStmtAt({})' with {}", r.index,
               to_string(r.stmt));
    }
    void operator()(const Interpret&) const {
      log.info("Interpreter server received request 'Interpret'");
    }
    void operator()(const InterpretUpUntil& r) const {
      log.info("Interpreter server received request 'InterpretUpUntil({})'", r.index);
    }
  };
  std::visit(Line{log}, request.kind);
}

ResponseKind apply_request(interpreter::Interpreter& interpreter, RequestKind& kind) {
  struct Apply {
    interpreter::Interpreter& interpreter;
    ResponseKind operator()(SetProg& r) const {
      interpreter.set_prog(std::move(r.prog));
      return EditProgResponse{};
    }
    ResponseKind operator()(ClearProg&) const {
      interpreter.clear_prog();
      return EditProgResponse{};
    }
    ResponseKind operator()(PushProgStmt& r) const {
      interpreter.push_prog_stmt(std::move(r.stmt));
      return EditProgResponse{};
    }
    ResponseKind operator()(PopProgStmt&) const {
      interpreter.pop_prog_stmt();
      return EditProgResponse{};
    }
    ResponseKind operator()(SetProgStmtAt& r) const {
      // An index beyond size_t is out of range all the same.
      const size_t index = r.index > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(r.index);
      interpreter.set_prog_stmt_at(index, std::move(r.stmt));
      return EditProgResponse{};
    }
    ResponseKind operator()(Interpret&) const { return InterpretResponse{interpreter.interpret()}; }
    ResponseKind operator()(InterpretUpUntil& r) const {
      return InterpretResponse{interpreter.interpret_up_until(r.index)};
    }
  };
  return std::visit(Apply{interpreter}, kind);
}

void serve(spdlog::logger& log, RequestChannel& requests, ResponseChannel& responses,
           const FuncTableFactory& make_funcs) {
  log.info("Interpreter server starting up");
  interpreter::Interpreter interpreter(make_funcs ? make_funcs() : interpreter::FuncTable{});
  for (;;) {
    // The client sends Shutdown before it lets go of the channel, so the wait always ends
    // with a message.
    ServerMessage message;
    // Memory the last runs freed stays mapped while requests come (base/large_buffers.h) and
    // goes back to the system after a pause.
    if (!requests.wait_dequeue_timed(message, retained_memory_idle_time)) {
      release_retained_memory();
      requests.wait_dequeue(message);
    }
    if (std::holds_alternative<Shutdown>(message))
      break;
    Request& request = std::get<Request>(message);
    log_request(log, request);
    Response response{request.id, apply_request(interpreter, request.kind)};
    if (!responses.enqueue(std::move(response))) {
      stop("Interpreter server failed to send response");
    }
  }
  log.info("Interpreter server shutting down");
}

}  // namespace

ServerExit run_interpreter_server(std::shared_ptr<RequestChannel> requests,
                                  std::shared_ptr<ResponseChannel> responses,
                                  FuncTableFactory make_funcs) {
  spdlog::logger& log = logging::logger(log_target);
  // The one place that catches a stop on this thread: it ends the thread, not the program.
  try {
    if (!requests)
      stop("Interpreter server failed to receive request");
    if (!responses)
      stop("Interpreter server failed to send response");
    serve(log, *requests, *responses, make_funcs);
    return ServerExit::Returned;
  } catch (const InvariantError& error) {
    log.error("Interpreter server thread stopped: {}", error.what());
  } catch (const std::exception& error) {
    log.error("Interpreter server thread stopped by an unexpected error: {}", error.what());
  }
  return ServerExit::Stopped;
}

}  // namespace morvex::interpreter_server
