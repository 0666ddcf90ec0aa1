/*
 * Checks the events a session hands out after an interpretation, and that its used and unused
 * value maps, last error and per-statement consoles agree with them. The tests edit a program,
 * call run(), which starts an interpretation and polls until its end arrives, and then compare the
 * events as text. Runs in one session build on each other: events describe the difference from
 * what was shown before, so the order of edits and runs matters. Different boxes print the same
 * "Mesh(12 faces)", so mesh_of and value_of also compare mesh addresses where it matters which
 * mesh an event carries.
 */
#include "session/session.h"

#include "session/session_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvex::session {
namespace {

using namespace testing_support;
using interpreter::LitExpr;
using interpreter::Value;
using interpreter::VarIdent;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

// Compares identity, not content: two equal meshes in separate storage give different pointers.
// The pointer does not extend the mesh's life.
const mesh::Mesh* mesh_of(const Value& value) {
  return value.get_shared_mesh().get();
}

// The value an event carries.
const Value& value_of(const SessionEvent& event) {
  // The lambda names its return type because std::visit needs the same type from every
  // alternative. The reference points into the event, so the event has to outlive it.
  return std::visit(
      [](const auto& e) -> const Value& {
        // The choice is made at compile time for each alternative. One without a `value` member
        // compiles only the throw, so asking for its value ends the test with an exception.
        if constexpr (requires { e.value; })
          return e.value;
        else
          throw std::logic_error("event without a value");
      },
      event);
}

// --- Order of the events of one run ---

TEST(SessionEvents, OneRunGivesUsedThenUnusedThenRemovalsThenFinished) {
  Session session = Session::new_session();
  // One time point serves all edits and polls. A new session has no autorun delay, so nothing but
  // run() starts an interpretation here.
  const TimePoint t = Clock::now();
  // 0 box <- 2 moved;  1 plane <- 3 moved
  session.push_prog_stmt(t, box(0));
  session.push_prog_stmt(t, plane(1));
  session.push_prog_stmt(t, moved(2, 0, 1));
  session.push_prog_stmt(t, moved(3, 1, 1));
  const std::vector<SessionEvent> first = run(session, t);
  ASSERT_THAT(texts(first),
              ElementsAre("UsedValueAdded(<var 0>, Mesh(12 faces))",
                          "UsedValueAdded(<var 1>, Mesh(2 faces))",
                          "UnusedValueAdded(<var 2>, Mesh(12 faces))",
                          "UnusedValueAdded(<var 3>, Mesh(2 faces))", "InterpretFinished"));
  // The list `first` lives to the end of the test and holds on to these meshes, so no later mesh
  // can take over one of the saved addresses and confuse the comparisons below.
  const mesh::Mesh* shown_1 = mesh_of(value_of(first[1]));
  const mesh::Mesh* shown_2 = mesh_of(value_of(first[2]));
  const mesh::Mesh* shown_3 = mesh_of(value_of(first[3]));
  // The events carry the very meshes the session keeps.
  EXPECT_EQ(mesh_of(session.used_values().at(VarIdent{1})), shown_1);
  EXPECT_EQ(mesh_of(session.unused_values().at(VarIdent{2})), shown_2);

  // 0 box <- 2 moved further <- 4 moved;  1 plane alone;  3 gone.
  session.pop_prog_stmt(t);
  // The pop took statement 3 off the end, so index 2 still holds var 2. Its dz goes from 1 to 5,
  // and the push after it makes it an input: var 2 changes its content and its role in the same
  // run.
  session.set_prog_stmt_at(t, 2, moved(2, 0, 5));
  session.push_prog_stmt(t, moved(4, 2, 1));
  const std::vector<SessionEvent> second = run(session, t);
  ASSERT_THAT(
      texts(second),
      ElementsAre(
          // used, in outcome order: 0 unchanged gives nothing; 2 changed and moved
          "UnusedValueRemoved(<var 2>, Mesh(12 faces))", "UsedValueAdded(<var 2>, Mesh(12 faces))",
          // unused, in outcome order: 1 moved from the used values, 4 new
          "UsedValueRemoved(<var 1>, Mesh(2 faces))", "UnusedValueAdded(<var 1>, Mesh(2 faces))",
          "UnusedValueAdded(<var 4>, Mesh(12 faces))",
          // then the unused value that vanished
          "UnusedValueRemoved(<var 3>, Mesh(2 faces))", "InterpretFinished"));
  // Removals carry the shown value, additions the new one.
  EXPECT_EQ(mesh_of(value_of(second[0])), shown_2);
  EXPECT_NE(mesh_of(value_of(second[1])), shown_2);
  // ne compares content. A new address alone would also come from an equal mesh computed again, so
  // this shows that the move by 5 instead of 1 reached the event.
  EXPECT_TRUE(value_of(second[0]).ne(value_of(second[1])));
  // Var 1 changes only its role, since its consumer is gone; the plane itself was not edited, so
  // the removal carries the mesh from the first run.
  EXPECT_EQ(mesh_of(value_of(second[2])), shown_1);
  EXPECT_EQ(mesh_of(value_of(second[5])), shown_3);

  // 0 box and 1 plane alone: 0 moves to the unused values, 2 (used) and 4 (unused) vanish.
  session.pop_prog_stmt(t);
  // The first pop removes statement 4 and the second statement 2, which leaves statements 0 and 1.
  session.pop_prog_stmt(t);
  const std::vector<SessionEvent> third = run(session, t);
  // Var 1 was already shown as unused and has not changed, so it has no event here, yet it is one
  // of the two unused values counted below.
  EXPECT_THAT(texts(third),
              ElementsAre("UsedValueRemoved(<var 0>, Mesh(12 faces))",
                          "UnusedValueAdded(<var 0>, Mesh(12 faces))",
                          "UsedValueRemoved(<var 2>, Mesh(12 faces))",
                          "UnusedValueRemoved(<var 4>, Mesh(12 faces))", "InterpretFinished"));
  EXPECT_TRUE(session.used_values().empty());
  EXPECT_EQ(session.unused_values().size(), 2u);
}

// An event depends on a value's content, not on whether it was computed again. When the new value
// equals the shown one, the session also keeps the old share, so the addresses stay the same.
TEST(SessionEvents, ValuesWithEqualContentGiveNoEvents) {
  Session session = Session::new_session();
  const TimePoint t = Clock::now();
  session.push_prog_stmt(t, box(0));
  session.push_prog_stmt(t, moved(1, 0, 1));
  // Three events: var 0 as used, var 1 as unused, and the end of the run.
  ASSERT_EQ(run(session, t).size(), 3u);
  const mesh::Mesh* shown_0 = mesh_of(session.used_values().at(VarIdent{0}));
  const mesh::Mesh* shown_1 = mesh_of(session.unused_values().at(VarIdent{1}));

  // Unchanged program: everything from the cache.
  EXPECT_THAT(texts(run(session, t)), ElementsAre("InterpretFinished"));
  // An analysis flag recomputes both statements into equal meshes.
  session.set_prog_stmt_at(t, 0, box(0, 1, {0, 0, 0}, true));
  // Both meshes are new objects here, so a comparison by address would have given a removal and an
  // addition for each.
  EXPECT_THAT(texts(run(session, t)), ElementsAre("InterpretFinished"));
  // The shown values stay the shares the events handed out.
  EXPECT_EQ(mesh_of(session.used_values().at(VarIdent{0})), shown_0);
  EXPECT_EQ(mesh_of(session.unused_values().at(VarIdent{1})), shown_1);
}

// "Weld" and "Disjoint Mesh" run at every interpretation, and so does everything after them.
TEST(SessionEvents, OperationsRunAgainIntoEqualValuesGiveNoEvents) {
  Session session = Session::new_session();
  const TimePoint t = Clock::now();
  session.push_prog_stmt(t, box(0));
  // Boxes of edge 1 centred at x = 0 and x = 3 cover -0.5 to 0.5 and 2.5 to 3.5. They do not
  // touch, so the join has 24 faces and "Disjoint Mesh" finds 2 meshes.
  session.push_prog_stmt(t, box(1, 1, {3, 0, 0}));
  session.push_prog_stmt(t,
                         make_stmt(2, join_meshes_id, {var(0), var(1), flag(false), flag(false)}));
  session.push_prog_stmt(
      t, make_stmt(3, weld_id, {var(2), LitExpr::make_float(0.001f), flag(false), flag(false)}));
  session.push_prog_stmt(t, make_stmt(4, disjoint_mesh_id, {var(3), flag(false)}));
  // Statements 4 and 5 both take var 3, so var 3 counts as used while the two results at the ends
  // of the branches stay unused.
  session.push_prog_stmt(t, make_stmt(5, revert_faces_id, {var(3), flag(false), flag(false)}));
  EXPECT_THAT(texts(run(session, t)),
              ElementsAre("UsedValueAdded(<var 0>, Mesh(12 faces))",
                          "UsedValueAdded(<var 1>, Mesh(12 faces))",
                          "UsedValueAdded(<var 2>, Mesh(24 faces))",
                          "UsedValueAdded(<var 3>, Mesh(24 faces))",
                          "UnusedValueAdded(<var 4>, MeshArray(2 meshes))",
                          "UnusedValueAdded(<var 5>, Mesh(24 faces))", "InterpretFinished"));
  // Without the comparison by content, the weld and what follows it would be removed and added
  // again at every run, even with no edit.
  EXPECT_THAT(texts(run(session, t)), ElementsAre("InterpretFinished"));
  // The weld's input changes: everything after it changes too.
  session.set_prog_stmt_at(t, 1, box(1, 1, {4, 0, 0}));
  // Moving the second box from x = 3 to x = 4 keeps all face counts, so each pair of texts looks
  // alike although the content differs. Var 0 does not depend on that box and has no event.
  EXPECT_THAT(
      texts(run(session, t)),
      ElementsAre(
          "UsedValueRemoved(<var 1>, Mesh(12 faces))", "UsedValueAdded(<var 1>, Mesh(12 faces))",
          "UsedValueRemoved(<var 2>, Mesh(24 faces))", "UsedValueAdded(<var 2>, Mesh(24 faces))",
          "UsedValueRemoved(<var 3>, Mesh(24 faces))", "UsedValueAdded(<var 3>, Mesh(24 faces))",
          "UnusedValueRemoved(<var 4>, MeshArray(2 meshes))",
          "UnusedValueAdded(<var 4>, MeshArray(2 meshes))",
          "UnusedValueRemoved(<var 5>, Mesh(24 faces))",
          "UnusedValueAdded(<var 5>, Mesh(24 faces))", "InterpretFinished"));
}

// A changed value that keeps its role gives two events for the same identifier in the same map,
// the removal before the addition.
TEST(SessionEvents, AChangedValueIsRemovedThenAdded) {
  Session session = Session::new_session();
  const TimePoint t = Clock::now();
  session.push_prog_stmt(t, box(0));
  ASSERT_EQ(run(session, t).size(), 2u);
  // This value shares the mesh with the session and keeps it alive after the session has replaced
  // it, so its address and vertices can still be compared below.
  const Value old = session.unused_values().at(VarIdent{0});

  session.set_prog_stmt_at(t, 0, box(0, 2));
  const std::vector<SessionEvent> events = run(session, t);
  ASSERT_THAT(texts(events),
              ElementsAre("UnusedValueRemoved(<var 0>, Mesh(12 faces))",
                          "UnusedValueAdded(<var 0>, Mesh(12 faces))", "InterpretFinished"));
  EXPECT_EQ(mesh_of(value_of(events[0])), mesh_of(old));
  // The box is centred at the origin, so edge 2 instead of 1 doubles each vertex coordinate: an x
  // of 0.5 becomes 1. Such numbers are exact as floats, so EXPECT_EQ needs no tolerance.
  EXPECT_EQ(value_of(events[1]).get_mesh().vertices()[0].x, 2 * old.get_mesh().vertices()[0].x);
  EXPECT_EQ(mesh_of(session.unused_values().at(VarIdent{0})), mesh_of(value_of(events[1])));
}

// Appending a statement that takes the only visible mesh, then removing it again.
TEST(SessionEvents, PushingAndPoppingAConsumer) {
  Session session = Session::new_session();
  const TimePoint t = Clock::now();
  session.push_prog_stmt(t, box(0));
  ASSERT_EQ(run(session, t).size(), 2u);

  session.push_prog_stmt(t, moved(1, 0, 1));
  // The box is the same mesh as before, but it moves from the unused to the used values. A change
  // of role alone is enough for a removal and an addition.
  EXPECT_THAT(texts(run(session, t)),
              ElementsAre("UnusedValueRemoved(<var 0>, Mesh(12 faces))",
                          "UsedValueAdded(<var 0>, Mesh(12 faces))",
                          "UnusedValueAdded(<var 1>, Mesh(12 faces))", "InterpretFinished"));

  // The way back: var 0 loses its only consumer and becomes unused again. Var 1 has vanished from
  // the program, so its removal comes after the events of the values that remain.
  session.pop_prog_stmt(t);
  EXPECT_THAT(texts(run(session, t)),
              ElementsAre("UsedValueRemoved(<var 0>, Mesh(12 faces))",
                          "UnusedValueAdded(<var 0>, Mesh(12 faces))",
                          "UnusedValueRemoved(<var 1>, Mesh(12 faces))", "InterpretFinished"));
}

TEST(SessionEvents, AnEmptyProgramRemovesEveryShownValue) {
  Session session = Session::new_session();
  const TimePoint t = Clock::now();
  // A run with nothing to compute and nothing shown still reports its end, so a caller waiting for
  // InterpretFinished is not left hanging.
  EXPECT_THAT(texts(run(session, t)), ElementsAre("InterpretFinished"));

  session.push_prog_stmt(t, box(0));
  session.push_prog_stmt(t, moved(1, 0, 1));
  session.push_prog_stmt(t, plane(2));
  ASSERT_EQ(run(session, t).size(), 4u);
  for (int i = 0; i < 3; ++i)
    session.pop_prog_stmt(t);
  const std::vector<std::string> events = texts(run(session, t));
  // An ASSERT, because the iterators up to begin() + 3 and the index 3 below need all four events
  // to exist.
  ASSERT_EQ(events.size(), 4u);
  // Used removals first, then the unused ones in the map's order.
  EXPECT_EQ(events[0], "UsedValueRemoved(<var 0>, Mesh(12 faces))");
  EXPECT_THAT(std::vector<std::string>(events.begin() + 1, events.begin() + 3),
              UnorderedElementsAre("UnusedValueRemoved(<var 1>, Mesh(12 faces))",
                                   "UnusedValueRemoved(<var 2>, Mesh(2 faces))"));
  EXPECT_EQ(events[3], "InterpretFinished");
  EXPECT_TRUE(session.used_values().empty());
  EXPECT_TRUE(session.unused_values().empty());
}

// --- Failures ---

TEST(SessionEvents, AFailedRunKeepsTheShownValuesUntilTheNextSuccess) {
  struct Case {
    const char* name;
    // Pushed behind box(0), so it is the second statement of the program.
    Stmt failing;
    const char* message;
  };
  // Both messages say "input 2" for a statement at index 1: the number is the statement's place
  // counted from one. The first statement refers to var 9, which is declared nowhere; the second
  // passes Nil where a Mesh is required.
  const Case cases[] = {
      {"check error", moved(1, 9, 1), "Use of an undeclared variable <var 9> on input 2"},
      {"call error",
       make_stmt(1, transform_id,
                 {LitExpr::make_nil(), f3(0, 0, 0), f3(0, 0, 0), f3(1, 1, 1), flag(true),
                  flag(false), flag(false)}),
       "Function <func 4000> declared to take param (optional=false) type Mesh, but given Nil "
       "on input 2"},
  };
  // Each case gets its own session, so no error or shown value carries over from the case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session = Session::new_session();
    const TimePoint t = Clock::now();
    session.push_prog_stmt(t, box(0));
    ASSERT_EQ(run(session, t).size(), 2u);
    const mesh::Mesh* shown = mesh_of(session.unused_values().at(VarIdent{0}));

    session.push_prog_stmt(t, c.failing);
    // The failure is the only event. No removal or addition comes with it, so a listener goes on
    // showing the values of the last successful run.
    EXPECT_THAT(texts(run(session, t)),
                ElementsAre(std::string("InterpretFailed(") + c.message + ")"));
    ASSERT_TRUE(session.last_error().has_value());
    EXPECT_EQ(interpreter::to_string(*session.last_error()), c.message);
    EXPECT_TRUE(session.used_values().empty());
    ASSERT_EQ(session.unused_values().size(), 1u);
    EXPECT_EQ(mesh_of(session.unused_values().at(VarIdent{0})), shown);

    // Running again without an edit fails again and keeps the error.
    EXPECT_THAT(texts(run(session, t)),
                ElementsAre(std::string("InterpretFailed(") + c.message + ")"));
    EXPECT_TRUE(session.last_error().has_value());

    // The next edit clears the error; the run after it shows the unchanged box again
    // without an event.
    session.pop_prog_stmt(t);
    // The pop alone clears the error, before any new run has confirmed that the program works
    // again.
    EXPECT_FALSE(session.last_error().has_value());
    EXPECT_THAT(texts(run(session, t)), ElementsAre("InterpretFinished"));
    EXPECT_FALSE(session.last_error().has_value());
  }
}

