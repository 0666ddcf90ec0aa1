/*
 * Tests a client that sends program edits and interpret requests to a server on its own thread and
 * takes back one response per request, in order. The fixture starts a server on test functions and
 * attaches a capturing sink to the server's logger. Log lines come from both threads, so tests
 * read them after a join or wait for a particular line. Two kinds of failure are kept apart:
 * errors in the user's program come back as results, while a broken invariant ends the server
 * thread and surfaces at shutdown().
 */
#include "interpreter_server/interpreter_client.h"

#include "base/logging.h"
#include "interpreter_funcs/func_table.h"
#include "support/fault_injection.h"
#include "support/stop.h"
#include "support/test_funcs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace morvex::interpreter_server {
namespace {

using interpreter::LitExpr;
using interpreter::Prog;
using interpreter::Stmt;
using test_funcs::lit_float;
using test_funcs::make_mesh_id;
using test_funcs::offset_id;
using test_funcs::slow_id;
using test_funcs::stmt;
using test_funcs::var;

// An upper bound for one wait, not a delay: it makes a lost answer or log line fail the test
// instead of hanging it.
constexpr auto deadline = std::chrono::seconds(10);

struct LogLine {
  spdlog::level::level_enum level;
  std::string message;
};

// Collects the lines of one logger; waiting for a line has a deadline.
class CaptureSink final : public spdlog::sinks::sink {
 public:
  // Runs on whichever thread logs, hence the lock. The payload is only a view into the logging
  // call's buffer, so the text has to be copied before returning.
  void log(const spdlog::details::log_msg& msg) override {
    std::lock_guard lock(mutex_);
    lines_.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
    changed_.notify_all();
  }
  void flush() override {}
  // Patterns and formatters are ignored because log() keeps the bare payload. That lets tests
  // compare whole messages without timestamps or level names.
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

  // Returns a copy, so a caller can search it without the lock while the server goes on logging.
  // Later lines do not show up in it.
  std::vector<LogLine> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const LogLine& line : lines())
      out.push_back(line.message);
    return out;
  }
  // The predicate is tested before the first wait and scans all lines so far, so a message logged
  // before the call counts too. Returns false once the deadline passes.
  bool wait_for(const std::string& message) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] {
      return std::any_of(lines_.begin(), lines_.end(),
                         [&](const LogLine& line) { return line.message == message; });
    });
  }

 private:
  // Mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<LogLine> lines_;
};

class InterpreterClientTest : public testing::Test {
 protected:
  // The logger is shared by the whole process, so its level is saved here and put back in
  // TearDown. Info is set because the logger would otherwise drop the expected lines before they
  // reach the sink.
  void SetUp() override {
    spdlog::logger& log = logging::logger("morvex::interpreter_server");
    previous_level_ = log.level();
    log.set_level(spdlog::level::info);
    log.sinks().push_back(capture);
  }
  void TearDown() override {
    spdlog::logger& log = logging::logger("morvex::interpreter_server");
    auto& sinks = log.sinks();
    // Takes out only this test's sink, found by pointer. The sink list has no lock of its own;
    // this relies on the test body's clients being destroyed by now, which joins their server
    // threads.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), capture), sinks.end());
    log.set_level(previous_level_);
  }

  // Hands over a factory instead of a finished table, because the table is built on the server
  // thread.
  static InterpreterClient start() {
    return InterpreterClient::start([] { return test_funcs::make_test_funcs(); });
  }

  static Response receive(InterpreterClient& client) {
    std::optional<Response> response = client.receive_for(deadline);
    // A timeout is recorded as a non-fatal failure, since ASSERT cannot be used in a function that
    // returns a value. The caller then goes on with a default response.
    if (!response) {
      ADD_FAILURE() << "no response before the deadline";
      return Response{};
    }
    return *std::move(response);
  }

  // The logger and the fixture share ownership of the sink. GoogleTest makes a new fixture per
  // test, so each test starts with no lines.
  std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();

 private:
  spdlog::level::level_enum previous_level_ = spdlog::level::off;
};

bool is_edit(const Response& response) {
  return std::holds_alternative<EditProgResponse>(response.kind);
}

