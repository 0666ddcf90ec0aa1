/*
 * Checks that a program survives being written as text, saved, opened and read again, and that
 * failures give their exact error texts. The text tests go through written(), read_ok() and
 * read_error(), with example_project() and example_text as two forms of one program that must be
 * changed together. The file tests work in a fresh folder and often list it after a save, so a
 * leftover temporary file shows up. Tests of links, pipes, permissions, size limits and full disks
 * need POSIX, and some run in a child process with other rights.
 */
#include "interpreter/project.h"

#include "support/fault_injection.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace morvex::interpreter {
namespace {

namespace fs = std::filesystem;
#ifndef _WIN32
using testing_support::ChildKind;
using testing_support::ChildRun;
using testing_support::FileSizeLimit;
#endif

// Builds the one statement form used here: variable `var` is declared with the result of calling
// function `func`. The numbers go in unchecked, so tests may use identifiers that nothing
// declares.
Stmt stmt(uint64_t var, uint64_t func, std::vector<Expr> args) {
  return Stmt{VarDeclStmt{VarIdent{var}, CallExpr{FuncIdent{func}, std::move(args)}}};
}

Expr lit(LitExpr l) {
  return Expr(std::move(l));
}
Expr var(uint64_t ident) {
  return Expr(VarExpr{VarIdent{ident}});
}

// "Create Box" with its five defaults, then "Revert Faces" of the box.
Project example_project() {
  Project p;
  p.version = 1;
  p.stmts.push_back(
      stmt(0, 1,
           {lit(LitExpr::make_float3({0, 0, 0})), lit(LitExpr::make_float3({0, 0, 0})),
            lit(LitExpr::make_float3({1, 1, 1})), lit(LitExpr::make_boolean(true)),
            lit(LitExpr::make_boolean(false))}));
  // The first argument refers to variable 0, which the statement above declares, so the example
  // covers both kinds of argument: literals and variables.
  p.stmts.push_back(stmt(
      1, 12004, {var(0), lit(LitExpr::make_boolean(true)), lit(LitExpr::make_boolean(false))}));
  return p;
}

// Puts CR LF between the lines and none after the last, so "a" and "b" give "a\r\nb". The writer
// ends its text the same way, right after the closing bracket.
std::string crlf_lines(std::initializer_list<const char*> lines) {
  std::string out;
  for (const char* line : lines) {
    if (!out.empty()) {
      out += "\r\n";
    }
    out += line;
  }
  return out;
}

// The exact text of example_project(). File tests compare saved bytes with it, so a change of
// layout in the writer has to be repeated here.
const std::string example_text = crlf_lines({
    "Project(",
    "    version: 1,",
    "    stmts: [",
    "        VarDecl(VarDeclStmt(",
    "            ident: VarIdent(0),",
    "            init_expr: CallExpr(",
    "                ident: FuncIdent(1),",
    "                args: [",
    "                    Lit(Float3((0, 0, 0))),",
    "                    Lit(Float3((0, 0, 0))),",
    "                    Lit(Float3((1, 1, 1))),",
    "                    Lit(Boolean(true)),",
    "                    Lit(Boolean(false)),",
    "                ],",
    "            ),",
    "        )),",
    "        VarDecl(VarDeclStmt(",
    "            ident: VarIdent(1),",
    "            init_expr: CallExpr(",
    "                ident: FuncIdent(12004),",
    "                args: [",
    "                    Var(VarExpr(",
    "                        ident: VarIdent(0),",
    "                    )),",
    "                    Lit(Boolean(true)),",
    "                    Lit(Boolean(false)),",
    "                ],",
    "            ),",
    "        )),",
    "    ],",
    ")",
});

// The streamed error is evaluated only when the check fails, so error() is not called on a
// success. After a failure an empty string is returned, which lets the test go on without reading
// a missing value.
std::string written(const Project& project) {
  Result<std::string, ProjectError> text = write_project_text(project);
  EXPECT_TRUE(text) << to_string(text.error());
  return text ? *text : std::string();
}

// After a failure the test is already marked as failed and gets a default project, so later
// comparisons run without touching a missing value.
Project read_ok(std::string_view text) {
  Result<Project, ProjectError> project = read_project_text(text);
  EXPECT_TRUE(project) << to_string(project.error());
  return project ? *project : Project{};
}

// Text that reads without error gives "(no error)", which then differs from the error a case
// expects.
std::string read_error(std::string_view text) {
  Result<Project, ProjectError> project = read_project_text(text);
  return project ? "(no error)" : to_string(project.error());
}

// Binary mode keeps CR LF as it is on Windows, which byte comparisons need. A file that cannot be
// opened gives an empty string.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces whatever the file held. The stream is closed when the function returns, so the bytes
// can be read back right after the call.
void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Checks that `path` holds exactly `expected` without printing long texts in full.
[[maybe_unused]] void expect_bytes(const fs::path& path, const std::string& expected) {
  const std::string actual = file_bytes(path);
  // Comparing sizes first tells a cut-off file from one with altered bytes when the second check
  // prints no contents.
  EXPECT_EQ(actual.size(), expected.size()) << path;
  EXPECT_TRUE(actual == expected) << path << " differs from the expected bytes";
}

// A fresh folder per test, removed afterwards.
class ProjectFile : public testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    dir_ = testing_support::make_temp_folder("morvex-project");
#else
    // mkdtemp overwrites the six X in place with a unique ending and creates the folder, so it
    // needs a writable string, and the same string then holds the final path.
    std::string pattern = (fs::temp_directory_path() / "morvex-project-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
#endif
  }
  void TearDown() override {
    std::error_code ignored;
    // Some tests take away the write permission of the folder. Without giving the owner's rights
    // back first, remove_all could not delete the entries. Errors are ignored so that cleaning up
    // does not throw.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }

  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_)) {
      names.push_back(e.path().filename().string());
    }
    // A directory iterator gives entries in no fixed order, so they are sorted to compare with a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

