/*
 * Tests a session from its caller's side: edits and the server's copy of the program, autorun
 * timing, identifiers, variable lists, declarations, refused calls, a server thread that ended,
 * and log lines. An edit or interpret() sends a request to the interpreter on another thread, and
 * poll() takes its answers and may start an autorun. An answer can arrive at any poll, so the
 * tests wait with poll_until_run_ends or run() instead of counting polls. Edit times and poll
 * times are passed in as values, so delays of hours pass without waiting.
 */
#include "session/session.h"

#include "base/logging.h"
#include "interpreter/interpreter.h"
#include "interpreter_funcs/func_table.h"
#include "session/session_support.h"
#include "support/log_capture.h"
#include "support/stop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace morvex::session {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;
using interpreter::Func;
using interpreter::FuncError;
using interpreter::FuncIdent;
using interpreter::FuncInfo;
using interpreter::FuncTable;
using interpreter::LitExpr;
using interpreter::ParamInfo;
using interpreter::Ty;
using interpreter::Value;
using interpreter::VarIdent;
using morvex::testing_support::LogCapture;

// --- Both programs stay equal ---

// Interprets the session's program on a separate interpreter and checks that the session
// shows exactly its values, so the server's copy must have been the same program.
void expect_server_ran_session_program(const Session& session) {
  // This interpreter gets the whole program in one call, while the server built its copy from
  // single edits. An edit that was lost, doubled or applied in the wrong order shows up as a
  // different value.
  interpreter::Interpreter reference(interpreter_funcs::build_func_table());
  reference.set_prog(session.stmts());
  const interpreter::InterpretResult expected = reference.interpret();
  // Stops the helper before `outcome` is dereferenced. An ASSERT leaves only this function, not
  // the test that called it.
  ASSERT_TRUE(expected.outcome) << to_string(expected);
  ASSERT_EQ(session.stmt_logs().size(), session.stmts().size());
  // Equal sizes plus a match for every expected identifier also rule out extra values on the
  // session's side.
  const auto check = [](const auto& shown, const std::vector<interpreter::VarValue>& values) {
    EXPECT_EQ(shown.size(), values.size());
    for (const auto& [var_ident, value] : values) {
      const auto it = shown.find(var_ident);
      // Leaves the lambda before the end iterator is dereferenced.
      ASSERT_NE(it, shown.end()) << to_string(var_ident);
      // eq compares content, as it must here: the reference interpreter built its own meshes,
      // which have other addresses than the session's.
      EXPECT_TRUE(it->second.eq(value)) << to_string(var_ident);
    }
  };
  check(session.used_values(), expected.outcome->used_values);
  check(session.unused_values(), expected.outcome->unused_values);
}