// The pointer leads into the response's own variant, so it is valid only while that response lives
// and stays in place. Null means the response answers an edit.
const interpreter::InterpretResult* interpret_result(const Response& response) {
  const auto* interpret = std::get_if<InterpretResponse>(&response.kind);
  return interpret ? &interpret->result : nullptr;
}

// The requests form one story: build two statements, run them, change the second one's offset from
// 1 to 2, run a prefix and then everything, empty the program, and set and run a new one. Each
// later result therefore depends on the earlier edits having been applied in order.
TEST_F(InterpreterClientTest, IdsFromZeroAndOneResponsePerRequestInOrder) {
  InterpreterClient client = start();
  const RequestKind requests[] = {
      PushProgStmt{stmt(0, make_mesh_id, {lit_float(1)})},
      PushProgStmt{stmt(1, offset_id, {var(0), lit_float(1)})},
      Interpret{},
      SetProgStmtAt{1, stmt(1, offset_id, {var(0), lit_float(2)})},
      InterpretUpUntil{0},
      InterpretUpUntil{std::numeric_limits<uint64_t>::max()},
      PopProgStmt{},
      ClearProg{},
      SetProg{Prog{stmt(5, make_mesh_id, {lit_float(3)})}},
      Interpret{},
  };
  // Ids are handed out when sending, so request i gets id i whether or not the server has reached
  // it.
  for (size_t i = 0; i < std::size(requests); ++i) {
    EXPECT_EQ(client.send(requests[i]), RequestId{i});
  }
  EXPECT_EQ(client.next_request_id(), std::size(requests));

  std::vector<Response> responses;
  for (size_t i = 0; i < std::size(requests); ++i)
    responses.push_back(receive(client));
  for (size_t i = 0; i < responses.size(); ++i) {
    SCOPED_TRACE(to_string(responses[i]));
    EXPECT_EQ(responses[i].id, RequestId{i});
    // Checks that the kind of each response fits the request with the same index, not just that
    // the ids line up.
    const bool answers_interpret = std::holds_alternative<Interpret>(requests[i]) ||
                                   std::holds_alternative<InterpretUpUntil>(requests[i]);
    EXPECT_EQ(is_edit(responses[i]), !answers_interpret);
  }

  // Results cross to this thread and stay readable while the server goes on.
  const auto* whole = interpret_result(responses[2]);
  ASSERT_NE(whole, nullptr);
  ASSERT_TRUE(whole->outcome) << to_string(*whole);
  // The first interpretation still shows z = 1 from offset 1, although offset 2 was queued behind
  // it.
  EXPECT_EQ(whole->outcome->value->get_mesh().vertices()[0].z, 1.0f);
  const auto* first_only = interpret_result(responses[4]);
  ASSERT_TRUE(first_only->outcome) << to_string(*first_only);
  // Only statement 0 ran, and nothing read its variable, so its mesh is reported as unused.
  // Statement 1 still has a log entry, but an empty one.
  EXPECT_EQ(first_only->outcome->unused_values.size(), 1u);
  EXPECT_TRUE(first_only->stmt_logs[1].empty());
  const auto* beyond = interpret_result(responses[5]);
  ASSERT_TRUE(beyond->outcome) << to_string(*beyond);
  // An index past the last statement runs the whole program, and z = 2 proves that the edit to
  // statement 1 took effect.
  EXPECT_EQ(beyond->outcome->value->get_mesh().vertices()[0].z, 2.0f);
  const auto* replaced = interpret_result(responses[9]);
  ASSERT_TRUE(replaced->outcome) << to_string(*replaced);
  EXPECT_EQ(replaced->outcome->unused_values.at(0).first, interpreter::VarIdent{5});

  // Nothing is left over, so there was exactly one response per request.
  EXPECT_FALSE(client.has_response());
  EXPECT_FALSE(client.try_receive().has_value());
}

