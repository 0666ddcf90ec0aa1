/*
 * Drives an interpreter over small programs made of test operations and checks its errors, logs,
 * cache and reported values. A test edits the program, runs it wholly or up to a statement, and
 * reads the outcome together with one log per statement. Programs with undeclared or redefined
 * names are refused before any operation is called; wrong arguments and failing operations surface
 * while statements run in order. Whether a statement was computed or cached is read from its last
 * log line and, in some tests, from call counters shared with the operations. Many tests need a
 * first successful run, because it fills the cache that the next run is judged against.
 */
#include "interpreter/interpreter.h"

#include "support/regex_digit.h"
#include "support/stop.h"
#include "support/test_funcs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace morvex::interpreter {
namespace {

using test_funcs::all_types_id;
using test_funcs::chatty_id;
using test_funcs::fail_id;
using test_funcs::group_id;
using test_funcs::impure_mesh_id;
using test_funcs::lit_float;
using test_funcs::make_mesh_id;
using test_funcs::offset_id;
using test_funcs::optional_mesh_id;
using test_funcs::stmt;
using test_funcs::var;
using test_funcs::wrong_return_id;
using testing::MatchesRegex;

// A statement holding this literal does not equal even its own earlier copy, so it cannot be
// matched with a cached one.
constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();

// Every test gets a new interpreter and new counters, but the cases looped over inside one test
// share both. Cached values and counts from one case are therefore still there in the next.
class InterpreterTest : public testing::Test {
 protected:
  InterpreterTest()
      : counts(std::make_shared<test_funcs::CallCounts>()),
        interpreter(test_funcs::make_test_funcs(counts)) {}

  void push_all(const Prog& prog) {
    for (const Stmt& s : prog)
      interpreter.push_prog_stmt(s);
  }

  // The error text of a result that must have failed.
  static std::string error_text(const InterpretResult& result) {
    // A success is turned into text as well, so a case that wrongly passes shows its full result
    // in the comparison failure.
    if (result.outcome)
      return "no error: " + to_string(result);
    return to_string(result.outcome.error());
  }

  // The last line of statement i's log in `result`.
  static std::string last_line(const InterpretResult& result, size_t i) {
    // The placeholder matches neither prefix tested below. A statement that was not reached, or an
    // index beyond the logs, thus counts as neither cached nor computed, and a false answer from
    // one helper does not imply the other.
    if (i >= result.stmt_logs.size() || result.stmt_logs[i].empty())
      return "<no line>";
    return result.stmt_logs[i].back().message;
  }

  // This works because the timing line comes after whatever the operation itself wrote. A failed
  // statement ends in an "Errored after" line and so satisfies neither this helper nor the next.
  static bool from_cache(const InterpretResult& result, size_t i) {
    return last_line(result, i).starts_with(">>> Taken from cache (");
  }
  static bool computed(const InterpretResult& result, size_t i) {
    return last_line(result, i).starts_with(">>> Took ");
  }