TEST(Session, PushPopAndSetAtKeepBothProgramsEqual) {
  struct Step {
    const char* name;
    std::function<void(Session&, TimePoint)> edit;
    // False lets edits pile up, so the next run has to cover several of them, and lets the program
    // be broken in between.
    bool run_after;
  };
  // The steps build on each other. After "push second transform" the program declares 0, 1, 3, and
  // 3 takes 1. Replacing statement 1 by box(4) leaves 3 referring to an undeclared 1, so no run
  // may follow there; the next step points 3 at 4 and the program is whole again.
  const Step steps[] = {
      {"push box", [](Session& s, TimePoint t) { s.push_prog_stmt(t, box(0)); }, true},
      {"push transform", [](Session& s, TimePoint t) { s.push_prog_stmt(t, moved(1, 0, 1)); },
       true},
      {"push plane", [](Session& s, TimePoint t) { s.push_prog_stmt(t, plane(2)); }, true},
      {"set transform", [](Session& s, TimePoint t) { s.set_prog_stmt_at(t, 1, moved(1, 0, 3)); },
       true},
      {"pop plane", [](Session& s, TimePoint t) { s.pop_prog_stmt(t); }, true},
      {"set box", [](Session& s, TimePoint t) { s.set_prog_stmt_at(t, 0, box(0, 2)); }, false},
      {"push second transform",
       [](Session& s, TimePoint t) { s.push_prog_stmt(t, moved(3, 1, -1)); }, false},
      {"replace transform by a plane",
       [](Session& s, TimePoint t) { s.set_prog_stmt_at(t, 1, plane(1)); }, false},
      {"replace plane by a box", [](Session& s, TimePoint t) { s.set_prog_stmt_at(t, 1, box(4)); },
       false},
      {"set second transform on the box",
       [](Session& s, TimePoint t) { s.set_prog_stmt_at(t, 2, moved(3, 4, 2)); }, true},
      {"pop twice",
       [](Session& s, TimePoint t) {
         s.pop_prog_stmt(t);
         s.pop_prog_stmt(t);
       },
       true},
  };
  Session session = Session::new_session();
  const TimePoint t = Clock::now();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.edit(session, t);
    if (!step.run_after)
      continue;
    const std::vector<SessionEvent> events = run(session, t);
    ASSERT_FALSE(events.empty());
    ASSERT_TRUE(std::holds_alternative<InterpretFinished>(events.back()))
        << to_string(events.back());
    expect_server_ran_session_program(session);
  }
  // The two pops took statements 3 and 4 away, so what is left is the first box with the edge of 2
  // it was given on the way.
  ASSERT_EQ(session.stmts().size(), 1u);
  EXPECT_EQ(session.stmts()[0], box(0, 2));
}

// --- Autorun ---

TEST(Session, AutorunStartsOnlyStrictlyAfterTheDelay) {
  Session session = Session::new_session();
  session.set_autorun_delay(100ms);
  Recorder recorder;
  // The callback keeps a pointer to the recorder, so the recorder has to stay in place for as long
  // as the callback is used.
  const SessionEventCallback callback = recorder.callback();
  const TimePoint t = Clock::now();
  session.push_prog_stmt(t, box(0));
  EXPECT_EQ(session.last_edit_time(), t);
  // A poll exactly 100 ms after the edit still waits; the run needs more than the delay to have
  // passed.
  for (const Duration after : {Duration(0ms), Duration(50ms), Duration(100ms)}) {
    session.poll(t + after, callback);
    EXPECT_TRUE(session.has_pending_edit()) << after.count();
    EXPECT_FALSE(session.is_interpreting()) << after.count();
  }
  session.poll(t + 100ms + 1ns, callback);
  // The autorun cleared the edit time and sent Interpret; its result may already be here.
  EXPECT_FALSE(session.has_pending_edit());
  // Returns at once if the poll above already brought the end of the run, because the recorder
  // keeps the events of earlier polls.
  poll_until_run_ends(session, t + 100ms + 1ns, recorder);
  EXPECT_THAT(recorder.texts(), testing::ElementsAre("UnusedValueAdded(<var 0>, Mesh(12 faces))",
                                                     "InterpretFinished"));

  // Nothing is pending any more: later polls start nothing.
  session.poll(t + 10s, callback);
  EXPECT_FALSE(session.is_interpreting());
  EXPECT_FALSE(session.has_pending_edit());
}

TEST(Session, AutorunWaitsForTheNewestEdit) {
  Session session = Session::new_session();
  session.set_autorun_delay(100ms);
  Recorder recorder;
  const SessionEventCallback callback = recorder.callback();
  const TimePoint t = Clock::now();
  session.push_prog_stmt(t, box(0));
  session.poll(t + 50ms, callback);
  // This edit restarts the wait: the run is now due after 80 + 100 = 180 ms instead of after 100
  // ms.
  session.push_prog_stmt(t + 80ms, moved(1, 0, 1));
  // 101 ms and 150 ms lie past the first edit's delay but not past the second's, and 180 ms is
  // exactly at the limit, which does not count as past it.
  for (const Duration after : {Duration(101ms), Duration(150ms), Duration(180ms)}) {
    session.poll(t + after, callback);
    EXPECT_TRUE(session.has_pending_edit()) << after.count();
    EXPECT_FALSE(session.is_interpreting()) << after.count();
  }
  session.poll(t + 180ms + 1ns, callback);
  EXPECT_FALSE(session.has_pending_edit());
  // The result may already have come with the poll that sent the request.
  poll_until_run_ends(session, t + 180ms + 1ns, recorder);
  // One interpretation of both statements, queued behind both edits.
  EXPECT_THAT(recorder.texts(), testing::ElementsAre("UsedValueAdded(<var 0>, Mesh(12 faces))",
                                                     "UnusedValueAdded(<var 1>, Mesh(12 faces))",
                                                     "InterpretFinished"));
}