TEST_F(InterpreterClientTest, SendingNeverWaitsForTheServer) {
  InterpreterClient client = start();
  client.send(PushProgStmt{stmt(0, slow_id, {LitExpr::make_uint(100)})});
  client.send(Interpret{});
  // Thousands of requests queue up behind the slow interpretation without blocking.
  constexpr uint64_t count = 5000;
  for (uint64_t i = 0; i < count; ++i)
    client.send(InterpretUpUntil{0});
  // The 2 are the push and the first interpretation, so ids run from 0 to 5001.
  EXPECT_EQ(client.next_request_id(), count + 2);
  // receive() applies the deadline to each answer separately, not to all 5002 together.
  for (uint64_t i = 0; i < count + 2; ++i) {
    const Response response = receive(client);
    ASSERT_EQ(response.id, RequestId{i});
  }
}

TEST_F(InterpreterClientTest, LogsEveryRequestBeforeApplyingIt) {
  {
    InterpreterClient client = start();
    client.send(SetProg{Prog{stmt(0, make_mesh_id, {lit_float(1)}),
                             stmt(1, offset_id, {var(0), lit_float(0.5f)})}});
    client.send(ClearProg{});
    client.send(PushProgStmt{stmt(0, make_mesh_id, {lit_float(1)})});
    client.send(SetProgStmtAt{0, stmt(0, make_mesh_id, {lit_float(-0.0f)})});
    client.send(Interpret{});
    client.send(InterpretUpUntil{7});
    client.send(PopProgStmt{});
    // One answer for each of the 7 requests. Leaving the scope afterwards joins the server, so its
    // last line is in the log before it is read.
    for (int i = 0; i < 7; ++i)
      receive(client);
  }
  // The program text is logged as sent, with the bound 7 unchanged for a program of one statement.
  // Negative zero prints as 0, and a whole SetProg is one message despite its line breaks.
  const std::vector<std::string> expected = {
      "Interpreter server starting up",
      "Interpreter server received request 'SetProg' with (prog\n"
      "    (var-decl <var 0> (call <func 1> <float 1>))\n"
      "    (var-decl <var 1> (call <func 3> (var <var 0>) <float 0.5>)))",
      "Interpreter server received request 'ClearProg'",
      "Interpreter server received request 'PushProgStmt' with (var-decl <var 0> (call <func 1> "
      "<float 1>))",
      "Interpreter server received request 'SetProgStmtAt(0)' with (var-decl <var 0> (call <func "
      "1> <float 0>))",
      "Interpreter server received request 'Interpret'",
      "Interpreter server received request 'InterpretUpUntil(7)'",
      "Interpreter server received request 'PopProgStmt'",
      "Interpreter server shutting down",
  };
  std::vector<std::string> server_lines = capture->messages();
  // The client's line comes from the other thread, before or after the server's last line.
  const auto waiting = std::find(server_lines.begin(), server_lines.end(),
                                 "Waiting for interpreter server to shut down");
  ASSERT_NE(waiting, server_lines.end());
  // With the client's line taken out, the rest must match exactly, so an additional line from the
  // server fails as well.
  server_lines.erase(waiting);
  EXPECT_EQ(server_lines, expected);
  for (const LogLine& line : capture->lines())
    EXPECT_EQ(line.level, spdlog::level::info);
}

TEST_F(InterpreterClientTest, ShutdownAnswersEverythingQueuedFirst) {
  InterpreterClient client = start();
  client.send(PushProgStmt{stmt(0, slow_id, {LitExpr::make_uint(200)})});
  client.send(Interpret{});
  client.send(PushProgStmt{stmt(1, make_mesh_id, {lit_float(1)})});
  // Called while the slow interpretation is most likely still running or queued, so the queue has
  // to be worked off before the thread ends.
  client.shutdown();
  // Joined: the interpretation finished before the server's last line, and every answer is
  // already there, no waiting needed.
  const std::vector<std::string> lines = capture->messages();
  const auto interpret =
      std::find(lines.begin(), lines.end(), "Interpreter server received request 'Interpret'");
  const auto shutting_down =
      std::find(lines.begin(), lines.end(), "Interpreter server shutting down");
  ASSERT_NE(shutting_down, lines.end());
  // If the Interpret line were absent, its iterator would be end(), which is not less than
  // shutting_down, so this fails in that case too.
  EXPECT_LT(interpret, shutting_down);
  EXPECT_TRUE(client.has_response());
  for (uint64_t i = 0; i < 3; ++i) {
    std::optional<Response> response = client.try_receive();
    ASSERT_TRUE(response.has_value()) << i;
    EXPECT_EQ(response->id, RequestId{i});
  }
  EXPECT_FALSE(client.try_receive().has_value());
  // After shutdown no thread is there to take a request, so sending is a stop rather than a
  // request that is silently lost.
  MV_EXPECT_STOP(client.send(Interpret{}), "Interpreter client failed to send request");
  client.shutdown();  // a second time does nothing
}