  // The counters must stay declared before the interpreter: members are initialised in declaration
  // order, and the interpreter's initialiser passes this pointer to the operations. Sharing it
  // lets a test read the counts after the operations have moved into the interpreter.
  std::shared_ptr<test_funcs::CallCounts> counts;
  Interpreter interpreter;
};

// --- Empty program and versions ---

TEST_F(InterpreterTest, EmptyProgramGivesEmptyOutcomeAndChangesNothing) {
  const InterpretResult result = interpreter.interpret();
  ASSERT_TRUE(result.outcome) << to_string(result);
  EXPECT_FALSE(result.outcome->value.has_value());
  EXPECT_TRUE(result.outcome->used_values.empty());
  EXPECT_TRUE(result.outcome->unused_values.empty());
  EXPECT_TRUE(result.stmt_logs.empty());
  EXPECT_EQ(interpreter.prog_version(), 0u);
  EXPECT_EQ(interpreter.checked_prog_version(), 0u);
}

// The version counts edits, not differences: replacing a statement with an equal one still raises
// it, and set_prog adds one whatever the length of the program. Push, replace, set, push and pop
// give 5, and clearing makes 6.
TEST_F(InterpreterTest, EveryEditIncreasesTheVersion) {
  interpreter.push_prog_stmt(stmt(0, make_mesh_id, {lit_float(1)}));
  interpreter.set_prog_stmt_at(0, stmt(0, make_mesh_id, {lit_float(1)}));
  interpreter.set_prog({stmt(0, make_mesh_id, {lit_float(1)})});
  interpreter.push_prog_stmt(stmt(1, make_mesh_id, {lit_float(1)}));
  interpreter.pop_prog_stmt();
  EXPECT_EQ(interpreter.prog_version(), 5u);
  // Editing alone does not move the checked version. It catches up with the program version, from
  // 0 to 5, only through the successful run that follows.
  EXPECT_EQ(interpreter.checked_prog_version(), 0u);
  ASSERT_TRUE(interpreter.interpret().outcome);
  EXPECT_EQ(interpreter.checked_prog_version(), 5u);
  interpreter.clear_prog();
  EXPECT_EQ(interpreter.prog_version(), 6u);
  EXPECT_TRUE(interpreter.prog().empty());
  EXPECT_TRUE(interpreter.stmt_logs().empty());
}

// --- Static check ---

TEST_F(InterpreterTest, CheckErrorsInTheirOrder) {
  struct Case {
    const char* name;
    Prog prog;
    const char* text;
  };
  // Statements are examined in program order, and the first fault found is the one reported.
  // Within a statement a redefinition comes before an unknown operation, which comes before an
  // undeclared argument. A variable counts as declared only after its own statement, hence the
  // "own variable" case. Positions in the texts start at 1, so a fault in statement 0 reads "input
  // 1".
  const Case cases[] = {
      {"own variable",
       {stmt(0, offset_id, {var(0), lit_float(1)})},
       "Use of an undeclared variable <var 0> on input 1"},
      {"later variable",
       {stmt(0, offset_id, {var(1), lit_float(1)}), stmt(1, make_mesh_id, {lit_float(1)})},
       "Use of an undeclared variable <var 1> on input 1"},
      {"redefinition",
       {stmt(0, make_mesh_id, {lit_float(1)}), stmt(0, make_mesh_id, {lit_float(2)})},
       "Re-definition of already declared variable <var 0> on input 2"},
      {"unknown operation",
       {stmt(0, make_mesh_id, {lit_float(1)}), stmt(1, 999, {})},
       "Use of an undeclared function <func 999> on input 2"},
      {"redefinition before unknown operation",
       {stmt(0, make_mesh_id, {lit_float(1)}), stmt(0, 999, {})},
       "Re-definition of already declared variable <var 0> on input 2"},
      {"unknown operation before undeclared variable",
       {stmt(0, 999, {var(7)})},
       "Use of an undeclared function <func 999> on input 1"},
      {"first undeclared argument",
       {stmt(0, make_mesh_id, {lit_float(1)}), stmt(1, group_id, {var(0), var(5)}),
        stmt(2, group_id, {var(3), var(4)})},
       "Use of an undeclared variable <var 5> on input 2"},
      {"first failing statement",
       {stmt(0, 998, {}), stmt(0, make_mesh_id, {lit_float(1)}), stmt(0, 997, {})},
       "Use of an undeclared function <func 998> on input 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    interpreter.set_prog(c.prog);
    const InterpretResult result = interpreter.interpret();
    EXPECT_EQ(error_text(result), c.text);
    // The logs hold one empty list per statement and the call count stays 0 across all cases,
    // which shows that the check covers the program before any operation runs, even when the
    // faulty statement is the last one.
    EXPECT_EQ(result.stmt_logs, StmtLogs(c.prog.size()));
    EXPECT_EQ(counts->total(), 0);
  }
}

TEST_F(InterpreterTest, CheckErrorKeepsStateAndRepeats) {
  push_all({stmt(0, make_mesh_id, {lit_float(1)})});
  ASSERT_TRUE(interpreter.interpret().outcome);
  const StmtLogs logs_before = interpreter.stmt_logs();
  const uint64_t checked = interpreter.checked_prog_version();

  interpreter.push_prog_stmt(stmt(0, make_mesh_id, {lit_float(2)}));
  // The second run must report the same error. If the failed check had been recorded as done, the
  // unchanged version would let the faulty program through.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const InterpretResult result = interpreter.interpret();
    EXPECT_EQ(error_text(result), "Re-definition of already declared variable <var 0> on input 2");
    EXPECT_EQ(interpreter.checked_prog_version(), checked);
    // A refused program leaves the results of the last good run in place: the log of statement 0
    // and its single cached value both survive.
    EXPECT_EQ(interpreter.stmt_logs()[0], logs_before[0]);
    EXPECT_EQ(interpreter.value_cache().size(), 1u);
    ASSERT_TRUE(std::holds_alternative<CheckError>(result.outcome.error()));
    const CheckError& error = std::get<CheckError>(result.outcome.error());
    EXPECT_EQ(error.kind, CheckErrorKind::VarRedefinition);
    // The index in the error counts from 0, while the text for the same statement says input 2.
    EXPECT_EQ(error.stmt_index, 1u);
  }
}

// --- Call errors ---

TEST_F(InterpreterTest, CallErrorTexts) {
  const Expr nil = LitExpr::make_nil();
  const Expr uint_one = LitExpr::make_uint(1);
  struct Case {
    const char* name;
    Prog prog;
    const char* text;
  };
  // These programs declare their names correctly, so the faults appear only once the statement is
  // reached. Nil is accepted just for optional parameters, and being optional does not admit
  // another type. Arguments are judged from left to right: in the "first mismatching position"
  // case the third and fifth are both wrong, and the third is reported. Call counts are not
  // compared, since the cases share a cache and repeat the same opening statement.
  const Case cases[] = {
      {"too few arguments",
       {stmt(0, make_mesh_id, {lit_float(1)}), stmt(1, offset_id, {var(0)})},
       "Function <func 3> declared with 2 params, but provided with 1 args on input 2"},
      {"too many arguments",
       {stmt(0, make_mesh_id, {lit_float(1), lit_float(2)})},
       "Function <func 1> declared with 1 params, but provided with 2 args on input 1"},
      {"arguments to an operation without parameters",
       {stmt(0, fail_id, {nil})},
       "Function <func 4> declared with 0 params, but provided with 1 args on input 1"},
      {"wrong literal type",
       {stmt(0, make_mesh_id, {uint_one})},
       "Function <func 1> declared to take param (optional=false) type Float, but given Uint on "
       "input 1"},
      {"nil for a required parameter",
       {stmt(0, offset_id, {nil, lit_float(1)})},
       "Function <func 3> declared to take param (optional=false) type Mesh, but given Nil on "
       "input 1"},
      {"wrong type for an optional parameter",
       {stmt(0, optional_mesh_id, {lit_float(1)})},
       "Function <func 6> declared to take param (optional=true) type Mesh, but given Float on "
       "input 1"},
      {"mesh group for a mesh",
       {stmt(0, make_mesh_id, {lit_float(1)}), stmt(1, group_id, {var(0), var(0)}),
        stmt(2, offset_id, {var(1), lit_float(0)})},
       "Function <func 3> declared to take param (optional=false) type Mesh, but given MeshArray "
       "on input 3"},
      {"first mismatching position",
       {stmt(0, all_types_id,
             {LitExpr::make_boolean(true), LitExpr::make_int(1), LitExpr::make_int(2),
              LitExpr::make_float(1), LitExpr::make_float(2), LitExpr::make_float3({}),
              LitExpr::make_string("s")})},
       "Function <func 10> declared to take param (optional=false) type Uint, but given Int on "
       "input 1"},
      {"return type",
       {stmt(0, wrong_return_id, {})},
       "Function <func 5> declared to return type Mesh, but returned Float on input 1"},
      {"operation error",
       {stmt(0, fail_id, {})},
       "Function <func 4> errored with \"Nope\" on input 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    interpreter.set_prog(c.prog);
    const InterpretResult result = interpreter.interpret();
    EXPECT_EQ(error_text(result), c.text);
  }
}

// An operation that writes one line and then runs out of memory, as a huge mesh would.
class FuncOutOfMemory final : public Func {
 public:
  const FuncInfo& info() const override {
    // info() returns a reference, so the object has to outlive the call; static storage provides
    // that.
    static constexpr FuncInfo func_info{"out_of_memory", "Runs out of memory", "Result"};
    return func_info;
  }
  bool pure() const override { return true; }
  std::span<const ParamInfo> param_info() const override { return {}; }
  Ty return_ty() const override { return Ty::Mesh; }
  Result<Value, FuncError> call(std::span<const Value>, LogSink& log) override {
    log(LogMessage{"Building a large mesh", LogMessageLevel::Info});
    // The failure leaves as an exception and not as a returned FuncError, so the interpreter has
    // to catch it and turn it into an ordinary call error.
    throw std::bad_alloc();
  }
};

TEST(InterpreterOutOfMemory, FailsTheStatementAndTheNextRunWorks) {
  constexpr uint64_t out_of_memory_id = 100;
  FuncTable funcs = test_funcs::make_test_funcs();
  // emplace leaves an existing entry untouched, so this id must not already be taken by the test
  // operations. The table is completed before it is moved into the interpreter, which is why this
  // test does without the fixture.
  funcs.emplace(FuncIdent{out_of_memory_id}, std::make_unique<FuncOutOfMemory>());
  Interpreter interpreter(std::move(funcs));
  interpreter.push_prog_stmt(stmt(0, make_mesh_id, {lit_float(1)}));
  interpreter.push_prog_stmt(stmt(1, out_of_memory_id, {}));

  const InterpretResult failed = interpreter.interpret();
  ASSERT_FALSE(failed.outcome);
  EXPECT_EQ(to_string(failed.outcome.error()),
            "Function <func 100> errored with \"Out of memory\" on input 2");
  ASSERT_EQ(failed.stmt_logs.size(), 2u);
  // The line written before the exception is kept, followed by the error line and the timing line.
  ASSERT_EQ(failed.stmt_logs[1].size(), 3u);
  EXPECT_EQ(failed.stmt_logs[1][0], (LogMessage{"Building a large mesh", LogMessageLevel::Info}));
  EXPECT_EQ(failed.stmt_logs[1][1], (LogMessage{"Error: Out of memory", LogMessageLevel::Error}));
  // The duration differs from run to run, so only its shape is fixed: one or more digits, a point
  // and two decimals. MatchesRegex has to match the whole message, not a part of it.
  EXPECT_THAT(failed.stmt_logs[1][2].message,
              MatchesRegex(">>> Errored after " MV_RE_DIGIT "+\\." MV_RE_DIGIT MV_RE_DIGIT "ms"));

  interpreter.set_prog_stmt_at(1, stmt(1, offset_id, {var(0), lit_float(1)}));
  const InterpretResult fixed = interpreter.interpret();
  ASSERT_TRUE(fixed.outcome) << to_string(fixed);
  // Variable 0 is consumed by the new statement, which leaves variable 1 as the only unused value.
  EXPECT_EQ(fixed.outcome->unused_values.size(), 1u);
}

// Statement 1 builds a mesh from nil and statement 2 passes that mesh through the same optional
// parameter. The operation hands its input back, so the result must be the very object cached for
// variable 1.
TEST_F(InterpreterTest, AcceptsEveryLiteralTypeAndNilForOptional) {
  push_all({stmt(0, all_types_id,
                 {LitExpr::make_boolean(true), LitExpr::make_int(-1), LitExpr::make_uint(2),
                  LitExpr::make_float(1), LitExpr::make_float2({1, 2}),
                  LitExpr::make_float3({1, 2, 3}), LitExpr::make_string("s")}),
            stmt(1, optional_mesh_id, {LitExpr::make_nil()}), stmt(2, optional_mesh_id, {var(1)})});
  const InterpretResult result = interpreter.interpret();
  ASSERT_TRUE(result.outcome) << to_string(result);
  // A share of the input, not a copy.
  EXPECT_EQ(&result.outcome->value->get_mesh(),
            &interpreter.value_cache().at(VarIdent{1}).value.get_mesh());
}

TEST_F(InterpreterTest, FailingStatementLogsAndLaterStatementsStayEmpty) {
  push_all({stmt(0, make_mesh_id, {lit_float(1)}), stmt(1, fail_id, {}),
            stmt(2, make_mesh_id, {lit_float(2)})});
  const InterpretResult result = interpreter.interpret();
  ASSERT_FALSE(result.outcome);
  // std::get throws if the error is of the other kind, so this line also proves that the fault
  // arose in a call and not in the static check.
  const CallError& error = std::get<CallError>(result.outcome.error());
  EXPECT_EQ(error.stmt_index, 1u);
  EXPECT_EQ(error.call_expr, interpreter.prog()[1].var_decl.init_expr);
  // The log list keeps its full length after a failure; statement 2 was not reached and has an
  // empty entry.
  ASSERT_EQ(result.stmt_logs.size(), 3u);
  ASSERT_EQ(result.stmt_logs[1].size(), 2u);
  EXPECT_EQ(result.stmt_logs[1][0], (LogMessage{"Error: Nope", LogMessageLevel::Error}));
  EXPECT_THAT(result.stmt_logs[1][1].message,
              MatchesRegex(">>> Errored after " MV_RE_DIGIT "+\\." MV_RE_DIGIT MV_RE_DIGIT "ms"));
  EXPECT_EQ(result.stmt_logs[1][1].level, LogMessageLevel::Error);
  EXPECT_TRUE(result.stmt_logs[2].empty());
  EXPECT_EQ(interpreter.stmt_logs(), result.stmt_logs);
  EXPECT_EQ(interpreter.value_cache().size(), 1u);  // statement 0 only
  EXPECT_EQ(counts->of(make_mesh_id), 1);

  // After a fix the failing statement is computed; statement 0 comes from the cache.
  interpreter.set_prog_stmt_at(1, stmt(1, offset_id, {var(0), lit_float(1)}));
  const InterpretResult fixed = interpreter.interpret();
  ASSERT_TRUE(fixed.outcome) << to_string(fixed);
  EXPECT_TRUE(from_cache(fixed, 0));
  EXPECT_TRUE(computed(fixed, 1));
  EXPECT_TRUE(computed(fixed, 2));
  // One call for statement 0 in the failed run and one for statement 2 now. Had the failure
  // discarded the cache, statement 0 would have run again and the count would be 3.
  EXPECT_EQ(counts->of(make_mesh_id), 2);
}

// --- Logs ---

TEST_F(InterpreterTest, OperationLinesThenTimingLine) {
  push_all({stmt(0, chatty_id, {LitExpr::make_boolean(true)}),
            stmt(1, chatty_id, {LitExpr::make_boolean(false)}),
            stmt(2, all_types_id,
                 {LitExpr::make_boolean(true), LitExpr::make_int(-1), LitExpr::make_uint(2),
                  LitExpr::make_float(1), LitExpr::make_float2({1, 2}),
                  LitExpr::make_float3({1, 2, 3}), LitExpr::make_string("s")})});
  const InterpretResult result = interpreter.interpret();
  ASSERT_TRUE(result.outcome) << to_string(result);
  // With true the operation writes two lines and with false one; the timing line comes on top,
  // giving 3 and 2.
  ASSERT_EQ(result.stmt_logs[0].size(), 3u);
  EXPECT_EQ(result.stmt_logs[0][0], (LogMessage{"Fixed line", LogMessageLevel::Info}));
  EXPECT_EQ(result.stmt_logs[0][1], (LogMessage{"Built line 42", LogMessageLevel::Warning}));
  EXPECT_THAT(result.stmt_logs[0][2].message,
              MatchesRegex(">>> Took " MV_RE_DIGIT "+\\." MV_RE_DIGIT MV_RE_DIGIT "ms"));
  EXPECT_EQ(result.stmt_logs[0][2].level, LogMessageLevel::Info);
  EXPECT_EQ(result.stmt_logs[1].size(), 2u);
  // An operation that writes nothing leaves only the timing line.
  EXPECT_EQ(result.stmt_logs[2].size(), 1u);

  // A cached statement does not replay the lines of its operation. The three logs of different
  // length all shrink to the single cache line.
  const InterpretResult again = interpreter.interpret();
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(again.stmt_logs[i].size(), 1u);
    EXPECT_THAT(again.stmt_logs[i][0].message,
                MatchesRegex(">>> Taken from cache \\(" MV_RE_DIGIT "+\\." MV_RE_DIGIT MV_RE_DIGIT
                             "ms\\)"));
    EXPECT_EQ(again.stmt_logs[i][0].level, LogMessageLevel::Info);
  }
}

TEST_F(InterpreterTest, SetProgKeepsLeadingLogsAndSetStmtAtEmptiesOne) {
  push_all({stmt(0, make_mesh_id, {lit_float(1)}), stmt(1, make_mesh_id, {lit_float(2)}),
            stmt(2, make_mesh_id, {lit_float(3)})});
  ASSERT_TRUE(interpreter.interpret().outcome);
  const StmtLogs before = interpreter.stmt_logs();

  interpreter.set_prog_stmt_at(1, stmt(1, make_mesh_id, {lit_float(5)}));
  // Replacing a statement empties its own log only. The neighbours keep theirs until the next run
  // writes new ones.
  ASSERT_EQ(interpreter.stmt_logs().size(), 3u);
  EXPECT_EQ(interpreter.stmt_logs()[0], before[0]);
  EXPECT_TRUE(interpreter.stmt_logs()[1].empty());
  EXPECT_EQ(interpreter.stmt_logs()[2], before[2]);

  interpreter.set_prog(
      {stmt(0, make_mesh_id, {lit_float(1)}), stmt(1, make_mesh_id, {lit_float(2)})});
  ASSERT_EQ(interpreter.stmt_logs().size(), 2u);
  EXPECT_EQ(interpreter.stmt_logs()[0], before[0]);
  // This log was emptied by the replacement above. Going back to the original literal 2 does not
  // restore it, since no run has taken place since.
  EXPECT_TRUE(interpreter.stmt_logs()[1].empty());

  interpreter.set_prog(
      {stmt(0, make_mesh_id, {lit_float(1)}), stmt(1, make_mesh_id, {lit_float(2)}),
       stmt(2, make_mesh_id, {lit_float(3)}), stmt(3, make_mesh_id, {lit_float(4)})});
  ASSERT_EQ(interpreter.stmt_logs().size(), 4u);
  EXPECT_TRUE(interpreter.stmt_logs()[3].empty());
}

TEST_F(InterpreterTest, EditInvariantsStop) {
  // This has to come before the push, while the program is still empty.
  MV_EXPECT_STOP(interpreter.pop_prog_stmt(), "Program must not be empty when popping");
  interpreter.push_prog_stmt(stmt(0, make_mesh_id, {lit_float(1)}));
  // With one statement only index 0 is valid; an index equal to the length does not append.
  MV_EXPECT_STOP(interpreter.set_prog_stmt_at(1, stmt(1, make_mesh_id, {lit_float(1)})),
                 "index out of bounds: the len is 1 but the index is 1");
}

// --- Caching ---

TEST_F(InterpreterTest, UnchangedProgramComesFromTheCache) {
  push_all({stmt(0, make_mesh_id, {lit_float(1)}), stmt(1, offset_id, {var(0), lit_float(1)}),
            stmt(2, offset_id, {var(1), lit_float(1)})});
  const InterpretResult first = interpreter.interpret();
  ASSERT_TRUE(first.outcome) << to_string(first);
  const InterpretResult second = interpreter.interpret();
  ASSERT_TRUE(second.outcome) << to_string(second);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(computed(first, i));
    EXPECT_EQ(second.stmt_logs[i].size(), 1u);
    EXPECT_TRUE(from_cache(second, i));
  }
  // Three calls after two runs of three statements: the second run called nothing.
  EXPECT_EQ(counts->total(), 3);
  // The cached value itself is answered, not a copy.
  EXPECT_EQ(&second.outcome->value->get_mesh(), &first.outcome->value->get_mesh());
}

