/*
 * Implements the parts of the syntax tree that depend on a literal's kind, along with its edits
 * and display texts. The kind is the index of the literal's variant, so a switch on ty() and a
 * std::get with the same number always go together, and a new kind has to be added to each switch
 * here. The display texts are built down the tree, from program to statement, call and argument,
 * ending at a literal or a variable number. A request that does not fit the tree, such as the
 * wrong kind or an index past the end, stops instead of returning an error.
 */
#include "interpreter/ast.h"

#include "base/invariant.h"
#include "interpreter/float_text.h"

#include <fmt/format.h>

namespace morvex::interpreter {

// --- Literal accessors ---

bool LitExpr::get_boolean() const {
  // Selected by position, not by type, so the number here must stay the Boolean position of
  // LitExpr::Data. get_if gives null for another kind, which lets the check below stop with its
  // own message instead of a std::get exception.
  const bool* value = std::get_if<1>(&data_);
  MV_ENSURE(value != nullptr, "Literal expression not boolean");
  return *value;
}

int32_t LitExpr::get_int() const {
  const int32_t* value = std::get_if<2>(&data_);
  MV_ENSURE(value != nullptr, "Literal expression not int");
  return *value;
}

uint32_t LitExpr::get_uint() const {
  const uint32_t* value = std::get_if<3>(&data_);
  MV_ENSURE(value != nullptr, "Literal expression not uint");
  return *value;
}

float LitExpr::get_float() const {
  const float* value = std::get_if<4>(&data_);
  MV_ENSURE(value != nullptr, "Literal expression not float");
  return *value;
}

glm::vec2 LitExpr::get_float2() const {
  const glm::vec2* value = std::get_if<5>(&data_);
  MV_ENSURE(value != nullptr, "Literal expression not float2");
  return *value;
}

glm::vec3 LitExpr::get_float3() const {
  const glm::vec3* value = std::get_if<6>(&data_);
  MV_ENSURE(value != nullptr, "Literal expression not float3");
  return *value;
}

// Returns a reference into this literal, so it must not outlive the literal or an assignment to
// it.
const std::string& LitExpr::get_string() const {
  const std::string* value = std::get_if<7>(&data_);
  MV_ENSURE(value != nullptr, "Literal expression not string");
  return *value;
}

// ty() is the variant's index, so the std::get in each branch names the alternative that is held
// and cannot throw.
Value LitExpr::to_value() const {
  switch (ty()) {
    case Ty::Nil:
      return Value::make_nil();
    case Ty::Boolean:
      return Value::make_boolean(std::get<1>(data_));
    case Ty::Int:
      return Value::make_int(std::get<2>(data_));
    case Ty::Uint:
      return Value::make_uint(std::get<3>(data_));
    case Ty::Float:
      return Value::make_float(std::get<4>(data_));
    case Ty::Float2:
      return Value::make_float2(std::get<5>(data_));
    case Ty::Float3:
      return Value::make_float3(std::get<6>(data_));
    case Ty::String:
      return Value::make_string(std::get<7>(data_));
    default:
      break;
  }
  stop("Invalid literal kind {}", data_.index());
}

bool operator==(const LitExpr& a, const LitExpr& b) {
  // Has to come first: the branches below read b with a's index. It also keeps kinds apart, so Int
  // 1 (index 2) and Uint 1 (index 3) are unequal.
  if (a.data_.index() != b.data_.index())
    return false;
  switch (a.ty()) {
    case Ty::Nil:
      return true;
    case Ty::Boolean:
      return std::get<1>(a.data_) == std::get<1>(b.data_);
    case Ty::Int:
      return std::get<2>(a.data_) == std::get<2>(b.data_);
    case Ty::Uint:
      return std::get<3>(a.data_) == std::get<3>(b.data_);
    case Ty::Float:
      return std::get<4>(a.data_) == std::get<4>(b.data_);
    case Ty::Float2: {
      const glm::vec2 x = std::get<5>(a.data_), y = std::get<5>(b.data_);
      return x.x == y.x && x.y == y.y;
    }
    case Ty::Float3: {
      const glm::vec3 x = std::get<6>(a.data_), y = std::get<6>(b.data_);
      return x.x == y.x && x.y == y.y && x.z == y.z;
    }
    case Ty::String:
      return std::get<7>(a.data_) == std::get<7>(b.data_);
    default:
      return false;
  }
}

const LitExpr& Expr::get_lit() const {
  const LitExpr* lit = as_lit();
  MV_ENSURE(lit != nullptr, "Expression not literal");
  return *lit;
}

bool Expr::eq(std::span<const Expr> a, std::span<const Expr> b) {
  // Keeps b[i] within bounds in the loop. Two empty lists pass it, skip the loop and are equal.
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i]))
      return false;
  }
  return true;
}