// The user interface holds autorun while a field is being edited; the run follows the edit.
TEST(Session, AutorunWaitsWhileAnEditIsInProgress) {
  Session session = Session::new_session();
  session.set_autorun_delay(100ms);
  Recorder recorder;
  const TimePoint t = Clock::now();
  session.push_prog_stmt(t, box(0));
  session.set_edit_in_progress(true);
  // An hour is far beyond the 100 ms delay, so only the edit in progress can be holding the run
  // back.
  session.poll(t + 1h, recorder.callback());
  EXPECT_TRUE(session.has_pending_edit());
  EXPECT_FALSE(session.is_interpreting());
  session.set_edit_in_progress(false);
  // The same time point as before: ending the edit does not start a new delay, so the waiting run
  // starts with this poll.
  session.poll(t + 1h, recorder.callback());
  EXPECT_FALSE(session.has_pending_edit());
  poll_until_run_ends(session, t + 1h, recorder);
  EXPECT_THAT(recorder.texts(), testing::ElementsAre("UnusedValueAdded(<var 0>, Mesh(12 faces))",
                                                     "InterpretFinished"));
}

TEST(Session, WithoutAutorunOnlyInterpretStartsARun) {
  Session session = Session::new_session();
  // A new session has no autorun until a delay is set.
  EXPECT_FALSE(session.autorun_delay().has_value());
  Recorder recorder;
  const SessionEventCallback callback = recorder.callback();
  const TimePoint t = Clock::now();
  session.push_prog_stmt(t, box(0));
  session.poll(t + 1h, callback);
  EXPECT_TRUE(session.has_pending_edit());
  EXPECT_FALSE(session.is_interpreting());

  // interpret() takes effect before any poll: the edit stops being pending and the session is in
  // flight, even if the server is already done.
  session.interpret();
  EXPECT_FALSE(session.has_pending_edit());
  EXPECT_TRUE(session.is_interpreting());
  // This overload starts with an empty recorder of its own. That is enough here, since no poll
  // took place between interpret() and this call.
  const std::vector<SessionEvent> events = poll_until_run_ends(session, t + 1h);
  EXPECT_THAT(texts(events), testing::ElementsAre("UnusedValueAdded(<var 0>, Mesh(12 faces))",
                                                  "InterpretFinished"));
  EXPECT_FALSE(session.is_interpreting());

  // Switching autorun on and off again.
  session.set_autorun_delay(100ms);
  EXPECT_EQ(session.autorun_delay(), Duration(100ms));
  // Without a delay autorun is off again, so the edit at t + 2h is still pending an hour later.
  session.set_autorun_delay(std::nullopt);
  session.push_prog_stmt(t + 2h, plane(1));
  session.poll(t + 3h, callback);
  EXPECT_TRUE(session.has_pending_edit());
  EXPECT_FALSE(session.is_interpreting());
}

// --- Identifiers ---