// --- Text form ---

TEST(Project, WritesTheExampleByteForByteAndReadsItBack) {
  // Writing and reading are each compared with a fixed form. A round trip alone would miss a
  // mistake made the same way in both directions.
  EXPECT_EQ(written(example_project()), example_text);
  EXPECT_EQ(read_ok(example_text), example_project());
}

TEST(Project, WritesAnEmptyProgramAsAnEmptyList) {
  const Project empty{1, {}};
  // An empty list stays on its line as [] instead of opening a block, and the text ends without a
  // line break.
  EXPECT_EQ(written(empty), "Project(\r\n    version: 1,\r\n    stmts: [],\r\n)");
  const Project back = read_ok(written(empty));
  EXPECT_EQ(back.version, 1u);
  EXPECT_TRUE(back.stmts.empty());
}

TEST(Project, WritesEveryLiteralKind) {
  Project p;
  // Floats are written in plain digits without an exponent: 1e20f becomes 1 with 20 zeros and
  // -1e-7f becomes -0.0000001. 0.1f comes out as 0.1 and not with the further digits of its binary
  // value.
  p.stmts.push_back(stmt(
      5, 7,
      {lit(LitExpr::make_nil()), lit(LitExpr::make_int(-42)), lit(LitExpr::make_uint(4294967295u)),
       lit(LitExpr::make_float(0.1f)), lit(LitExpr::make_float2({1e20f, -1e-7f})),
       lit(LitExpr::make_string("a \"b\"\n")), var(3)}));
  // A call without arguments must give args: []. The project's version was not set above, so the
  // expected "version: 1" also checks the default.
  p.stmts.push_back(stmt(6, 0, {}));
  const std::string text = written(p);
  EXPECT_EQ(text, crlf_lines({
                      "Project(",
                      "    version: 1,",
                      "    stmts: [",
                      "        VarDecl(VarDeclStmt(",
                      "            ident: VarIdent(5),",
                      "            init_expr: CallExpr(",
                      "                ident: FuncIdent(7),",
                      "                args: [",
                      "                    Lit(Nil),",
                      "                    Lit(Int(-42)),",
                      "                    Lit(Uint(4294967295)),",
                      "                    Lit(Float(0.1)),",
                      "                    Lit(Float2((100000000000000000000, -0.0000001))),",
                      "                    Lit(String(\"a \\\"b\\\"\\n\")),",
                      "                    Var(VarExpr(",
                      "                        ident: VarIdent(3),",
                      "                    )),",
                      "                ],",
                      "            ),",
                      "        )),",
                      "        VarDecl(VarDeclStmt(",
                      "            ident: VarIdent(6),",
                      "            init_expr: CallExpr(",
                      "                ident: FuncIdent(0),",
                      "                args: [],",
                      "            ),",
                      "        )),",
                      "    ],",
                      ")",
                  }));
  EXPECT_EQ(read_ok(text), p);
}

TEST(Project, RoundTripsAwkwardTexts) {
  // These texts mix quotes, backslashes, line breaks, combining marks and comment signs, any of
  // which could end or change a text if written raw. The one starting with NUL needs an explicit
  // length; 13 takes in its twelve bytes and the zero that ends the literal.
  const std::string texts[] = {
      "",
      "\"quoted\" and 'single'",
      "back\\slash\\\\",
      "line\r\nbreaks\nand\ttabs",
      "Grüße aus Zürich, Ελληνικά, Кириллица, 日本語, 😀",
      "e\xcc\x81 a\xcc\x8a\xcc\x88 \xcc\x81",
      std::string("\0\x01\x1b\x7f\xc2\x85\xe2\x80\x8b\xef\xbb\xbf", 13),
      "C:\\Users\\me\\model.obj",
      "/* not a comment */ // nor this",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Project p;
    p.stmts.push_back(stmt(0, 2, {lit(LitExpr::make_string(text))}));
    // Compares whole projects, so the test does not depend on which escapes the writer picks, only
    // on the text coming back unchanged.
    EXPECT_EQ(read_ok(written(p)), p);
  }
}

TEST(Project, NegativeZeroComesBackAsZero) {
  Project p;
  p.stmts.push_back(stmt(0, 3,
                         {lit(LitExpr::make_float(-0.0f)), lit(LitExpr::make_float2({-0.0f, 1})),
                          lit(LitExpr::make_float3({2, -0.0f, -0.0f}))}));
  const std::string text = written(p);
  // The sign is lost in writing: -0.0f becomes a plain 0, alone as well as inside tuples.
  EXPECT_NE(text.find("Lit(Float(0)),"), std::string::npos);
  EXPECT_NE(text.find("Lit(Float2((0, 1))),"), std::string::npos);
  EXPECT_NE(text.find("Lit(Float3((2, 0, 0))),"), std::string::npos);
  const Project back = read_ok(text);
  ASSERT_EQ(back.stmts.size(), 1u);
  const std::vector<Expr>& args = back.stmts[0].var_decl.init_expr.args;
  // signbit is needed because -0.0f == 0.0f holds, so an ordinary comparison would not notice a
  // sign that came back.
  EXPECT_FALSE(std::signbit(args[0].get_lit().get_float()));
  EXPECT_FALSE(std::signbit(args[1].get_lit().get_float2().x));
  EXPECT_FALSE(std::signbit(args[2].get_lit().get_float3().y));
}

