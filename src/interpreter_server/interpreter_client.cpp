/*
 * Runs the interpreter server on its own thread and talks to it through two queues, one for
 * requests and one for responses. start creates the queues and the thread, send and the receive
 * methods carry the traffic, and shutdown or the destructor sends Shutdown and joins.
 * shutdown_sent_ keeps Shutdown from being queued twice and lets no request follow it.
 */
#include "interpreter_server/interpreter_client.h"

#include "base/invariant.h"
#include "base/large_buffers.h"
#include "base/logging.h"

namespace morvex::interpreter_server {

InterpreterClient InterpreterClient::start(FuncTableFactory make_funcs) {
  // Before the server thread's first allocation, so that it shares the main heap.
  retain_freed_memory();
  InterpreterClient client;
  client.requests_ = std::make_shared<RequestChannel>();
  client.responses_ = std::make_shared<ResponseChannel>();
  // On the heap, so the pointer the thread keeps stays valid when the client is moved.
  client.server_exit_ = std::make_unique<ServerExit>(ServerExit::Returned);
  std::promise<void> ended;
  client.server_ended_ = ended.get_future();
  client.thread_ =
      std::thread([requests = client.requests_, responses = client.responses_,
                   exit = client.server_exit_.get(), make_funcs = std::move(make_funcs),
                   ended = std::move(ended)]() mutable {
        *exit = run_interpreter_server(std::move(requests), std::move(responses),
                                       std::move(make_funcs));
        // Set after the exit reason is stored, so whoever sees the future ready knows the reason
        // is written.
        ended.set_value();
      });
  return client;
}

InterpreterClient::~InterpreterClient() {
  if (!requests_)
    return;  // moved from
  // Never stops: a destructor runs where nothing may throw (replacing a session on New and
  // Open, unwinding). A server that a stop had ended already logged why.
  if (!shutdown_sent_) {
    shutdown_sent_ = true;
    requests_->enqueue(Shutdown{});
  }
  if (!thread_.joinable())
    return;
  logging::logger("morvex::interpreter_server").info("Waiting for interpreter server to shut down");
  thread_.join();
  if (*server_exit_ == ServerExit::Stopped) {
    logging::logger("morvex::interpreter_server")
        .error("Dropped an interpreter server that a stop had ended");
  }
}

RequestId InterpreterClient::send(RequestKind kind) {
  const RequestId id{next_request_id_};
  ++next_request_id_;
  // The flag is tested first, so nothing is queued behind Shutdown.
  if (shutdown_sent_ || !requests_->enqueue(Request{id, std::move(kind)})) {
    stop("Interpreter client failed to send request");
  }
  return id;
}

bool InterpreterClient::has_response() const {
  return responses_->size_approx() > 0;
}

std::optional<Response> InterpreterClient::try_receive() {
  Response response;
  if (!responses_->try_dequeue(response))
    return std::nullopt;
  return response;
}

std::optional<Response> InterpreterClient::receive_for(std::chrono::microseconds timeout) {
  Response response;
  if (!responses_->wait_dequeue_timed(response, timeout))
    return std::nullopt;
  return response;
}

// The zero wait polls without blocking. The thread still has to be joined after this turns true.
bool InterpreterClient::has_server_ended() const {
  return server_ended_.valid() &&
         server_ended_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Same order as the destructor, but a failure ends in stop instead of a log line. A second call
// returns at the joinable test, and the destructor then has nothing left to send or join.
void InterpreterClient::shutdown() {
  if (!shutdown_sent_) {
    shutdown_sent_ = true;
    if (!requests_->enqueue(Shutdown{}))
      stop("Interpreter client failed to send shutdown request");
  }
  if (!thread_.joinable())
    return;
  logging::logger("morvex::interpreter_server").info("Waiting for interpreter server to shut down");
  thread_.join();
  // Read only after the join, which makes the thread's write visible here.
  if (*server_exit_ == ServerExit::Stopped)
    stop("Interpreter thread panicked before joining");
}

}  // namespace morvex::interpreter_server
