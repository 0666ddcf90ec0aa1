#pragma once
// The interpreter server: a thread that owns an Interpreter and serves requests one at a
// time, in arrival order, answering each with exactly one Response.
//
// The two channels are unbounded FIFO queues: sending never blocks, the server waits on the
// request queue, the client tests the response queue without waiting. The queues are the
// only synchronisation between the threads.

#include "interpreter/func.h"
#include "interpreter_server/request.h"

#include <concurrentqueue/blockingconcurrentqueue.h>

#include <functional>
#include <memory>

namespace morvex::interpreter_server {

using RequestChannel = moodycamel::BlockingConcurrentQueue<ServerMessage>;
using ResponseChannel = moodycamel::BlockingConcurrentQueue<Response>;

// Builds the server's own function table; called once, on the server thread.
using FuncTableFactory = std::function<interpreter::FuncTable()>;

// How the server thread ended.
enum class ServerExit : uint8_t {
  Returned = 0,  // after a Shutdown message
  Stopped = 1,   // a broken invariant (InvariantError) ended the thread; it was logged
};

// The server thread's body: logs "Interpreter server starting up", builds the function table
// and an empty interpreter, serves requests until Shutdown, logs "Interpreter server shutting
// down". A stop inside ends only this thread: it is caught here and logged at error level.
// Log lines go to the target "morvex::interpreter_server".
ServerExit run_interpreter_server(std::shared_ptr<RequestChannel> requests,
                                  std::shared_ptr<ResponseChannel> responses,
                                  FuncTableFactory make_funcs);

}  // namespace morvex::interpreter_server