TEST(Project, WritesNanAndInfinitiesButCannotReadThem) {
  struct Case {
    float value;
    const char* shown;
  };
  const Case cases[] = {
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
  };
  // Writing succeeds for these values while reading refuses them, so such a project can be turned
  // into text that does not open again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Project p;
    p.stmts.push_back(stmt(0, 1, {lit(LitExpr::make_float(c.value))}));
    const std::string text = written(p);
    EXPECT_NE(text.find(std::string("Lit(Float(") + c.shown + ")),"), std::string::npos);
    // Line 9 holds the first argument; its number starts after 20 blanks and "Lit(Float(".
    EXPECT_EQ(read_error(text),
              "An error occurred while deserializing project file: 9:31: Expected float");

    Project tuple;
    // The bad value is the second of three. 20 blanks, "Lit(Float3((" with 12 characters and "1, "
    // with 3 come before it, so it starts at column 36: the error points at the element, not at
    // the tuple.
    tuple.stmts.push_back(stmt(0, 1, {lit(LitExpr::make_float3({1, c.value, 2}))}));
    EXPECT_EQ(read_error(written(tuple)),
              "An error occurred while deserializing project file: 9:36: Expected float");
  }
}

TEST(Project, ReadsTheLenientForms) {
  // No record names, fields reordered, an unknown field, no trailing commas, comments,
  // LF line ends and free indentation.
  const std::string text =
      "// saved by hand\n"
      "(\n"
      "  stmts: [\n"
      "    VarDecl((\n"
      "      init_expr: (\n"
      "        args: [Lit(Float3((0,0,0))), Lit(Float3((0, 0, 0))),\n"
      "               Lit(Float3((1.0, 1e0, +1))), Lit(Boolean(true)), Lit(Boolean(false))],\n"
      "        ident: (1)\n"
      "      ),\n"
      "      note: \"box\",\n"
      "      ident: (0)\n"
      "    )),\n"
      "    VarDecl(VarDeclStmt(init_expr: CallExpr(ident: FuncIdent(12004), args: [\n"
      "      Var((ident: (0))), Lit(Boolean(true)), Lit(Boolean(false))\n"
      "    ]), ident: VarIdent(1), note: \"revert\" /* why */))\n"
      "  ],\n"
      "  extra: [Some((a: 1, b: [2e-3, -4])), \"x\", None],\n"
      "  version: 1\n"
      ")  \n/* end */\n";
  // Equality holds although the text has `note` and `extra`: unknown fields are read and dropped.
  // The numbers 1.0, 1e0 and +1 all give the same float as the example's 1.
  EXPECT_EQ(read_ok(text), example_project());
}

TEST(Project, ReadsValuesWithoutCheckingThem) {
  // Takes the limits of each integer width: 2^32 - 1 for the version, 2^64 - 1 for an identifier
  // and both ends of a signed 32-bit literal, once with a plus sign. Variable 99 is declared
  // nowhere, and reading accepts it all the same.
  const Project p = read_ok(
      "Project(version: 4294967295, stmts: [VarDecl((ident: (18446744073709551615), init_expr: "
      "(ident: (0), args: [Lit(Int(-2147483648)), Lit(Int(+2147483647)), Lit(Uint(0)), "
      "Var(VarExpr(ident: VarIdent(99)))])))])");
  EXPECT_EQ(p.version, 4294967295u);
  ASSERT_EQ(p.stmts.size(), 1u);
  EXPECT_EQ(p.stmts[0].var_decl.ident.value, 18446744073709551615u);
  const std::vector<Expr>& args = p.stmts[0].var_decl.init_expr.args;
  // An ASSERT, because the checks below index up to args[3].
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0].get_lit().get_int(), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(args[1].get_lit().get_int(), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(args[3].as_var()->ident.value, 99u);
}

TEST(Project, ReportsReaderErrors) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  // A missing field is reported where its record starts, as there is no token of its own to point
  // at; a duplicate is reported at the second key. For the missing ident that is column 37, the
  // inner bracket after "VarDecl(". The last two cases show that values of unknown fields are
  // dropped but still have to be valid numbers, at any depth tried here.
  const Case cases[] = {
      {"missing version", "Project(\n    stmts: [],\n)", "1:1: Missing field `version`"},
      {"missing stmts", "(version: 1)", "1:1: Missing field `stmts`"},
      {"duplicate stmts", "Project(\n    version: 1,\n    stmts: [],\n    stmts: [],\n)",
       "4:5: Duplicate field `stmts`"},
      {"trailing text", "Project(version: 1, stmts: [])\r\n)",
       "2:1: Non-whitespace trailing characters"},
      {"missing colon", "Project(\n    version 1,\n    stmts: [],\n)", "2:13: Expected colon"},
      {"end of file", "Project(\n    version: 1,\n    stmts: [", "3:13: Unexpected end of file"},
      {"end of struct", "Project(version: 1 stmts: [])", "1:20: Expected end of struct"},
      {"wrong record name", "Projekt(version: 1, stmts: [])",
       "1:1: Expected struct `Project` but found `Projekt`"},
      {"not a record", "[1]", "1:1: Expected struct `Project`"},
      {"version not integer", "Project(version: 1.0, stmts: [])", "1:18: Expected integer"},
      {"version negative", "Project(version: -1, stmts: [])", "1:18: Expected integer"},
      {"version too wide", "Project(version: 4294967296, stmts: [])", "1:18: Integer out of range"},
      {"stmts not a list", "Project(version: 1, stmts: 3)", "1:28: Expected list"},
      {"unknown statement", "Project(version: 1, stmts: [Let(1)])", "1:29: Unknown variant `Let`"},
      {"variant with other capitals", "Project(version: 1, stmts: [vardecl(1)])",
       "1:29: Unknown variant `vardecl`"},
      {"statement without value", "Project(version: 1, stmts: [VarDecl])",
       "1:29: Expected one value in variant `VarDecl`"},
      {"missing ident",
       "Project(version: 1, stmts: [VarDecl((init_expr: (ident: (1), args: [])))])",
       "1:37: Missing field `ident`"},
      {"unknown field number", "Project(version: 1, stmts: [], note: 1.2.3)",
       "1:38: Expected number"},
      {"unknown field nested error", "Project(version: 1, stmts: [], note: [(a: -)])",
       "1:43: Expected number"},
  };
  const std::string prefix = "An error occurred while deserializing project file: ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_error(c.text), prefix + c.error);
  }
}

