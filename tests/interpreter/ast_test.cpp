/*
 * Exercises the interpreter's syntax tree on its own, with no program being run: the printed form
 * of nodes, list equality, the two edit helpers and the accessors that stop on a wrong variant.
 * Nodes are built directly through factories and aggregates, then compared with a fixed text or
 * with another node. Equality gets the closest look, since float rules decide it for zero and NaN,
 * and the caching tests in interpreter_test.cpp show the same behaviour from outside. The tests
 * share no mutable state, so they can run in any order.
 */
#include "interpreter/ast.h"

#include "support/stop.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace morvex::interpreter {
namespace {

// Wraps one call in the declaration of variable `var`, the single statement form used here. The
// argument list is taken by value and moved on, so a list built at the call site is not copied a
// second time.
Stmt make_stmt(uint64_t var, uint64_t func, std::vector<Expr> args) {
  return Stmt{VarDeclStmt{VarIdent{var}, CallExpr{FuncIdent{func}, std::move(args)}}};
}

// NaN compares unequal to itself, which is the property the equality tests below depend on.
constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();

TEST(AstDisplay, LiteralsAndIdentifiers) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // The texts are made while the table is built; the loop only compares them. Several cases show
  // that printing loses information: -0.0f prints as 0, and quotes and line breaks inside a string
  // come out raw. The text therefore cannot stand in for an equality test. Floats carry no
  // exponent, so 1e20f is written out with its twenty zeros.
  const Case cases[] = {
      {to_string(FuncIdent{12004}), "<func 12004>"},
      {to_string(VarIdent{7}), "<var 7>"},
      {to_string(LitExpr::make_nil()), "<nil>"},
      {to_string(LitExpr::make_boolean(true)), "<boolean true>"},
      {to_string(LitExpr::make_boolean(false)), "<boolean false>"},
      {to_string(LitExpr::make_int(-42)), "<int -42>"},
      {to_string(LitExpr::make_uint(4294967295u)), "<uint 4294967295>"},
      {to_string(LitExpr::make_float(-0.0f)), "<float 0>"},
      {to_string(LitExpr::make_float(0.1f)), "<float 0.1>"},
      {to_string(LitExpr::make_float2({1e20f, -1.5f})), "<float2 [100000000000000000000, -1.5]>"},
      {to_string(LitExpr::make_float3({0, 0.5f, -2})), "<float3 [0, 0.5, -2]>"},
      {to_string(LitExpr::make_string("a \"b\"\nc")), "<string a \"b\"\nc>"},
      {to_string(Expr(VarExpr{VarIdent{0}})), "(var <var 0>)"},
      {to_string(CallExpr{FuncIdent{0}, {}}), "(call <func 0>)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.text, c.expected);
  }
}

TEST(AstDisplay, StatementAndProgram) {
  const Stmt revert = make_stmt(
      1, 12004, {VarExpr{VarIdent{0}}, LitExpr::make_boolean(true), LitExpr::make_boolean(false)});
  EXPECT_EQ(to_string(revert),
            "(var-decl <var 1> (call <func 12004> (var <var 0>) <boolean true> <boolean false>))");

  // An empty program stays on one line. Otherwise each statement starts on its own line, indented
  // by four spaces, and the closing parenthesis follows the last statement directly.
  EXPECT_EQ(to_string(Prog{}), "(prog)");
  const Prog prog = {make_stmt(0, 1, {LitExpr::make_nil()}), revert};
  EXPECT_EQ(to_string(prog),
            "(prog\n    (var-decl <var 0> (call <func 1> <nil>))\n    (var-decl <var 1> (call "
            "<func 12004> (var <var 0>) <boolean true> <boolean false>)))");
}

TEST(AstEquality, ArgumentLists) {
  const std::vector<Expr> args = {LitExpr::make_float(0), VarExpr{VarIdent{3}},
                                  LitExpr::make_string("abc")};
  // Comparing a list with itself succeeds here only because it holds no NaN; the copy test further
  // down shows the opposite outcome.
  EXPECT_TRUE(Expr::eq(args, args));

  struct Case {
    const char* name;
    std::vector<Expr> a;
    std::vector<Expr> b;
    bool equal;
  };
  // Values compare as floats, not as bits: 0 equals -0.0, while a single NaN component makes a
  // whole vector unequal. The kind counts as well as the number, so int 1 differs from uint 1, and
  // variable 0 differs from the literal 0.
  const Case cases[] = {
      {"zero equals negative zero", {LitExpr::make_float(0)}, {LitExpr::make_float(-0.0f)}, true},
      {"NaN never equals itself",
       {LitExpr::make_float(nan_value)},
       {LitExpr::make_float(nan_value)},
       false},
      {"NaN in a vector component",
       {LitExpr::make_float3({0, nan_value, 0})},
       {LitExpr::make_float3({0, nan_value, 0})},
       false},
      {"negative zero in Float2",
       {LitExpr::make_float2({-0.0f, 1})},
       {LitExpr::make_float2({0, 1})},
       true},
      {"nil equals nil", {LitExpr::make_nil()}, {LitExpr::make_nil()}, true},
      {"int 1 and uint 1 differ", {LitExpr::make_int(1)}, {LitExpr::make_uint(1)}, false},
      {"text byte by byte", {LitExpr::make_string("a")}, {LitExpr::make_string("A")}, false},
      {"same text", {LitExpr::make_string("mesh.obj")}, {LitExpr::make_string("mesh.obj")}, true},
      {"var by ident", {VarExpr{VarIdent{1}}}, {VarExpr{VarIdent{2}}}, false},
      {"var and literal differ", {VarExpr{VarIdent{0}}}, {LitExpr::make_uint(0)}, false},
      {"different length",
       {LitExpr::make_nil()},
       {LitExpr::make_nil(), LitExpr::make_nil()},
       false},
      {"empty lists", {}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Expr::eq(c.a, c.b), c.equal);
  }
}

TEST(AstEquality, CopyOfNaNArgumentListIsUnequal) {
  const std::vector<Expr> args = {LitExpr::make_float(nan_value)};
  const std::vector<Expr> copy = args;
  EXPECT_FALSE(Expr::eq(args, copy));
  // The very same object on both sides must still be unequal, which rules out a shortcut that
  // compares addresses before contents.
  EXPECT_FALSE(Expr::eq(args, args));
}

TEST(AstEdits, WithArgAtReplacesOneArgumentOfACopy) {
  const CallExpr call{FuncIdent{5},
                      {LitExpr::make_uint(1), LitExpr::make_uint(2), LitExpr::make_uint(3)}};
  const CallExpr edited = with_arg_at(call, 1, VarExpr{VarIdent{9}});
  EXPECT_EQ(edited.ident, FuncIdent{5});
  ASSERT_EQ(edited.args.size(), 3u);
  EXPECT_EQ(edited.args[0], call.args[0]);
  EXPECT_EQ(edited.args[1], Expr(VarExpr{VarIdent{9}}));
  EXPECT_EQ(edited.args[2], call.args[2]);
  // The source call keeps its old argument 2, so the edit worked on a copy and callers can go on
  // using the original.
  EXPECT_EQ(call.args[1], Expr(LitExpr::make_uint(2)));
  // With three arguments the valid indexes are 0 to 2. Index 3 stops instead of appending.
  MV_EXPECT_STOP(with_arg_at(call, 3, LitExpr::make_nil()),
                 "index out of bounds: the len is 3 but the index is 3");
}

TEST(AstEdits, SetStmtAtReplacesInPlace) {
  Prog prog = {make_stmt(0, 1, {}), make_stmt(1, 1, {})};
  // Unlike with_arg_at, this changes the program it is given and returns nothing that the test
  // reads.
  set_stmt_at(prog, 1, make_stmt(5, 2, {}));
  ASSERT_EQ(prog.size(), 2u);
  EXPECT_EQ(prog[0], make_stmt(0, 1, {}));
  EXPECT_EQ(prog[1], make_stmt(5, 2, {}));
  MV_EXPECT_STOP(set_stmt_at(prog, 2, make_stmt(6, 2, {})),
                 "index out of bounds: the len is 2 but the index is 2");
}

TEST(AstAccessors, StopOnOtherVariants) {
  const LitExpr nil = LitExpr::make_nil();
  MV_EXPECT_STOP(nil.get_boolean(), "Literal expression not boolean");
  MV_EXPECT_STOP(nil.get_int(), "Literal expression not int");
  MV_EXPECT_STOP(nil.get_uint(), "Literal expression not uint");
  MV_EXPECT_STOP(nil.get_float(), "Literal expression not float");
  MV_EXPECT_STOP(nil.get_float2(), "Literal expression not float2");
  MV_EXPECT_STOP(nil.get_float3(), "Literal expression not float3");
  MV_EXPECT_STOP(nil.get_string(), "Literal expression not string");
  // No conversion between number kinds takes place: even a positive int that would fit is refused
  // by get_uint.
  MV_EXPECT_STOP(LitExpr::make_int(1).get_uint(), "Literal expression not uint");
  MV_EXPECT_STOP(Expr(VarExpr{VarIdent{0}}).get_lit(), "Expression not literal");

  EXPECT_EQ(LitExpr::make_int(-1).get_int(), -1);
  EXPECT_EQ(LitExpr::make_string("x").get_string(), "x");
  EXPECT_EQ(Expr(LitExpr::make_boolean(true)).get_lit().get_boolean(), true);
}

}  // namespace
}  // namespace morvex::interpreter