// --- Edits ---

void stop_index_out_of_bounds(size_t len, size_t index) {
  stop("index out of bounds: the len is {} but the index is {}", len, index);
}

void set_stmt_at(Prog& prog, size_t index, Stmt stmt) {
  // The vector's own indexing is unchecked. An index equal to the size is refused too, so with 3
  // statements index 3 stops and this cannot append.
  if (index >= prog.size())
    stop_index_out_of_bounds(prog.size(), index);
  prog[index] = std::move(stmt);
}

CallExpr with_arg_at(const CallExpr& call, size_t index, Expr arg) {
  if (index >= call.args.size())
    stop_index_out_of_bounds(call.args.size(), index);
  // Copies every argument first, then overwrites one, so the others keep their positions and the
  // caller's call stays as it was.
  CallExpr result = call;
  result.args[index] = std::move(arg);
  return result;
}

// --- Display texts ---

std::string to_string(VarIdent ident) {
  return fmt::format("<var {}>", ident.value);
}

std::string to_string(FuncIdent ident) {
  return fmt::format("<func {}>", ident.value);
}

std::string to_string(const LitExpr& lit) {
  switch (lit.ty()) {
    case Ty::Nil:
      return "<nil>";
    case Ty::Boolean:
      return fmt::format("<boolean {}>", lit.get_boolean());
    case Ty::Int:
      return fmt::format("<int {}>", lit.get_int());
    case Ty::Uint:
      return fmt::format("<uint {}>", lit.get_uint());
    case Ty::Float:
      return fmt::format("<float {}>", float_text(lit.get_float()));
    case Ty::Float2: {
      const glm::vec2 v = lit.get_float2();
      return fmt::format("<float2 [{}, {}]>", float_text(v.x), float_text(v.y));
    }
    case Ty::Float3: {
      const glm::vec3 v = lit.get_float3();
      return fmt::format("<float3 [{}, {}, {}]>", float_text(v.x), float_text(v.y),
                         float_text(v.z));
    }
    case Ty::String:
      // The text goes in as it is, without quotes or escapes, so a line break in the literal also
      // appears in the display text.
      return "<string " + lit.get_string() + ">";
    default:
      break;
  }
  stop("Invalid literal kind {}", lit.data().index());
}

std::string to_string(const VarExpr& var) {
  return "(var " + to_string(var.ident) + ")";
}

std::string to_string(const Expr& expr) {
  if (const LitExpr* lit = expr.as_lit())
    return to_string(*lit);
  // An Expr holds either a literal or a variable, so as_var() is not null once as_lit() was.
  return to_string(*expr.as_var());
}

std::string to_string(const CallExpr& call) {
  std::string out = "(call " + to_string(call.ident);
  for (const Expr& arg : call.args) {
    // The blank goes before each argument, so a call without arguments ends right after its
    // identifier, as in "(call <func 0>)".
    out.push_back(' ');
    out += to_string(arg);
  }
  out.push_back(')');
  return out;
}

std::string to_string(const VarDeclStmt& stmt) {
  return "(var-decl " + to_string(stmt.ident) + " " + to_string(stmt.init_expr) + ")";
}

std::string to_string(const Stmt& stmt) {
  return to_string(stmt.var_decl);
}

std::string to_string(const Prog& prog) {
  std::string out = "(prog";
  for (const Stmt& stmt : prog) {
    // The line break comes before each statement, so the closing bracket follows the last one
    // directly and the text has no trailing newline.
    out += "\n    ";
    out += to_string(stmt);
  }
  out.push_back(')');
  return out;
}

}  // namespace morvex::interpreter