TEST(Project, ReportsArgumentErrorsAtTheirToken) {
  struct Case {
    const char* arg;
    size_t column_in_arg;  // where the reported token starts, from 0
    const char* error;
  };
  // The numeric cases sit just past a limit, such as 2147483648 for a signed 32-bit value, or use
  // a sign or spelling that the type does not take. A wrong count of values is reported at the
  // variant or the tuple, a wrong element at the element itself, as with x in (1, x, 3).
  const Case cases[] = {
      {"Var(VarExpr(ident: FuncIdent(0)))", 19, "Expected struct `VarIdent` but found `FuncIdent`"},
      {"Var(VarExpr(ident: VarIdent(0, 1)))", 31, "Expected end of struct"},
      {"Var(VarExpr(ident: VarIdent()))", 28, "Expected integer"},
      {"Var(VarExpr(ident: VarIdent(18446744073709551616)))", 28, "Integer out of range"},
      {"Var(VarExpr())", 4, "Missing field `ident`"},
      {"Const(1)", 0, "Unknown variant `Const`"},
      {"(1)", 0, "Expected variant"},
      {"Lit(Double(1))", 4, "Unknown variant `Double`"},
      {"Lit(Nil(0))", 4, "Variant `Nil` takes no value"},
      {"Lit(Boolean)", 4, "Expected one value in variant `Boolean`"},
      {"Lit(Int(2147483648))", 8, "Integer out of range"},
      {"Lit(Int(-2147483649))", 8, "Integer out of range"},
      {"Lit(Int(1.5))", 8, "Expected integer"},
      {"Lit(Int(+-1))", 8, "Expected integer"},
      {"Lit(Uint(-1))", 9, "Expected integer"},
      {"Lit(Uint(+1))", 9, "Expected integer"},
      {"Lit(Uint(4294967296))", 9, "Integer out of range"},
      {"Lit(Float(NaN))", 10, "Expected float"},
      {"Lit(Float(inf))", 10, "Expected float"},
      {"Lit(Float(-inf))", 10, "Expected float"},
      {"Lit(Float(0x10))", 10, "Expected float"},
      {"Lit(Float(1e))", 10, "Expected float"},
      {"Lit(Float(1-2))", 10, "Expected float"},
      {"Lit(Float(\"1\"))", 10, "Expected float"},
      {"Lit(Float(1e39))", 10, "Float out of range"},
      {"Lit(Float3((1, 2)))", 11, "Expected tuple of 3 floats"},
      {"Lit(Float3(V(1, 2, 3)))", 11, "Expected tuple of 3 floats"},
      {"Lit(Float2(1, 2))", 11, "Expected tuple of 2 floats"},
      {"Lit()", 0, "Expected one value in variant `Lit`"},
      {"Lit(Nil())", 4, "Variant `Nil` takes no value"},
      {"Lit(Boolean(true, false))", 4, "Expected one value in variant `Boolean`"},
      {"Lit(Float3((1, 2, 3, 4)))", 11, "Expected tuple of 3 floats"},
      {"Lit(Float3((1, x, 3)))", 15, "Expected float"},
      {"Lit(Boolean(yes))", 12, "Expected boolean"},
      {"Lit(Boolean(1))", 12, "Expected boolean"},
      {"Lit(String(5))", 11, "Expected string"},
      {"Lit(String(\"\\a\"))", 12, "Invalid escape sequence"},
  };
  const std::string head =
      "Project(version: 1, stmts: [VarDecl(VarDeclStmt(ident: VarIdent(0), "
      "init_expr: CallExpr(ident: FuncIdent(1), args: [";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    // The tail closes, in order, the argument list, CallExpr, VarDeclStmt, VarDecl, the statement
    // list and Project, so the only mistake in the text is the one in the argument.
    const std::string text = head + c.arg + "])))])";
    // Everything is on one line and the head is plain ASCII, so its size in bytes equals its
    // columns. The 1 turns an offset from 0 into a column: 1.5 in "Lit(Int(1.5))" has offset 8 and
    // is reported at head.size() + 9.
    EXPECT_EQ(read_error(text), "An error occurred while deserializing project file: 1:" +
                                    std::to_string(head.size() + 1 + c.column_in_arg) + ": " +
                                    c.error);
  }
}