// --- Consoles ---

bool starts_with(const LogMessage& line, std::string_view prefix) {
  // Only the start is compared, since the rest of a timing line varies from run to run.
  return line.message.starts_with(prefix);
}

TEST(SessionEvents, ConsolesKeepTheLinesOfEveryRunUntilTheOperationIsReplaced) {
  Session session = Session::new_session();
  const TimePoint t = Clock::now();
  session.push_prog_stmt(t, box(0));
  session.push_prog_stmt(t, moved(1, 0, 1));
  // Each statement has its console as soon as it is pushed, even before the first run.
  EXPECT_THAT(session.stmt_logs(), ElementsAre(testing::IsEmpty(), testing::IsEmpty()));
  run(session, t);
  run(session, t);
  const auto& logs = session.stmt_logs();
  ASSERT_EQ(logs.size(), 2u);
  // With the analysis flags off, each run adds one line per statement: the first run computed the
  // box, the second took it from the cache.
  ASSERT_EQ(logs[0].size(), 2u);
  EXPECT_TRUE(starts_with(logs[0][0], ">>> Took "));
  EXPECT_TRUE(starts_with(logs[0][1], ">>> Taken from cache ("));
  EXPECT_EQ(logs[1].size(), 2u);

  // Same operation, other parameters: the console stays and grows.
  session.set_prog_stmt_at(t, 0, box(0, 2));
  EXPECT_EQ(session.stmt_logs()[0].size(), 2u);
  run(session, t);
  ASSERT_EQ(session.stmt_logs()[0].size(), 3u);
  EXPECT_TRUE(starts_with(session.stmt_logs()[0][2], ">>> Took "));
  // The transform was not edited, but its input changed, so it ran again and got a line too.
  EXPECT_EQ(session.stmt_logs()[1].size(), 3u);

  // Another operation: the console starts over.
  session.set_prog_stmt_at(t, 0, plane(0));
  EXPECT_TRUE(session.stmt_logs()[0].empty());
  // Replacing statement 0 clears only its own console; the three lines of statement 1 stay.
  EXPECT_EQ(session.stmt_logs()[1].size(), 3u);
  run(session, t);
  EXPECT_EQ(session.stmt_logs()[0].size(), 1u);
  EXPECT_EQ(session.stmt_logs()[1].size(), 4u);

  // A popped and pushed statement starts with an empty console.
  session.pop_prog_stmt(t);
  session.push_prog_stmt(t, moved(1, 0, 1));
  EXPECT_TRUE(session.stmt_logs()[1].empty());
  run(session, t);
  EXPECT_EQ(session.stmt_logs()[1].size(), 1u);
}

TEST(SessionEvents, AFailingStatementsConsoleEndsWithItsError) {
  Session session = Session::new_session();
  const TimePoint t = Clock::now();
  // The bounding box analysis is switched on, so this console gets lines before the timing line.
  // Their number is not fixed here, hence the check for at least two.
  session.push_prog_stmt(t, box(0, 1, {0, 0, 0}, true));
  session.push_prog_stmt(t, make_stmt(1, transform_id,
                                      {LitExpr::make_nil(), f3(0, 0, 0), f3(0, 0, 0), f3(1, 1, 1),
                                       flag(true), flag(false), flag(false)}));
  run(session, t);
  const auto& logs = session.stmt_logs();
  ASSERT_EQ(logs.size(), 2u);
  // The box's analysis lines, then its timing line.
  ASSERT_GE(logs[0].size(), 2u);
  EXPECT_TRUE(starts_with(logs[0].back(), ">>> Took "));
  // The failing statement has just the error line and no ">>> Took " line.
  ASSERT_EQ(logs[1].size(), 1u);
  EXPECT_TRUE(starts_with(logs[1][0], ">>> Errored after "));
  EXPECT_EQ(logs[1][0].level, LogMessageLevel::Error);
}

}  // namespace
}  // namespace morvex::session
