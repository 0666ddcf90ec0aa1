#pragma once
// The main thread's handle of one interpreter server. Creating it starts the server thread;
// `shutdown` (or dropping it) sends Shutdown, waits until the server has answered every
// request queued before it, and joins the thread. The client is the only code that touches
// the channels.

#include "interpreter_server/interpreter_server.h"
#include "interpreter_server/request.h"

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace morvex::interpreter_server {

class InterpreterClient {
 public:
  // Creates both channels and starts the server thread, which builds its function table
  // with `make_funcs`. The first request gets id 0.
  static InterpreterClient start(FuncTableFactory make_funcs);

  InterpreterClient(InterpreterClient&& other) noexcept = default;
  InterpreterClient& operator=(InterpreterClient&&) = delete;
  InterpreterClient(const InterpreterClient&) = delete;
  InterpreterClient& operator=(const InterpreterClient&) = delete;
  // Shuts the server down like `shutdown`, but never stops: a server thread that a stop had
  // ended is joined and logged at error level. Callers that must report that end call
  // `shutdown` first.
  ~InterpreterClient();

  // Sends a request with the next id and returns the id. Never blocks. Stops with
  // "Interpreter client failed to send request" when the request cannot be queued.
  RequestId send(RequestKind kind);

  // True when a response is waiting (a hint: the server may add more at any time).
  bool has_response() const;
  // The next response, without waiting; nothing when none is waiting.
  std::optional<Response> try_receive();
  // The next response, waiting at most `timeout` (for tests and tools; the main thread never
  // waits).
  std::optional<Response> receive_for(std::chrono::microseconds timeout);

  // Sends Shutdown, logs "Waiting for interpreter server to shut down" and joins the server
  // thread, which first answers every request queued before. Responses stay receivable
  // afterwards. Stops with "Interpreter client failed to send shutdown request" when Shutdown
  // cannot be queued, and with "Interpreter thread panicked before joining" when the server
  // thread ended by a stop. Does nothing the second time.
  void shutdown();

  uint64_t next_request_id() const { return next_request_id_; }

  // True once the server thread has finished, whether after Shutdown or because a stop ended
  // it early. Never waits. Every response the server sent before it finished is receivable by
  // then.
  bool has_server_ended() const;

 private:
  InterpreterClient() = default;

  uint64_t next_request_id_ = 0;
  std::thread thread_;
  // Written by the server thread before it ends, read only after the join.
  std::unique_ptr<ServerExit> server_exit_;
  std::shared_ptr<RequestChannel> requests_;
  // Outlives the join: the server answers everything queued before Shutdown.
  std::shared_ptr<ResponseChannel> responses_;
  bool shutdown_sent_ = false;
  // Ready once the server thread's body has returned.
  std::future<void> server_ended_;
};

}  // namespace morvex::interpreter_server