TEST(Project, EveryPrefixOfAValidFileFails) {
  Project p = example_project();
  // Adds an escaped quote, a backslash, a two-byte letter and a combining mark, so that some
  // prefixes end within an escape or between the bytes of one character.
  p.stmts.push_back(stmt(2, 3,
                         {lit(LitExpr::make_string("t\u00e9xt \"q\" \\ \xcc\x81")),
                          lit(LitExpr::make_int(-7)), lit(LitExpr::make_float2({0.25f, 3})),
                          lit(LitExpr::make_nil()), lit(LitExpr::make_uint(9))}));
  const std::string text = written(p);
  // The full length is left out. This works because the text ends with the closing bracket of
  // Project: if the writer added a line break at the end, the prefix without it would still be a
  // complete project and the test would fail.
  for (size_t length = 0; length < text.size(); ++length) {
    Result<Project, ProjectError> r = read_project_text(std::string_view(text).substr(0, length));
    ASSERT_FALSE(r) << "prefix of length " << length << " was read";
    EXPECT_EQ(r.error().kind, ProjectError::Kind::Deserialization);
  }
  // The whole text has to read, otherwise the failures above would prove nothing about the missing
  // ends.
  EXPECT_EQ(read_ok(text), p);
}

// Each tests/data/project/NAME.morvex is read as a whole file; NAME.expected holds "ok" or
// the error text. Inputs the fuzzer found are kept here.
TEST(Project, ReadsTheStoredCases) {
  const fs::path folder = fs::path(MV_TEST_DATA_DIR) / "project";
  size_t count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".morvex") {
      continue;
    }
    SCOPED_TRACE(entry.path().filename().string());
    ++count;
    // replace_extension changes the path in place, so it works on a copy of the entry's path.
    fs::path expected_path = entry.path();
    expected_path.replace_extension(".expected");
    // The contents are compared without trimming, so an .expected file must not end with a line
    // break.
    const std::string expected = file_bytes(expected_path);
    Result<Project, ProjectError> project = open_project(entry.path());
    if (!project) {
      EXPECT_EQ(to_string(project.error()), expected);
      continue;
    }
    EXPECT_EQ("ok", expected);
    // A stored case that opens is also written and read again, so inputs kept for the reader test
    // the writer too.
    Result<std::string, ProjectError> text = write_project_text(*project);
    ASSERT_TRUE(text);
    EXPECT_EQ(read_ok(*text), *project);
  }
  // Guards against a folder that is empty or has lost its files, where the loop would check
  // nothing and the test would pass.
  EXPECT_GE(count, 5u);
}

TEST(Project, RefusesToWriteInvalidUtf8Texts) {
  Project p;
  // The byte ff occurs nowhere in UTF-8. The writer refuses the whole project instead of dropping
  // or replacing the byte.
  p.stmts.push_back(stmt(0, 1, {lit(LitExpr::make_string("bad \xff byte"))}));
  Result<std::string, ProjectError> text = write_project_text(p);
  ASSERT_FALSE(text);
  EXPECT_EQ(to_string(text.error()),
            "An error occurred while serializing project file: Text is not valid UTF-8");
}

TEST(Project, ErrorTexts) {
  using Kind = ProjectError::Kind;
  // The message is shown only for the two kinds that carry one, after a fixed opening. The other
  // three have a fixed text, so they are built with an empty message here.
  EXPECT_EQ(to_string(ProjectError{Kind::Serialization, "x"}),
            "An error occurred while serializing project file: x");
  EXPECT_EQ(to_string(ProjectError{Kind::Deserialization, "1:1: y"}),
            "An error occurred while deserializing project file: 1:1: y");
  EXPECT_EQ(to_string(ProjectError{Kind::FileNotFound, ""}), "File was not found.");
  EXPECT_EQ(to_string(ProjectError{Kind::PermissionDenied, ""}),
            "Permission denied while accessing the file.");
  EXPECT_EQ(to_string(ProjectError{Kind::Other, ""}), "An unexpected error occurred.");
}

TEST(Project, FixesTheExtension) {
  struct Case {
    const char* given;
    const char* saved;
  };
  // The comparison of the extension is exact, so .MORVEX gets a second ending. Only the end of the
  // last path component counts: "dir.morvex/a" still needs one. A name that is nothing but
  // ".morvex" has no extension in the sense of std::filesystem and becomes ".morvex.morvex".
  const Case cases[] = {
      {"a", "a.morvex"},
      {"a.morvex", "a.morvex"},
      {"a.txt", "a.txt.morvex"},
      {"model.MORVEX", "model.MORVEX.morvex"},
      {"model.Morvex", "model.Morvex.morvex"},
      {".hidden", ".hidden.morvex"},
      {".morvex", ".morvex.morvex"},
      {"a.b.morvex", "a.b.morvex"},
      {"a.morvex.txt", "a.morvex.txt.morvex"},
      {"dir.morvex/a", "dir.morvex/a.morvex"},
      {"/home/me/projects/box", "/home/me/projects/box.morvex"},
      {"./x.morvex", "./x.morvex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(project_file_path(c.given).string(), c.saved);
  }
}

// --- Files ---

TEST_F(ProjectFile, SavesWithTheExtensionAndOpensAgain) {
  Result<fs::path, ProjectError> saved = save_project(dir_ / "box", example_project());
  ASSERT_TRUE(saved) << to_string(saved.error());
  // The result is the path really used, with the extension added. Callers have to go on with it,
  // as "box" itself does not exist.
  EXPECT_EQ(*saved, dir_ / "box.morvex");
  EXPECT_EQ(file_bytes(*saved), example_text);
  // The saved file is the only entry, so no temporary file was left beside it.
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"box.morvex"});

  Result<Project, ProjectError> opened = open_project(*saved);
  ASSERT_TRUE(opened) << to_string(opened.error());
  EXPECT_EQ(*opened, example_project());
}