// The answers are left unread on purpose. The log is read right after the scope without waiting,
// so the server's last line is there only if the destructor joined the thread.
TEST_F(InterpreterClientTest, DroppingTheClientJoinsTheServer) {
  {
    InterpreterClient client = start();
    client.send(PushProgStmt{stmt(0, slow_id, {LitExpr::make_uint(100)})});
    client.send(Interpret{});
  }
  const std::vector<std::string> lines = capture->messages();
  EXPECT_THAT(lines, testing::Contains("Waiting for interpreter server to shut down"));
  EXPECT_THAT(lines, testing::Contains("Interpreter server shutting down"));
}

TEST_F(InterpreterClientTest, MovingTheClientKeepsOneServer) {
  InterpreterClient first = start();
  first.send(PushProgStmt{stmt(0, make_mesh_id, {lit_float(1)})});
  // The id counter and the pending answers move along: the next id is 1, and the answer to the
  // request sent through `first` arrives at `second`.
  InterpreterClient second = std::move(first);
  EXPECT_EQ(second.send(Interpret{}), RequestId{1});
  EXPECT_EQ(receive(second).id, RequestId{0});
  EXPECT_EQ(receive(second).id, RequestId{1});
}

TEST_F(InterpreterClientTest, FunctionTableIsBuiltOnTheServerThread) {
  // Captured by value as a shared pointer, so the factory owns a share of the slot it writes on
  // the other thread. A default id afterwards would mean that the factory never ran.
  auto built_on = std::make_shared<std::thread::id>();
  {
    InterpreterClient client = InterpreterClient::start([built_on] {
      *built_on = std::this_thread::get_id();
      return test_funcs::make_test_funcs();
    });
  }
  // Read after the join only.
  EXPECT_NE(*built_on, std::thread::id());
  EXPECT_NE(*built_on, std::this_thread::get_id());
}

TEST_F(InterpreterClientTest, StopOnTheServerThreadEndsOnlyThatThread) {
  InterpreterClient client = start();
  client.send(PopProgStmt{});  // an empty program: a broken invariant on the server
  client.send(Interpret{});
  // The thread ends at a time of its own, so the test waits for the line before it copies the log.
  ASSERT_TRUE(
      capture->wait_for("Interpreter server thread stopped: Program must not be empty "
                        "when popping"));
  const std::vector<LogLine> lines = capture->lines();
  const auto stopped = std::find_if(lines.begin(), lines.end(), [](const LogLine& line) {
    return line.message.starts_with("Interpreter server thread stopped: ");
  });
  ASSERT_NE(stopped, lines.end());
  EXPECT_EQ(stopped->level, spdlog::level::err);

  // A server that has died is reported to whoever shuts it down explicitly; the stop on the other
  // thread does not go unnoticed.
  MV_EXPECT_STOP(client.shutdown(), "Interpreter thread panicked before joining");
  EXPECT_FALSE(client.try_receive().has_value());  // neither request was answered
  EXPECT_THAT(capture->messages(),
              testing::Not(testing::Contains("Interpreter server shutting down")));
}