TEST(Session, NextVarIdentNeverFallsBelowAnIdentifierInUse) {
  Session session = Session::new_session();
  const TimePoint t = Clock::now();
  // next_var_ident only looks at the counter, while allocate_var_ident hands the value out and
  // moves the counter on.
  EXPECT_EQ(session.next_var_ident(), VarIdent{0});
  EXPECT_EQ(session.allocate_var_ident(), VarIdent{0});
  EXPECT_EQ(session.allocate_var_ident(), VarIdent{1});
  EXPECT_EQ(session.next_var_ident(), VarIdent{2});

  session.push_prog_stmt(t, box(0));
  session.push_prog_stmt(t, moved(1, 0, 1));
  // Var 2 was never allocated, only pushed; the push itself moves the counter from 2 to 3.
  session.push_prog_stmt(t, plane(2));
  EXPECT_EQ(session.next_var_ident(), VarIdent{3});
  // A changed parameter of the first statement keeps the counter.
  session.set_prog_stmt_at(t, 0, box(0, 2));
  EXPECT_EQ(session.next_var_ident(), VarIdent{3});
  EXPECT_EQ(session.allocate_var_ident(), VarIdent{3});
  session.push_prog_stmt(t, box(3));
  EXPECT_EQ(session.next_var_ident(), VarIdent{4});

  // Set at raises it past a larger identifier; pop leaves it.
  session.set_prog_stmt_at(t, 3, box(7));
  EXPECT_EQ(session.next_var_ident(), VarIdent{8});
  // The counter stays at 8 although no statement declares 7 any more, so a removed identifier is
  // not handed out again.
  session.pop_prog_stmt(t);
  EXPECT_EQ(session.next_var_ident(), VarIdent{8});
  // A pushed smaller identifier (a hand-written project file) does not lower it.
  session.push_prog_stmt(t, box(5));
  EXPECT_EQ(session.next_var_ident(), VarIdent{8});
  EXPECT_EQ(session.allocate_var_ident(), VarIdent{8});
}