TEST_F(ProjectFile, OpensFilesLargerThanTheReadBuffer) {
  Project p;
  // Statement i holds a text of i letters, so the texts alone make 0 + 1 + ... + 299 = 44850
  // bytes. The varying lengths would show a piece lost or doubled between two reads.
  for (uint64_t i = 0; i < 300; ++i) {
    p.stmts.push_back(stmt(i, 1, {lit(LitExpr::make_string(std::string(i, 'x')))}));
  }
  Result<fs::path, ProjectError> saved = save_project(dir_ / "big.morvex", p);
  ASSERT_TRUE(saved);
  // Keeps the test meaningful if the layout gets shorter: the file must exceed 3 * 8192 = 24576
  // bytes, so that it cannot be read in a single small piece.
  ASSERT_GT(fs::file_size(*saved), 3 * 8192u);
  Result<Project, ProjectError> opened = open_project(*saved);
  ASSERT_TRUE(opened) << to_string(opened.error());
  EXPECT_EQ(*opened, p);
}

#ifndef _WIN32  // permission bits, owners, links, FIFOs, devices, size limits, mounts: POSIX
TEST_F(ProjectFile, SaveReplacesAnExistingFileAndKeepsItsPermissions) {
  const fs::path path = dir_ / "p.morvex";
  write_bytes(path, "old contents that are longer than nothing");
  // Set explicitly, because the mode of a newly created file depends on the umask. 0640 differs
  // from the common 0600 and 0644, so it is found again only if the save carries it over.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(save_project(path, Project{1, {}}));
  EXPECT_EQ(file_bytes(path), "Project(\r\n    version: 1,\r\n    stmts: [],\r\n)");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type from st_mode and keeps the permission bits together with
  // set-user-ID, set-group-ID and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"p.morvex"});
}
#endif

#ifndef _WIN32  // permission bits, owners, links, FIFOs, devices, size limits, mounts: POSIX
TEST_F(ProjectFile, SaveKeepsAnotherOwnerWhereAllowed) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root may give a file to another user";
  }
  const fs::path path = dir_ / "theirs.morvex";
  write_bytes(path, "old");
  // User and group differ from those of the running root, so a file newly created by the save
  // would belong to root unless the owner is set again.
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(save_project(path, Project{}));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}
#endif

#ifndef _WIN32  // permission bits, owners, links, FIFOs, devices, size limits, mounts: POSIX
TEST_F(ProjectFile, SaveThroughASymbolicLinkReplacesItsTarget) {
  const fs::path target = dir_ / "real.morvex";
  const fs::path link = dir_ / "link.morvex";
  write_bytes(target, "old");
  fs::create_symlink(target, link);
  ASSERT_TRUE(save_project(link, example_project()));
  // The link has to survive: renaming a new file onto the link's own name would put a regular file
  // there and leave the target with its old contents.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(file_bytes(target), example_text);
}
#endif

#ifndef _WIN32  // permission bits, owners, links, FIFOs, devices, size limits, mounts: POSIX
TEST_F(ProjectFile, FailedWriteLeavesTheOldFileIntact) {
  const fs::path path = dir_ / "keep.morvex";
  ASSERT_TRUE(save_project(path, Project{1, {}}));
  const std::string old_text = file_bytes(path);
  // The limit object lives only inside the lambda, so it is destroyed before the checks below read
  // and list files. The limit of 100 bytes lets a write begin and then fail partway through the
  // example.
  Result<fs::path, ProjectError> saved = [&] {
    FileSizeLimit limit(100);  // the example is about 900 bytes
    EXPECT_TRUE(limit.ok());
    return save_project(path, example_project());
  }();
  ASSERT_FALSE(saved);
  EXPECT_EQ(to_string(saved.error()), "An unexpected error occurred.");
  // The old text is 44 bytes and below the limit, so a save writing straight into the file would
  // have damaged it before failing.
  expect_bytes(path, old_text);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"keep.morvex"});
}
#endif

#ifndef _WIN32  // permission bits, owners, links, FIFOs, devices, size limits, mounts: POSIX
TEST_F(ProjectFile, FailedWriteOfANewFileLeavesNothing) {
  Result<fs::path, ProjectError> saved = [&] {
    FileSizeLimit limit(100);
    EXPECT_TRUE(limit.ok());
    return save_project(dir_ / "new", example_project());
  }();
  ASSERT_FALSE(saved);
  EXPECT_EQ(to_string(saved.error()), "An unexpected error occurred.");
  // Neither new.morvex nor a partly written temporary file may remain.
  EXPECT_TRUE(folder_entries().empty());
}
#endif

TEST_F(ProjectFile, MissingFileOrFolderIsNotFound) {
  Result<Project, ProjectError> opened = open_project(dir_ / "absent.morvex");
  ASSERT_FALSE(opened);
  EXPECT_EQ(to_string(opened.error()), "File was not found.");

  // Saving does not create missing folders; a missing parent gives the same error as a missing
  // file.
  Result<fs::path, ProjectError> saved = save_project(dir_ / "no" / "such" / "p", Project{});
  ASSERT_FALSE(saved);
  EXPECT_EQ(to_string(saved.error()), "File was not found.");
}