TEST_F(InterpreterTest, ChangedLiteralRecomputesItAndItsDependantsOnly) {
  push_all({stmt(0, make_mesh_id, {lit_float(1)}), stmt(1, make_mesh_id, {lit_float(2)}),
            stmt(2, offset_id, {var(1), lit_float(1)})});
  ASSERT_TRUE(interpreter.interpret().outcome);
  // Only statement 1 is edited. Statement 2 keeps its text but reads variable 1, so it has to be
  // computed again, while statement 0 is unrelated and stays cached.
  interpreter.set_prog_stmt_at(1, stmt(1, make_mesh_id, {lit_float(3)}));
  const InterpretResult result = interpreter.interpret();
  ASSERT_TRUE(result.outcome) << to_string(result);
  EXPECT_TRUE(from_cache(result, 0));
  EXPECT_TRUE(computed(result, 1));
  EXPECT_TRUE(computed(result, 2));
  // The literal of the source mesh shows up as x of vertex 1, and the offset by 1 leaves it alone.
  // A result of 3 proves that the new mesh was used; the old one would have given 2.
  EXPECT_EQ(result.outcome->value->get_mesh().vertices()[1].x, 3.0f);
}

TEST_F(InterpreterTest, ChangedOperationOrArgumentRecomputes) {
  struct Case {
    const char* name;
    Stmt edited;
  };
  const Case cases[] = {
      {"another operation", stmt(1, impure_mesh_id, {lit_float(2)})},
      {"var instead of literal", stmt(1, optional_mesh_id, {var(0)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts again from the same base program, and the run after it must succeed. It
    // caches an entry for variable 1 made from nil, so "computed" below means that this entry was
    // rejected, not that none existed.
    interpreter.set_prog({stmt(0, make_mesh_id, {lit_float(1)}),
                          stmt(1, optional_mesh_id, {LitExpr::make_nil()}),
                          stmt(2, offset_id, {var(1), lit_float(1)})});
    ASSERT_TRUE(interpreter.interpret().outcome);
    interpreter.set_prog_stmt_at(1, c.edited);
    const InterpretResult result = interpreter.interpret();
    ASSERT_TRUE(result.outcome) << to_string(result);
    EXPECT_TRUE(from_cache(result, 0));
    EXPECT_TRUE(computed(result, 1));
    EXPECT_TRUE(computed(result, 2));
  }
}

TEST_F(InterpreterTest, NegativeZeroKeepsTheCacheAndNaNAlwaysRecomputes) {
  push_all({stmt(0, make_mesh_id, {lit_float(0)}), stmt(1, make_mesh_id, {lit_float(nan_value)})});
  ASSERT_TRUE(interpreter.interpret().outcome);
  // 0 and -0.0 compare equal as literals, so this edit raises the version but does not invalidate
  // the cached mesh.
  interpreter.set_prog_stmt_at(0, stmt(0, make_mesh_id, {lit_float(-0.0f)}));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const InterpretResult result = interpreter.interpret();
    ASSERT_TRUE(result.outcome) << to_string(result);
    EXPECT_TRUE(from_cache(result, 0));
    EXPECT_TRUE(computed(result, 1));
  }
  // The first run computes both statements and the two later ones only statement 1: 2 + 1 + 1 = 4.
  EXPECT_EQ(counts->of(make_mesh_id), 4);  // statement 0 once, statement 1 at every run
}

TEST_F(InterpreterTest, ImpureOperationAndItsDependantsAlwaysRecompute) {
  push_all({stmt(0, impure_mesh_id, {lit_float(1)}), stmt(1, make_mesh_id, {lit_float(2)}),
            stmt(2, offset_id, {var(0), lit_float(1)}), stmt(3, offset_id, {var(2), lit_float(1)}),
            stmt(4, offset_id, {var(1), lit_float(1)})});
  // Recomputation spreads through the chain 0, 2, 3, while 1 and 4 do not depend on the impure
  // statement and are cached after the first run. In run 0 nothing is cached yet, hence the
  // comparison with run > 0.
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    const InterpretResult result = interpreter.interpret();
    ASSERT_TRUE(result.outcome) << to_string(result);
    EXPECT_TRUE(computed(result, 0));
    EXPECT_EQ(from_cache(result, 1), run > 0);
    EXPECT_TRUE(computed(result, 2));
    EXPECT_TRUE(computed(result, 3));
    EXPECT_EQ(from_cache(result, 4), run > 0);
  }
  EXPECT_EQ(counts->of(impure_mesh_id), 3);
}

TEST_F(InterpreterTest, ImpureStatementBeyondTheTargetIsDroppedToo) {
  push_all({stmt(0, make_mesh_id, {lit_float(1)}), stmt(1, impure_mesh_id, {lit_float(1)})});
  ASSERT_TRUE(interpreter.interpret().outcome);
  EXPECT_EQ(interpreter.value_cache().size(), 2u);
  // The run ends at statement 0, yet the entry of the impure statement 1 disappears as well. Only
  // the entry of statement 0 is left, so the size falls from 2 to 1.
  ASSERT_TRUE(interpreter.interpret_up_until(0).outcome);
  EXPECT_EQ(interpreter.value_cache().size(), 1u);
}

TEST_F(InterpreterTest, ReplacedStatementComesBackFromTheCache) {
  // An entry whose variable is no longer declared stays and is judged again when it returns.
  push_all({stmt(0, make_mesh_id, {lit_float(1)}), stmt(1, offset_id, {var(0), lit_float(1)})});
  ASSERT_TRUE(interpreter.interpret().outcome);
  interpreter.pop_prog_stmt();
  ASSERT_TRUE(interpreter.interpret().outcome);
  interpreter.push_prog_stmt(stmt(1, offset_id, {var(0), lit_float(1)}));
  const InterpretResult result = interpreter.interpret();
  ASSERT_TRUE(result.outcome) << to_string(result);
  EXPECT_TRUE(from_cache(result, 1));

  // Its input recomputed meanwhile: the returning entry is stale and computed anew.
  interpreter.pop_prog_stmt();
  interpreter.set_prog_stmt_at(0, stmt(0, make_mesh_id, {lit_float(2)}));
  // This run matters: it recomputes variable 0 while statement 1 is absent. When statement 1
  // returns, its input comes from the cache, so looking only at what was recomputed in the current
  // run would miss that the old entry was built from the mesh for literal 1.
  ASSERT_TRUE(interpreter.interpret().outcome);
  interpreter.push_prog_stmt(stmt(1, offset_id, {var(0), lit_float(1)}));
  const InterpretResult stale = interpreter.interpret();
  ASSERT_TRUE(stale.outcome) << to_string(stale);
  EXPECT_TRUE(from_cache(stale, 0));
  EXPECT_TRUE(computed(stale, 1));
}

// --- Target and used/unused ---

TEST_F(InterpreterTest, InterpretUpUntilClampsAndStops) {
  push_all({stmt(0, make_mesh_id, {lit_float(1)}), stmt(1, make_mesh_id, {lit_float(2)}),
            stmt(2, make_mesh_id, {lit_float(3)})});
  // The target is an index and is included, so 0 runs exactly one statement.
  const InterpretResult first = interpreter.interpret_up_until(0);
  ASSERT_TRUE(first.outcome) << to_string(first);
  EXPECT_TRUE(computed(first, 0));
  EXPECT_TRUE(first.stmt_logs[1].empty());
  EXPECT_TRUE(first.stmt_logs[2].empty());
  EXPECT_EQ(first.outcome->value->get_mesh().vertices()[1].x, 1.0f);
  EXPECT_EQ(counts->total(), 1);

  // A target beyond the end means the last statement. The largest value also covers wrap-around:
  // adding 1 to it gives 0 in uint64_t, which would run nothing if done before clamping.
  const InterpretResult all = interpreter.interpret_up_until(std::numeric_limits<uint64_t>::max());
  ASSERT_TRUE(all.outcome) << to_string(all);
  EXPECT_TRUE(from_cache(all, 0));
  EXPECT_TRUE(computed(all, 2));
  EXPECT_EQ(all.outcome->value->get_mesh().vertices()[1].x, 3.0f);
  // No statement reads another one, so all three values are unused, the final result included.
  EXPECT_EQ(all.outcome->unused_values.size(), 3u);
}

// Reduces the reported values to their variable numbers and keeps their order, so the comparisons
// below check the order too.
std::vector<uint64_t> idents(const std::vector<VarValue>& values) {
  std::vector<uint64_t> out;
  for (const auto& [ident, value] : values)
    out.push_back(ident.value);
  return out;
}

TEST_F(InterpreterTest, UsedAndUnusedValues) {
  // A; B takes A; C takes A; D independent, then E takes D and B.
  push_all({stmt(10, make_mesh_id, {lit_float(1)}), stmt(11, offset_id, {var(10), lit_float(1)}),
            stmt(12, offset_id, {var(10), lit_float(2)}), stmt(13, make_mesh_id, {lit_float(4)}),
            stmt(14, group_id, {var(13), var(11)})});
  const InterpretResult up_to_c = interpreter.interpret_up_until(2);
  ASSERT_TRUE(up_to_c.outcome) << to_string(up_to_c);
  // Variable 10 is read by two statements but listed once. Statements after the target appear in
  // neither list.
  EXPECT_EQ(idents(up_to_c.outcome->used_values), std::vector<uint64_t>({10}));
  EXPECT_EQ(idents(up_to_c.outcome->unused_values), std::vector<uint64_t>({11, 12}));

  const InterpretResult all = interpreter.interpret();
  ASSERT_TRUE(all.outcome) << to_string(all);
  // The order is that of declaration, not of use: the last statement names 13 before 11, yet 11
  // comes first. Its own value 14 counts as unused because nothing reads it.
  EXPECT_EQ(idents(all.outcome->used_values), std::vector<uint64_t>({10, 11, 13}));
  EXPECT_EQ(idents(all.outcome->unused_values), std::vector<uint64_t>({12, 14}));
  EXPECT_EQ(all.outcome->value->ty(), Ty::MeshArray);
  // Values are shares of the cache.
  EXPECT_EQ(&all.outcome->used_values[0].second.get_mesh(),
            &interpreter.value_cache().at(VarIdent{10}).value.get_mesh());

  // The cache still holds values from the full run, but the lists follow the target. The readers
  // of variable 10 now lie beyond it, so the same value moves from used to unused.
  const InterpretResult only_a = interpreter.interpret_up_until(0);
  ASSERT_TRUE(only_a.outcome) << to_string(only_a);
  EXPECT_TRUE(only_a.outcome->used_values.empty());
  EXPECT_EQ(idents(only_a.outcome->unused_values), std::vector<uint64_t>({10}));
}

}  // namespace
}  // namespace morvex::interpreter