// A project file can name the largest identifier; new statements then take the lowest one
// that no statement declares or refers to, and the counter stays at the end.
TEST(Session, AllocationPastTheLargestIdentifierTakesTheLowestUnusedOne) {
  // Adding one to this value would wrap to 0, so the counter cannot move past it.
  constexpr uint64_t largest = std::numeric_limits<uint64_t>::max();
  struct Case {
    const char* name;
    std::vector<Stmt> stmts;
    uint64_t allocated;
  };
  // With the counter at the largest value, allocation searches the statements even if the largest
  // itself is free, as in the first case, where only the one below it is declared. In the third
  // case 0 and 1 are declared and 2 is referred to, which leaves 3.
  const Case cases[] = {
      {"below the largest", {box(largest - 1)}, 0},
      {"the largest", {box(largest)}, 0},
      {"declared and referred to",
       // 0, 1 and the largest declared; 2 referred to but never declared.
       {box(0), moved(largest, 0, 1), moved(1, 2, 1)},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session = Session::new_session();
    const TimePoint t = Clock::now();
    for (const Stmt& stmt : c.stmts)
      session.push_prog_stmt(t, stmt);
    EXPECT_EQ(session.next_var_ident(), VarIdent{largest});
    const VarIdent ident = session.allocate_var_ident();
    EXPECT_EQ(ident, VarIdent{c.allocated});
    // Pushing the identifier puts it in use, so the next allocation gives the one after it: 1
    // after 0, or 4 after 3.
    session.push_prog_stmt(t, box(ident.value));
    EXPECT_EQ(session.allocate_var_ident(), VarIdent{c.allocated + 1});
    EXPECT_EQ(session.next_var_ident(), VarIdent{largest});
  }
}

// The pipeline runs with the identifiers handed out there.
TEST(Session, StatementsAfterTheLargestIdentifierRun) {
  constexpr uint64_t largest = std::numeric_limits<uint64_t>::max();
  Session session = Session::new_session();
  const TimePoint t = Clock::now();
  session.push_prog_stmt(t, box(largest));
  const VarIdent ident = session.allocate_var_ident();
  // Var 0 takes the largest identifier as input. What counts is that its declaration stands
  // earlier in the program, not that its number is smaller, and the events below follow the same
  // order.
  session.push_prog_stmt(t, moved(ident.value, largest, 2));
  const std::vector<SessionEvent> events = run(session, t);
  EXPECT_THAT(texts(events), testing::ElementsAre(
                                 "UsedValueAdded(<var 18446744073709551615>, Mesh(12 faces))",
                                 "UnusedValueAdded(<var 0>, Mesh(12 faces))", "InterpretFinished"));
}

// --- Variable lists and declarations ---

TEST(Session, VariableListsFollowTheResultTypes) {
  Session session = Session::new_session();
  const TimePoint t = Clock::now();
  using Ident = std::optional<VarIdent>;
  const Ident none;
  EXPECT_TRUE(session.mesh_var_per_stmt().empty());
  EXPECT_TRUE(session.mesh_array_var_per_stmt().empty());

  session.push_prog_stmt(t, box(0));
  // "Disjoint Mesh" results in a mesh array, so var 1 belongs in the second list only.
  session.push_prog_stmt(t, make_stmt(1, disjoint_mesh_id, {var(0), flag(false)}));
  session.push_prog_stmt(t, plane(2));
  // An operation the table does not know, as a project file may name: no stop, no variable.
  session.push_prog_stmt(t, make_stmt(3, 3, {}));
  // Both lists have one entry per statement, so an index into them is a statement index. A
  // statement whose result has the other type, or whose operation is unknown, leaves an empty
  // entry instead of shifting those behind it.
  EXPECT_THAT(session.mesh_var_per_stmt(),
              testing::ElementsAre(Ident(VarIdent{0}), none, Ident(VarIdent{2}), none));
  EXPECT_THAT(session.mesh_array_var_per_stmt(),
              testing::ElementsAre(none, Ident(VarIdent{1}), none, none));

  // With a transform in its place, var 1 moves from the array list to the mesh list, so a
  // replacement has to update both.
  session.set_prog_stmt_at(t, 1, moved(1, 0, 1));
  session.pop_prog_stmt(t);
  EXPECT_THAT(session.mesh_var_per_stmt(),
              testing::ElementsAre(Ident(VarIdent{0}), Ident(VarIdent{1}), Ident(VarIdent{2})));
  EXPECT_THAT(session.mesh_array_var_per_stmt(), testing::ElementsAre(none, none, none));
}

TEST(Session, FindVarDeclGivesTheFirstDeclaration) {
  Session session = Session::new_session();
  const TimePoint t = Clock::now();
  EXPECT_FALSE(session.find_var_decl(VarIdent{0}).has_value());
  session.push_prog_stmt(t, box(0));
  session.push_prog_stmt(t, make_stmt(1, disjoint_mesh_id, {var(0), flag(false)}));
  session.push_prog_stmt(t, make_stmt(2, 3, {}));
  session.push_prog_stmt(t, plane(0));  // declares 0 a second time

  struct Case {
    uint64_t var_ident;
    // Empty means that no declaration is expected.
    std::optional<size_t> stmt_index;
    std::string_view name;
  };
  // Var 0 is declared at index 0 by a box and again at index 3 by a plane; index 0 and the name
  // "Box" show that the later declaration does not take over.
  const Case cases[] = {
      {0, 0, "Box"},
      {1, 1, "Disjoint Group"},
      {2, 2, ""},  // unknown operation: found, without a name
      {3, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.var_ident);
    const std::optional<VarDecl> found = session.find_var_decl(VarIdent{c.var_ident});
    ASSERT_EQ(found.has_value(), c.stmt_index.has_value());
    // The ASSERT above made sure that both sides are empty here, so the dereferences below see a
    // value on both.
    if (!found)
      continue;
    EXPECT_EQ(found->stmt_index, *c.stmt_index);
    EXPECT_EQ(found->return_value_name, c.name);
  }
}

// The declarations follow every kind of edit, duplicates included: after each edit, every
// identifier's declaration is the first statement declaring it.
TEST(Session, FindVarDeclFollowsEveryEdit) {
  Session session = Session::new_session();
  const TimePoint t = Clock::now();
  // The edits run in this order on one session. The declared identifiers go 0; 0 1; 0 1 0; 0 1; 0
  // 1 1; 0 2 1; 1 2 1; 1 2; 1; 1 3. Identifier 1 is first declared at index 1, then at 2 once the
  // first 1 has become 2, then at 0, so its entry has to move both ways.
  const std::function<void()> edits[] = {
      [&] { session.push_prog_stmt(t, box(0)); },
      [&] { session.push_prog_stmt(t, box(1)); },
      [&] { session.push_prog_stmt(t, box(0)); },       // 0 again
      [&] { session.pop_prog_stmt(t); },                // the duplicate goes
      [&] { session.push_prog_stmt(t, box(1)); },       // 1 again
      [&] { session.set_prog_stmt_at(t, 1, box(2)); },  // the first 1 becomes 2
      [&] { session.set_prog_stmt_at(t, 0, box(1)); },  // 0 becomes 1 ahead of the other 1
      [&] { session.pop_prog_stmt(t); },
      [&] { session.pop_prog_stmt(t); },
      [&] { session.push_prog_stmt(t, moved(3, 1, 1)); },
  };
  for (size_t e = 0; e < std::size(edits); ++e) {
    SCOPED_TRACE(e);
    edits[e]();
    // Includes 4, which no edit declares, and identifiers that an edit has just removed, so
    // entries left behind are noticed too.
    for (uint64_t ident = 0; ident < 5; ++ident) {
      SCOPED_TRACE(ident);
      std::optional<size_t> first;
      // Searches from the front and stops at the first match, which gives the expected answer
      // without relying on the session's own lookup.
      for (size_t i = 0; i < session.stmts().size() && !first; ++i) {
        if (session.stmts()[i].var_decl.ident == VarIdent{ident})
          first = i;
      }
      const std::optional<VarDecl> found = session.find_var_decl(VarIdent{ident});
      ASSERT_EQ(found.has_value(), first.has_value());
      if (found) {
        EXPECT_EQ(found->stmt_index, *first);
      }
    }
  }
}

// --- Stops ---

TEST(Session, EditsAndRunsAreRefusedWhileInterpreting) {
  Session session = Session::new_session();
  const TimePoint t = Clock::now();
  session.push_prog_stmt(t, box(0));
  session.interpret();
  // Holds however fast the server is, because the session stays in flight until a poll takes the
  // result, and no poll happens before the refused calls below.
  ASSERT_TRUE(session.is_interpreting());
  const char* message = "Can't submit a request while the interpreter is already interpreting";
  MV_EXPECT_STOP(session.push_prog_stmt(t, box(1)), message);
  MV_EXPECT_STOP(session.pop_prog_stmt(t), message);
  MV_EXPECT_STOP(session.set_prog_stmt_at(t, 0, box(0, 2)), message);
  MV_EXPECT_STOP(session.interpret(), message);
  // A refused edit must leave no trace. If the session's own program changed before the refusal,
  // it would no longer match the server's copy.
  EXPECT_THAT(session.stmts(), testing::ElementsAre(box(0)));
  EXPECT_FALSE(session.has_pending_edit());

  const std::vector<SessionEvent> events = poll_until_run_ends(session, t);
  EXPECT_THAT(texts(events), testing::ElementsAre("UnusedValueAdded(<var 0>, Mesh(12 faces))",
                                                  "InterpretFinished"));
  session.push_prog_stmt(t, box(1));  // accepted again
}

TEST(Session, SetAtBeyondTheProgramStops) {
  Session session = Session::new_session();
  const TimePoint t = Clock::now();
  // An index equal to the length is already out of bounds: setting replaces an existing statement
  // and does not append.
  MV_EXPECT_STOP(session.set_prog_stmt_at(t, 0, box(0)),
                 "index out of bounds: the len is 0 but the index is 0");
  session.push_prog_stmt(t, box(0));
  MV_EXPECT_STOP(session.set_prog_stmt_at(t, 1, box(1)),
                 "index out of bounds: the len is 1 but the index is 1");
  EXPECT_THAT(session.stmts(), testing::ElementsAre(box(0)));
}

// An operation of a test table: "Create Box"-like info with a chosen result type, and a call
// that can be made to stop.
class OddFunc final : public Func {
 public:
  OddFunc(Ty return_ty, bool stops) : return_ty_(return_ty), stops_(stops) {}
  const FuncInfo& info() const override { return info_; }
  bool pure() const override { return true; }
  std::span<const ParamInfo> param_info() const override { return {}; }
  Ty return_ty() const override { return return_ty_; }
  // When told to stop, the call ends the thread that runs it instead of returning a FuncError,
  // which would be an ordinary failed run.
  Result<Value, FuncError> call(std::span<const Value>, LogSink&) override {
    if (stops_)
      stop("Broken on purpose");
    // These tests never get here: the table with Float is refused when the statement is pushed,
    // and the one with Mesh stops first.
    return Value::make_float(1);
  }

 private:
  static constexpr FuncInfo info_{.name = "Odd", .description = "", .return_value_name = "Odd"};
  Ty return_ty_;
  bool stops_;
};

FuncTable odd_table(Ty return_ty, bool stops) {
  FuncTable funcs;
  // Identifier 1 is the function that make_stmt(0, 1, {}) calls; the empty argument list fits the
  // empty param_info.
  funcs.emplace(FuncIdent{1}, std::make_unique<OddFunc>(return_ty, stops));
  return funcs;
}

TEST(Session, AResultTypeOtherThanMeshOrGroupStops) {
  // The table owns its functions through unique_ptr and cannot be copied, so the session is given
  // a callable that builds one.
  Session session = Session::with_funcs([] { return odd_table(Ty::Float, false); });
  // The stop comes from the push itself, before any run: the declared result type decides which
  // variable list the statement goes into, and Float fits neither.
  MV_EXPECT_STOP(session.push_prog_stmt(Clock::now(), make_stmt(0, 1, {})),
                 "Unsupported variable type");
}

// A session whose server thread a stop ended, with the report of that end read.
Session session_with_ended_server() {
  Session session = Session::with_funcs([] { return odd_table(Ty::Mesh, true); });
  const TimePoint t = Clock::now();
  session.set_autorun_delay(100ms);
  session.push_prog_stmt(t, make_stmt(0, 1, {}));
  EXPECT_FALSE(session.has_server_ended());
  // Nothing calls interpret() here. The poll time of t + 1s is past the 100 ms delay, so the first
  // poll starts the run whose call then stops on the server thread.
  const std::vector<SessionEvent> events = poll_until_run_ends(session, t + 1s);
  EXPECT_THAT(texts(events),
              testing::ElementsAre("InterpretFailed(The interpreter stopped unexpectedly. "
                                   "Save the project and restart the program.)"));
  return session;
}

// The server thread ends by a stop while an interpretation is in flight: the session reports
// it once and stays in flight, so nothing more is sent to a server that cannot answer.
TEST(Session, ReportsAServerThreadThatEnded) {
  Session session = session_with_ended_server();
  EXPECT_TRUE(session.has_server_ended());
  EXPECT_TRUE(session.is_interpreting());
  // The report reaches the caller as an InterpretFailed event only; last_error stays empty.
  EXPECT_FALSE(session.last_error().has_value());

  Recorder recorder;
  // The end was already reported while the session was being set up, so a later poll must not
  // repeat it, nor start a run although autorun is still on.
  session.poll(Clock::now() + 2s, recorder.callback());
  EXPECT_TRUE(recorder.events.empty());
  // Shutting the session down joins the ended server, which the client reports as a stop.
  MV_EXPECT_STOP(session.shut_down(), "Interpreter thread panicked before joining");
}

// Replacing such a session (New, Open) drops it: that joins the server and logs, but never
// stops, so a fresh session can take over.
TEST(Session, DroppingASessionWhoseServerEndedOnlyLogs) {
  // Set up before the session is dropped, so the line written during the drop is caught.
  LogCapture log("morvex::interpreter_server");
  std::optional<Session> session(session_with_ended_server());
  // Destroys the session here and not at the end of the test, so its log line can be checked
  // before a new session starts.
  session.reset();
  EXPECT_THAT(log.lines(), testing::Contains("error Dropped an interpreter server that a stop "
                                             "had ended"));
  Session fresh = Session::new_session();
  fresh.push_prog_stmt(Clock::now(), box(0));
  EXPECT_THAT(texts(run(fresh)), testing::ElementsAre("UnusedValueAdded(<var 0>, Mesh(12 faces))",
                                                      "InterpretFinished"));
}

// --- Log lines ---

// Collects the lines of the session's logger.
class CaptureSink final : public spdlog::sinks::sink {
 public:
  // The payload is a view that spdlog guarantees only during this call, hence the copy into a
  // string. The lock is needed because lines may be logged from one thread while another reads
  // them.
  void log(const spdlog::details::log_msg& msg) override {
    std::lock_guard lock(mutex_);
    lines_.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush() override {}
  // Pattern and formatter have no effect here: the raw payload is stored, so the expected lines
  // contain no time or level prefix.
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

  // Returns a copy made under the lock, so the caller can go through it while more lines arrive.
  std::vector<std::pair<spdlog::level::level_enum, std::string>> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<spdlog::level::level_enum, std::string>> lines_;
};

// Attaches a capturing sink to the session's logger for one test and puts the logger back
// afterwards, since the logger outlives the test. The test body creates and destroys its session
// between SetUp and TearDown, so that session does not log while the list of sinks changes.
class SessionLogTest : public testing::Test {
 protected:
  void SetUp() override {
    spdlog::logger& log = logging::logger("morvex::session");
    previous_level_ = log.level();
    // Lets lines from debug level upwards through, whatever level was set before.
    log.set_level(spdlog::level::debug);
    log.sinks().push_back(capture);
  }
  void TearDown() override {
    spdlog::logger& log = logging::logger("morvex::session");
    auto& sinks = log.sinks();
    // Compares pointers, so just this fixture's sink goes and other sinks stay.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), capture), sinks.end());
    log.set_level(previous_level_);
  }

  // Shared with the logger, which keeps its own share in its list of sinks until TearDown removes
  // it.
  std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();

 private:
  spdlog::level::level_enum previous_level_ = spdlog::level::off;
};

TEST_F(SessionLogTest, LogsEveryAnswerAndEveryFailure) {
  using spdlog::level::err;
  using spdlog::level::info;
  Session session = Session::new_session();
  const TimePoint t = Clock::now();
  // A pop of the empty program sends nothing, so the first request is the run.
  session.pop_prog_stmt(t);
  // Popping from an empty program is allowed and does not count as an edit, so it would not
  // trigger an autorun either.
  EXPECT_FALSE(session.has_pending_edit());
  EXPECT_THAT(texts(run(session, t)), testing::ElementsAre("InterpretFinished"));
  session.push_prog_stmt(t, box(0));
  // Var 7 is declared nowhere, so the edit is accepted and only the run fails.
  session.push_prog_stmt(t, moved(1, 7, 1));
  EXPECT_THAT(
      texts(run(session, t)),
      testing::ElementsAre("InterpretFailed(Use of an undeclared variable <var 7> on input 2)"));

  using Line = std::pair<spdlog::level::level_enum, std::string>;
  // Request numbers count edits and runs together: the first run is 0, the two pushes are 1 and 2,
  // the second run is 3. A failed run is still logged as completed, followed by its error. The
  // list is exact, so one further line, even at debug level, would fail the test.
  EXPECT_THAT(capture->lines(),
              testing::ElementsAre(
                  Line(info, "Interpreter completed interpret request REQ(0)"),
                  Line(info, "Interpreter completed edit program request REQ(1)"),
                  Line(info, "Interpreter completed edit program request REQ(2)"),
                  Line(info, "Interpreter completed interpret request REQ(3)"),
                  Line(err,
                       "Interpreter failed with error: Use of an undeclared variable <var 7> on "
                       "input 2")));
}

}  // namespace
}  // namespace morvex::session