TEST_F(ProjectFile, OtherFailuresAreUnexpected) {
  // The folder has the very name the save wants to use, so the name exists but cannot be replaced
  // by a file.
  fs::create_directory(dir_ / "folder.morvex");
  Result<fs::path, ProjectError> saved = save_project(dir_ / "folder.morvex", Project{});
  ASSERT_FALSE(saved);
  EXPECT_EQ(to_string(saved.error()), "An unexpected error occurred.");

#ifndef _WIN32
  // A pipe is no regular file: it is neither written through nor replaced, and a save to
  // it does not wait for a reader.
  const fs::path pipe = dir_ / "pipe.morvex";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  Result<fs::path, ProjectError> to_pipe = save_project(pipe, Project{});
  ASSERT_FALSE(to_pipe);
  EXPECT_EQ(to_string(to_pipe.error()), "An unexpected error occurred.");
  // Still being a FIFO proves that the save did not rename a regular file over it.
  EXPECT_TRUE(fs::is_fifo(pipe));

  // Devices, also behind a link, are left alone.
  const fs::path to_null = dir_ / "null.morvex";
  fs::create_symlink("/dev/null", to_null);
  Result<fs::path, ProjectError> to_device = save_project(to_null, Project{});
  ASSERT_FALSE(to_device);
  EXPECT_EQ(to_string(to_device.error()), "An unexpected error occurred.");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // The listing also shows that none of the three refused saves left a temporary file behind.
  EXPECT_EQ(folder_entries(),
            (std::vector<std::string>{"folder.morvex", "null.morvex", "pipe.morvex"}));
#endif
}

TEST_F(ProjectFile, ReadFailureIsADeserializationError) {
  // A folder opens for reading but cannot be read.
  Result<Project, ProjectError> opened = open_project(dir_);
  ASSERT_FALSE(opened);
  // Opening succeeded and only the read failed, so the system's message follows the
  // deserialization text instead of one of the fixed texts for files that cannot be opened.
  EXPECT_EQ(to_string(opened.error()),
            "An error occurred while deserializing project file: Is a directory");
}

TEST_F(ProjectFile, BadTextIsADeserializationError) {
  write_bytes(dir_ / "bad.morvex", "Project(\n    version: 1\n    stmts: [],\n)");
  Result<Project, ProjectError> opened = open_project(dir_ / "bad.morvex");
  ASSERT_FALSE(opened);
  EXPECT_EQ(to_string(opened.error()),
            "An error occurred while deserializing project file: 3:5: Expected end of struct");
}

#ifndef _WIN32  // permission bits, owners, links, FIFOs, devices, size limits, mounts: POSIX
TEST_F(ProjectFile, PermissionDenied) {
  // Mode bits do not hold root back, so the checks run as an unprivileged user. Only the process
  // in which is_child() is true goes on; the other returns from the test here.
  ChildRun child(ChildKind::Unprivileged);
  if (!child.is_child())
    return;
  const fs::path path = dir_ / "locked.morvex";
  write_bytes(path, example_text);
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  Result<Project, ProjectError> opened = open_project(path);
  ASSERT_FALSE(opened);
  EXPECT_EQ(to_string(opened.error()), "Permission denied while accessing the file.");
  // The folder still allows new files, so replacing the locked file by a rename would be possible.
  // The save has to respect the file's own permissions and refuse.
  Result<fs::path, ProjectError> saved = save_project(path, Project{});
  ASSERT_FALSE(saved);
  EXPECT_EQ(to_string(saved.error()), "Permission denied while accessing the file.");
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"locked.morvex"});

  // Mode 0500 lets the owner list and enter the folder but not create files in it, so here the
  // folder is the obstacle and not a file.
  ASSERT_EQ(::chmod(dir_.c_str(), 0500), 0);
  Result<fs::path, ProjectError> in_locked = save_project(dir_ / "new", Project{});
  ASSERT_FALSE(in_locked);
  EXPECT_EQ(to_string(in_locked.error()), "Permission denied while accessing the file.");
}
#endif

#ifndef _WIN32  // permission bits, owners, links, FIFOs, devices, size limits, mounts: POSIX
TEST_F(ProjectFile, WritableFileInAFolderClosedToNewFilesIsRewrittenInPlace) {
  ChildRun child(ChildKind::Unprivileged);
  if (!child.is_child())
    return;
  const fs::path path = dir_ / "p.morvex";
  write_bytes(path, "old contents, longer than the new text of an empty project");
  // No temporary file can be created from here on, while the file itself stays writable. Saving is
  // then possible only by rewriting it in place.
  ASSERT_EQ(::chmod(dir_.c_str(), 0500), 0);
  // The example is longer than the old contents, so this covers a rewrite that makes the file
  // grow; the next save covers one that shrinks it.
  ASSERT_TRUE(save_project(path, example_project()));
  EXPECT_EQ(file_bytes(path), example_text);
  // Shorter than what was there: the old tail is cut off.
  ASSERT_TRUE(save_project(path, Project{1, {}}));
  EXPECT_EQ(file_bytes(path), "Project(\r\n    version: 1,\r\n    stmts: [],\r\n)");
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"p.morvex"});
}
#endif

// A project whose text is about `size` bytes long.
[[maybe_unused]] Project project_of_size(size_t size) {
  Project p;
  // The text argument has exactly `size` letters and needs no escapes; the rest of the project
  // adds a small fixed amount.
  p.stmts.push_back(stmt(0, 1, {lit(LitExpr::make_string(std::string(size, 'x')))}));
  return p;
}

