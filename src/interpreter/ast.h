#pragma once
// The syntax tree of the Operation pipeline program: an ordered list of variable
// declarations, each calling one operation with literal or variable arguments.
//
// The tree is plain owned data: copying a statement copies all of it, literal texts included.
// It holds no Value and nothing shared.

#include "interpreter/value.h"

#include <fmt/format.h>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace morvex::interpreter {

// The variable a statement declares. Display "<var {}>".
struct VarIdent {
  uint64_t value = 0;

  friend auto operator<=>(const VarIdent&, const VarIdent&) = default;
};

// An operation's key in the function table and its number in project files. Display
// "<func {}>".
struct FuncIdent {
  uint64_t value = 0;

  friend auto operator<=>(const FuncIdent&, const FuncIdent&) = default;
};

// A literal argument. Alternatives in the order (and with the numbers) of the first eight Ty
// values: Nil, Boolean, Int, Uint, Float, Float2, Float3, String.
class LitExpr {
 public:
  using Data = std::variant<std::monostate, bool, int32_t, uint32_t, float, glm::vec2, glm::vec3,
                            std::string>;

  // Nil.
  LitExpr() = default;

  static LitExpr make_nil() { return LitExpr(); }
  static LitExpr make_boolean(bool value) { return LitExpr(Data(std::in_place_index<1>, value)); }
  static LitExpr make_int(int32_t value) { return LitExpr(Data(std::in_place_index<2>, value)); }
  static LitExpr make_uint(uint32_t value) { return LitExpr(Data(std::in_place_index<3>, value)); }
  static LitExpr make_float(float value) { return LitExpr(Data(std::in_place_index<4>, value)); }
  static LitExpr make_float2(glm::vec2 value) {
    return LitExpr(Data(std::in_place_index<5>, value));
  }
  static LitExpr make_float3(glm::vec3 value) {
    return LitExpr(Data(std::in_place_index<6>, value));
  }
  static LitExpr make_string(std::string value) {
    return LitExpr(Data(std::in_place_index<7>, std::move(value)));
  }

  // The literal's kind, as the Ty of the same number (Nil ... String).
  Ty ty() const { return static_cast<Ty>(data_.index()); }
  const Data& data() const { return data_; }

  // Typed accessors for the pipeline window; another variant stops with the message given.
  bool get_boolean() const;               // "Literal expression not boolean"
  int32_t get_int() const;                // "Literal expression not int"
  uint32_t get_uint() const;              // "Literal expression not uint"
  float get_float() const;                // "Literal expression not float"
  glm::vec2 get_float2() const;           // "Literal expression not float2"
  glm::vec3 get_float3() const;           // "Literal expression not float3"
  const std::string& get_string() const;  // "Literal expression not string"

  // The Value of the same variant and payload (a String literal becomes a new shared text).
  Value to_value() const;

  // Same variant and equal payloads; floats by IEEE equality, so a NaN literal is unequal to
  // itself and 0 equals -0.
  friend bool operator==(const LitExpr& a, const LitExpr& b);

 private:
  explicit LitExpr(Data data) : data_(std::move(data)) {}

  Data data_;
};

// An argument that passes the value of an earlier statement's variable.
struct VarExpr {
  VarIdent ident;

  friend bool operator==(const VarExpr&, const VarExpr&) = default;
};

// An argument: variant 0 Lit, variant 1 Var.
class Expr {
 public:
  using Data = std::variant<LitExpr, VarExpr>;

  Expr(LitExpr lit) : data_(std::move(lit)) {}
  Expr(VarExpr var) : data_(var) {}

  bool is_lit() const { return data_.index() == 0; }
  bool is_var() const { return data_.index() == 1; }
  const Data& data() const { return data_; }

  // The literal; stops with "Expression not literal" for a Var argument.
  const LitExpr& get_lit() const;
  // The literal or the variable reference, or null for the other variant.
  const LitExpr* as_lit() const { return std::get_if<LitExpr>(&data_); }
  const VarExpr* as_var() const { return std::get_if<VarExpr>(&data_); }

  // Same variant; Var by VarIdent, Lit by literal equality.
  friend bool operator==(const Expr&, const Expr&) = default;

  // Argument-list equality: same length and equal arguments at every position.
  static bool eq(std::span<const Expr> a, std::span<const Expr> b);

 private:
  Data data_;
};

// A call of one operation; `args` holds one argument per parameter, in parameter order.
struct CallExpr {
  FuncIdent ident;
  std::vector<Expr> args;

  // Same operation and equal argument lists (see Expr::eq).
  friend bool operator==(const CallExpr&, const CallExpr&) = default;
};

struct VarDeclStmt {
  VarIdent ident;
  CallExpr init_expr;

  friend bool operator==(const VarDeclStmt&, const VarDeclStmt&) = default;
};

// A statement; its one variant is VarDecl.
struct Stmt {
  VarDeclStmt var_decl;

  friend bool operator==(const Stmt&, const Stmt&) = default;
};

// The program: statements in order, positions from 0 (shown from 1 in messages).
using Prog = std::vector<Stmt>;

// Replaces the statement at `index`. An index not below the program's length is a broken
// invariant and stops with the index-out-of-bounds report.
void set_stmt_at(Prog& prog, size_t index, Stmt stmt);

// A copy of `call` whose argument at `index` is `arg`; `call` is unchanged. An index not below
// the argument count stops with the index-out-of-bounds report.
CallExpr with_arg_at(const CallExpr& call, size_t index, Expr arg);

// The stop message for an index out of range: "index out of bounds: the len is {} but the
// index is {}".
[[noreturn]] void stop_index_out_of_bounds(size_t len, size_t index);

// Display texts (one line each, except a Prog, which puts every statement on a line of its
// own indented by four blanks).
std::string to_string(VarIdent ident);      // "<var 3>"
std::string to_string(FuncIdent ident);     // "<func 12004>"
std::string to_string(const LitExpr& lit);  // "<float3 [0, 0.5, -2]>", "<string abc>", ...
std::string to_string(const VarExpr& var);  // "(var <var 0>)"
std::string to_string(const Expr& expr);
std::string to_string(const CallExpr& call);     // "(call <func 0> <nil>)"
std::string to_string(const VarDeclStmt& stmt);  // "(var-decl <var 1> (call ...))"
std::string to_string(const Stmt& stmt);
std::string to_string(const Prog& prog);  // "(prog)" when empty

}  // namespace morvex::interpreter

template <>
struct std::hash<morvex::interpreter::VarIdent> {
  size_t operator()(morvex::interpreter::VarIdent ident) const noexcept {
    return std::hash<uint64_t>{}(ident.value);
  }
};

template <>
struct std::hash<morvex::interpreter::FuncIdent> {
  size_t operator()(morvex::interpreter::FuncIdent ident) const noexcept {
    return std::hash<uint64_t>{}(ident.value);
  }
};

template <>
struct fmt::formatter<morvex::interpreter::VarIdent> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(morvex::interpreter::VarIdent ident, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(morvex::interpreter::to_string(ident), ctx);
  }
};

template <>
struct fmt::formatter<morvex::interpreter::FuncIdent> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(morvex::interpreter::FuncIdent ident, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(morvex::interpreter::to_string(ident), ctx);
  }
};