TEST_F(InterpreterClientTest, TellsWhenTheServerThreadHasEnded) {
  {
    InterpreterClient client = start();
    client.send(PushProgStmt{stmt(0, slow_id, {LitExpr::make_uint(50)})});
    client.send(Interpret{});
    EXPECT_FALSE(client.has_server_ended());
    client.shutdown();
    EXPECT_TRUE(client.has_server_ended());
  }
  InterpreterClient client = start();
  client.send(PushProgStmt{stmt(0, make_mesh_id, {lit_float(1)})});
  client.send(PopProgStmt{});
  client.send(PopProgStmt{});  // an empty program: the server thread stops
  const auto until = std::chrono::steady_clock::now() + deadline;
  // Polls with a time bound, because a loop on the flag alone would hang if the server never
  // ended.
  while (!client.has_server_ended() && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
  ASSERT_TRUE(client.has_server_ended());
  // The answers sent before the end are all there already.
  EXPECT_EQ(client.try_receive().value().id, RequestId{0});
  EXPECT_EQ(client.try_receive().value().id, RequestId{1});
  EXPECT_FALSE(client.try_receive().has_value());
  MV_EXPECT_STOP(client.shutdown(), "Interpreter thread panicked before joining");
}

// Dropping runs where nothing may throw (a session replaced on New or Open): a server that a
// stop had ended is joined and logged, never reported as a stop.
TEST_F(InterpreterClientTest, DroppingAClientWhoseServerStoppedOnlyLogs) {
  // Checked at compile time: an exception leaving a noexcept destructor would end the process
  // through std::terminate.
  static_assert(std::is_nothrow_destructible_v<InterpreterClient>);
  {
    InterpreterClient client = start();
    client.send(PopProgStmt{});  // an empty program: the server thread stops
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!client.has_server_ended() && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    ASSERT_TRUE(client.has_server_ended());
  }
  const std::vector<LogLine> lines = capture->lines();
  const auto dropped = std::find_if(lines.begin(), lines.end(), [](const LogLine& line) {
    return line.message == "Dropped an interpreter server that a stop had ended";
  });
  ASSERT_NE(dropped, lines.end());
  // The log is the only trace of the failure when dropping, hence the error level. An explicit
  // shutdown() would report it as a stop.
  EXPECT_EQ(dropped->level, spdlog::level::err);
  EXPECT_THAT(capture->messages(),
              testing::Contains("Waiting for interpreter server to shut down"));
}

// Neither error ends the server: the second program is accepted and judged after the first one
// failed. The statement at index 0 is called input 1 in the messages.
TEST_F(InterpreterClientTest, UserErrorsComeBackAsResults) {
  InterpreterClient client = start();
  client.send(PushProgStmt{stmt(0, 999, {})});
  client.send(Interpret{});
  client.send(SetProgStmtAt{0, stmt(0, offset_id, {LitExpr::make_uint(4294967295u)})});
  client.send(Interpret{});
  // The responses at odd positions answer the two Interpret requests; those to the edits are taken
  // and dropped to keep the order.
  receive(client);
  const Response check = receive(client);
  receive(client);
  const Response call = receive(client);
  ASSERT_NE(interpret_result(check), nullptr);
  ASSERT_FALSE(interpret_result(check)->outcome);
  EXPECT_EQ(interpreter::to_string(interpret_result(check)->outcome.error()),
            "Use of an undeclared function <func 999> on input 1");
  ASSERT_NE(interpret_result(call), nullptr);
  ASSERT_FALSE(interpret_result(call)->outcome);
  EXPECT_EQ(interpreter::to_string(interpret_result(call)->outcome.error()),
            "Function <func 3> declared with 2 params, but provided with 1 args on input 1");
}

// "Create UV Sphere" with `parallels` × `meridians` segments and no reports.
[[maybe_unused]] Stmt sphere(uint64_t var_ident, uint32_t parallels, uint32_t meridians) {
  // The arguments go by position and have to fit function 2 of build_func_table(), not the table
  // from test_funcs. The sphere has 2 x parallels x meridians faces.
  return stmt(var_ident, 2,
              {LitExpr::make_float3({0, 0, 0}), LitExpr::make_float3({0, 0, 0}),
               LitExpr::make_float3({1, 1, 1}), LitExpr::make_uint(parallels),
               LitExpr::make_uint(meridians), LitExpr::make_boolean(false),
               LitExpr::make_boolean(false), LitExpr::make_boolean(false)});
}

#ifndef _WIN32
// The process's address space in bytes (the first field of /proc/self/statm, in pages).
uint64_t address_space_bytes() {
  // Counts reserved address space, touched or not, which is also what RLIMIT_AS restricts.
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A constant instead of an #if around the test keeps the test compiled under the sanitizers and
// listed as skipped.
constexpr bool is_sanitized = true;
#else
constexpr bool is_sanitized = false;
#endif

#ifndef _WIN32  // a child run with an address-space limit
TEST(InterpreterServerOutOfMemory, ASphereAtTheFaceLimitFailsItsStatementAndTheServerGoesOn) {
  if (is_sanitized)
    GTEST_SKIP() << "the sanitizers' allocators end the process instead of throwing "
                    "std::bad_alloc, and their shadow memory needs an unlimited address space";
  // A child: the lowered address space limit stays with it.
  testing_support::ChildRun child(testing_support::ChildKind::Plain);
  // Only the child goes on from here; the parent keeps its own limits.
  if (!child.is_child())
    return;
  InterpreterClient client =
      InterpreterClient::start([] { return interpreter_funcs::build_func_table(); });
  // A small sphere first: its answer shows that the thread runs and the table is built, so both
  // are already in the address space measured for the limit.
  client.send(PushProgStmt{sphere(0, 8, 8)});
  client.send(Interpret{});
  ASSERT_TRUE(client.receive_for(deadline).has_value());
  const std::optional<Response> warm = client.receive_for(deadline);
  ASSERT_TRUE(warm.has_value() && interpret_result(*warm) && interpret_result(*warm)->outcome);

  // Room for small spheres, not for the largest one (67,108,864 faces: over 2 GiB).
  const rlimit limit{address_space_bytes() + (uint64_t{512} << 20), RLIM_INFINITY};
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
  // 2 x 4096 x 8192 = 67108864 faces, which cannot fit into the remaining room.
  client.send(SetProgStmtAt{0, sphere(0, 4096, 8192)});
  client.send(Interpret{});
  client.send(SetProgStmtAt{0, sphere(0, 16, 16)});
  client.send(Interpret{});
  std::vector<Response> responses;
  for (int i = 0; i < 4; ++i) {
    std::optional<Response> response = client.receive_for(std::chrono::seconds(120));
    ASSERT_TRUE(response.has_value()) << "no response " << i;
    responses.push_back(*std::move(response));
  }

  const interpreter::InterpretResult* failed = interpret_result(responses[1]);
  ASSERT_NE(failed, nullptr);
  ASSERT_FALSE(failed->outcome);
  EXPECT_EQ(interpreter::to_string(failed->outcome.error()),
            "Function <func 2> errored with \"Out of memory\" on input 1");
  // The failure also appears in the statement's own log, not only in the outcome.
  ASSERT_FALSE(failed->stmt_logs.at(0).empty());
  EXPECT_EQ(failed->stmt_logs[0][0].message, "Error: Out of memory");
  const interpreter::InterpretResult* next = interpret_result(responses[3]);
  ASSERT_NE(next, nullptr);
  ASSERT_TRUE(next->outcome) << interpreter::to_string(*next);
  // 2 x 16 x 16 = 512 faces: the same thread builds a complete mesh after the failed allocation.
  EXPECT_EQ(next->outcome->value->get_mesh().faces().size(), 2u * 16 * 16);
  EXPECT_FALSE(client.has_server_ended());
}
#endif

// Fixes the exact wording used in logs and stop messages. A request shows its id, its name and its
// arguments; a Shutdown message has no id, and an edit's response names only its kind.
TEST(RequestText, DisplaysForLogsAndFailures) {
  EXPECT_EQ(to_string(RequestId{42}), "REQ(42)");
  EXPECT_EQ(fmt::format("{}", RequestId{0}), "REQ(0)");
  EXPECT_EQ(to_string(Request{RequestId{3}, SetProgStmtAt{2, stmt(4, 1, {lit_float(0.25f)})}}),
            "REQ(3) SetProgStmtAt(2, (var-decl <var 4> (call <func 1> <float 0.25>)))");
  EXPECT_EQ(to_string(ServerMessage{Shutdown{}}), "Shutdown");
  EXPECT_EQ(to_string(Request{RequestId{1}, InterpretUpUntil{9}}), "REQ(1) InterpretUpUntil(9)");
  EXPECT_EQ(to_string(Response{RequestId{1}, EditProgResponse{}}), "REQ(1) EditProg");
}

}  // namespace
}  // namespace morvex::interpreter_server