#ifndef _WIN32  // permission bits, owners, links, FIFOs, devices, size limits, mounts: POSIX
TEST_F(ProjectFile, InPlaceRewriteThatDoesNotFitLeavesTheOldFile) {
  ChildRun child(ChildKind::Unprivileged);
  if (!child.is_child())
    return;
  const fs::path path = dir_ / "p.morvex";
  ASSERT_TRUE(save_project(path, project_of_size(5000)));
  const std::string old_text = file_bytes(path);
  // Closed only after the first save, which still has to create the file.
  ASSERT_EQ(::chmod(dir_.c_str(), 0500), 0);
  Result<fs::path, ProjectError> saved = [&] {
    // The limit lies between the old text of about 5000 bytes and the new one of about 20000. The
    // start of the new text would fit over the old one, so the save must find out that the rest
    // does not before it harms the old contents.
    FileSizeLimit limit(10000);
    EXPECT_TRUE(limit.ok());
    return save_project(path, project_of_size(20000));
  }();
  ASSERT_FALSE(saved);
  EXPECT_EQ(to_string(saved.error()), "An unexpected error occurred.");
  expect_bytes(path, old_text);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"p.morvex"});
}

// A save on a full disk (a 64 KiB tmpfs), through the temporary file or, in a folder closed
// to new files, in place (as the user nobody, in a folder of its own on the disk). Runs in a
// child with mounts of its own.
void check_full_disk_save(bool is_folder_closed) {
  ChildRun child(ChildKind::PrivateMounts);
  if (!child.is_child())
    return;
  // Mounting needs rights that are given up in the next step, so it has to come first.
  testing_support::mount_tmpfs(child.folder(), 64 * 1024);
  if (is_folder_closed && !testing_support::drop_privileges())
    GTEST_SKIP() << "cannot become the user nobody here (a user namespace maps only this user)";
  const fs::path folder = is_folder_closed ? child.folder() / "closed" : child.folder();
  if (is_folder_closed) {
    // Created after the change of user, so that the folder belongs to that user, who can then
    // close it with chmod below.
    ASSERT_TRUE(fs::create_directory(folder));
  }
  const fs::path path = folder / "p.morvex";
  ASSERT_TRUE(save_project(path, project_of_size(3000)));
  const std::string old_text = file_bytes(path);
  // Runs while the folder is still open, because the filler is a new file in it. The first save
  // also had to come earlier, while there was space.
  testing_support::fill_disk(folder, "filler");
  if (is_folder_closed) {
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  }

  // 20000 bytes would fit on an empty 64 KiB disk next to the old 3000, so it is the filler that
  // makes this save fail.
  Result<fs::path, ProjectError> saved = save_project(path, project_of_size(20000));
  ASSERT_FALSE(saved);
  EXPECT_EQ(to_string(saved.error()), "An unexpected error occurred.");
  expect_bytes(path, old_text);
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // Only the filler and the old file remain, so the failed save removed any temporary file it had
  // started.
  EXPECT_EQ(names, (std::vector<std::string>{"filler", "p.morvex"}));
}

// A plain TEST without the fixture: the files live on the child's own disk and not in dir_.
TEST(ProjectOnAFullDisk, FailedSaveLeavesTheOldFileByteForByte) {
  check_full_disk_save(false);
}

TEST(ProjectOnAFullDisk, FailedRewriteInPlaceLeavesTheOldFileByteForByte) {
  check_full_disk_save(true);
}
#endif

#ifndef _WIN32  // permission bits, owners, links, FIFOs, devices, size limits, mounts: POSIX
TEST_F(ProjectFile, OpensOnlyRegularFilesWithinTheSizeLimit) {
  const fs::path pipe = dir_ / "pipe.morvex";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path big = dir_ / "big.morvex";
  {
    // Sparse: no disk space is used for the size.
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // One byte above the limit, so the test also fixes that the limit is checked exactly.
    // ftruncate sets the size without writing data.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(max_project_file_size + 1)), 0);
    ::close(fd);
  }
  struct Case {
    const char* name;
    fs::path path;
    const char* text;
  };
  // The three inputs are refused for what they are before any parsing, and all count as
  // deserialization errors rather than as the unexpected kind that a save to a pipe or device
  // gives.
  const Case cases[] = {
      // Neither may block: a FIFO without writer, a device without end.
      {"named pipe", pipe, "An error occurred while deserializing project file: Not a regular file"},
      {"device", "/dev/zero", "An error occurred while deserializing project file: Not a regular file"},
      {"larger than the limit", big,
       "An error occurred while deserializing project file: File is larger than 512 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Project, ProjectError> opened = open_project(c.path);
    ASSERT_FALSE(opened);
    EXPECT_EQ(to_string(opened.error()), c.text);
  }
}
#endif

#ifndef _WIN32  // permission bits, owners, links, FIFOs, devices, size limits, mounts: POSIX
TEST_F(ProjectFile, SaveThroughADanglingLinkCreatesItsTarget) {
  fs::create_directory(dir_ / "real");
  const fs::path link = dir_ / "link.morvex";
  // The target is relative and does not exist yet. It has to be resolved from the folder of the
  // link, not from the working directory, to end up in dir_/real.
  fs::create_symlink("real/p.morvex", link);
  ASSERT_TRUE(save_project(link, example_project()));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(file_bytes(dir_ / "real" / "p.morvex"), example_text);
  // The new file appears only under "real", with nothing extra beside the link.
  EXPECT_EQ(folder_entries(), (std::vector<std::string>{"link.morvex", "real"}));
}
#endif

}  // namespace
}  // namespace morvex::interpreter
