/*
 * Turns a Project into notation text and back, and saves and opens that text as a file. The two
 * directions work differently: writing builds a complete tree of nodes and hands it to
 * write_notation, while reading builds no tree and fills the Project directly as ProjectReader
 * pulls tokens. The reading methods share one NotationReader, so they must run in text order; a
 * false result means that an error is recorded there, and callers stop at once. Record, field and
 * variant names are spelled out separately in both halves and must be changed together, or saved
 * files no longer open.
 */
#include "interpreter/project.h"

#include "base/invariant.h"
#include "interpreter/file_access.h"
#include "interpreter/float_text.h"
#include "interpreter/notation.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

namespace morvex::interpreter {

namespace {

constexpr size_t read_buffer_size = 8192;

using Node = NotationNode;

ProjectError error_of(ProjectError::Kind kind, std::string detail = {}) {
  return ProjectError{kind, std::move(detail)};
}

// Only a missing file and a refused access get kinds of their own. Another code, such as ENOSPC
// for a full disk, becomes Other, and the number itself is dropped.
ProjectError error_from_system(int code) {
  if (code == ENOENT) {
    return error_of(ProjectError::Kind::FileNotFound);
  }
  if (code == EACCES || code == EPERM) {
    return error_of(ProjectError::Kind::PermissionDenied);
  }
  return error_of(ProjectError::Kind::Other);
}

// --- Writing ---

Node ident_node(std::string_view name, uint64_t value) {
  return Node::group(std::string(name), {Node::number(std::to_string(value))});
}

// Gives the variant that goes inside "Lit(...)": a bare word for Nil, otherwise a group holding
// exactly one value, such as Int(-3). The variant names must stay equal to those listed in
// read_lit.
Node lit_node(const LitExpr& lit) {
  const auto payload = [](std::string_view name, Node value) {
    return Node::group(std::string(name), {std::move(value)});
  };
  // The empty name makes the group a plain tuple, so a Float2 of 0 and 0.5 comes out as Float2((0,
  // 0.5)), with the inner parentheses belonging to the tuple. read_floats expects exactly that
  // shape.
  const auto floats = [](std::initializer_list<float> components) {
    std::vector<Node> items;
    for (float c : components) {
      items.push_back(Node::number(float_text(c)));
    }
    return Node::group("", std::move(items));
  };
  const LitExpr::Data& data = lit.data();
  // The tag decides which slot of the data is read, from 1 for Boolean to 7 for the string.
  // Reordering the alternatives of LitExpr::Data means renumbering these cases.
  switch (lit.ty()) {
    case Ty::Nil:
      return Node::word("Nil");
    case Ty::Boolean:
      return payload("Boolean", Node::word(std::get<1>(data) ? "true" : "false"));
    case Ty::Int:
      return payload("Int", Node::number(std::to_string(std::get<2>(data))));
    case Ty::Uint:
      return payload("Uint", Node::number(std::to_string(std::get<3>(data))));
    case Ty::Float:
      return payload("Float", Node::number(float_text(std::get<4>(data))));
    case Ty::Float2: {
      const glm::vec2 v = std::get<5>(data);
      return payload("Float2", floats({v.x, v.y}));
    }
    case Ty::Float3: {
      const glm::vec3 v = std::get<6>(data);
      return payload("Float3", floats({v.x, v.y, v.z}));
    }
    // Catches each tag not named above, so a new Ty value without its own case would be read from
    // the string slot.
    default:
      return payload("String", Node::quoted(std::get<7>(data)));
  }
}

// A variable with ident 3 becomes Var(VarExpr(ident: VarIdent(3))). An expression that is no
// variable is taken to be a literal, so a third kind of expression would need a branch before the
// last line.
Node expr_node(const Expr& expr) {
  if (const VarExpr* var = expr.as_var()) {
    return Node::group(
        "Var",
        {Node::group("VarExpr", {Node::field("ident", ident_node("VarIdent", var->ident.value))})});
  }
  return Node::group("Lit", {lit_node(expr.get_lit())});
}

// Builds the tree from the inside out: arguments, then the call, then the declaration record, then
// the VarDecl variant. The reader takes record fields in any order, so the order here only sets
// the layout of the file, but the names have to match those in read_var_decl and read_call.
Node stmt_node(const Stmt& stmt) {
  const VarDeclStmt& decl = stmt.var_decl;
  std::vector<Node> args;
  args.reserve(decl.init_expr.args.size());
  for (const Expr& arg : decl.init_expr.args) {
    args.push_back(expr_node(arg));
  }
  Node call = Node::group(
      "CallExpr", {Node::field("ident", ident_node("FuncIdent", decl.init_expr.ident.value)),
                   Node::field("args", Node::list(std::move(args)))});
  Node record =
      Node::group("VarDeclStmt", {Node::field("ident", ident_node("VarIdent", decl.ident.value)),
                                  Node::field("init_expr", std::move(call))});
  return Node::group("VarDecl", {std::move(record)});
}

// --- Reading ---

constexpr std::string_view variant_message = "Expected one value in variant `{}`";

// The text without one leading "+", or nullopt for a bare "+" or "+-".
std::optional<std::string_view> strip_plus(std::string_view text) {
  // std::from_chars accepts a leading minus but no plus, so the plus is removed first. "+5" gives
  // "5" and "-5" stays as it is. "+-5" is refused, since removing the plus would otherwise let it
  // pass as -5.
  if (!text.starts_with('+')) {
    return text;
  }
  text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || text.front() == '-') {
    return std::nullopt;
  }
  return text;
}

// Returns names.size() when the name is not in the list; callers must test for that before they
// use the index.
size_t find_name(std::span<const std::string_view> names, std::string_view name) {
  size_t index = 0;
  while (index < names.size() && names[index] != name) {
    ++index;
  }
  return index;
}

// Reads the typed project straight from the tokens: nothing of an unknown field is kept, so
// memory follows the program read, not the file. `depth` is the nesting of the value being
// read (the Project record is 0), so that skipped values share the reader's depth limit.
class ProjectReader {
 public:
  explicit ProjectReader(std::string_view text) : r_(text) {}

  const NotationError& error() const {
    // Call this only after read_project has returned false. It relies on the rule that no reading
    // method returns false without an error recorded in the reader.
    MV_ENSURE(r_.error().has_value(), "Project reader failed without an error");
    return *r_.error();
  }

  bool read_project(Project& project) {
    // The position in this array is the field index given to the callback, so 0 is version and 1
    // is stmts. The other record readers below use the same scheme; reordering a list means
    // changing its callback as well.
    static constexpr std::array<std::string_view, 2> names = {"version", "stmts"};
    return read_record("Project", names, 0,
                       [&](size_t field, size_t depth) {
                         return field == 0 ? read_unsigned(project.version)
                                           : read_stmts(project.stmts, depth);
                       }) &&
           r_.finish();
  }

 private:
  // An optional record name, which must be `name`, and "(".
  bool open_group(std::string_view name, TextPosition start) {
    // A name without "(" after it is reported as a missing struct before the name itself is
    // compared. `found` is a view into the text, so it stays valid while the reader moves on.
    if (r_.word_follows()) {
      const std::string_view found = r_.read_word();
      if (!r_.skip_trivia()) {
        return false;
      }
      if (r_.at_end()) {
        // The description is empty because fail_here replaces it with "Unexpected end of file"
        // when the text has ended. The other calls with an empty text rely on the same rule.
        return r_.fail_here("");
      }
      if (r_.peek() != '(') {
        return r_.fail(start, fmt::format("Expected struct `{}`", name));
      }
      if (found != name) {
        return r_.fail(start, fmt::format("Expected struct `{}` but found `{}`", name, found));
      }
    }
    if (r_.consume('(')) {
      return true;
    }
    return r_.fail_here(fmt::format("Expected struct `{}`", name));  // nothing read: at start
  }

  // A record with named fields in any order; read_field(index in `names`, depth) reads the
  // value of a known field, unknown fields are checked and skipped.
  template <typename ReadField>
  bool read_record(std::string_view name, std::span<const std::string_view> names, size_t depth,
                   ReadField&& read_field) {
    if (!r_.skip_trivia()) {
      return false;
    }
    const TextPosition start = r_.position();
    if (!open_group(name, start)) {
      return false;
    }
    // Sized for records of up to four known fields. A longer names list needs a larger array, as
    // `seen` is indexed with the position in that list.
    std::array<bool, 4> seen{};
    while (true) {
      if (!r_.skip_trivia()) {
        return false;
      }
      // Testing for ")" at the top of each round accepts both an empty record and a comma after
      // the last field, because read_separator leaves the ")" in place. An empty "Project()" thus
      // gets through the loop and fails below on the missing version.
      if (r_.consume(')')) {
        break;
      }
      if (!r_.word_follows()) {
        return r_.fail_here("Expected field name");
      }
      const TextPosition key_position = r_.position();
      const std::string_view key = r_.read_word();
      if (!r_.skip_trivia()) {
        return false;
      }
      if (!r_.consume(':')) {
        return r_.fail_here("Expected colon");
      }
      const size_t index = find_name(names, key);
      if (index == names.size()) {
        // The null node makes the reader check the value without storing it. Passing depth + 1
        // counts the levels already open, so an unknown value deep in the program cannot start
        // again from zero and exceed the nesting limit.
        if (!r_.read_value(nullptr, depth + 1)) {
          return false;
        }
      } else {
        // The first value has already been stored by now, so a repeated field is refused rather
        // than allowed to overwrite it. Repeated unknown fields are not tracked and pass.
        if (seen[index]) {
          return r_.fail(key_position, fmt::format("Duplicate field `{}`", key));
        }
        seen[index] = true;
        if (!read_field(index, depth + 1)) {
          return false;
        }
      }
      if (!r_.read_separator(')', "Expected end of struct")) {
        return false;
      }
    }
    // Every known field is required. The error points at the start of the record and names the
    // first missing field in the order of `names`, not in the order of the file.
    for (size_t i = 0; i < names.size(); ++i) {
      if (!seen[i]) {
        return r_.fail(start, fmt::format("Missing field `{}`", names[i]));
      }
    }
    return true;
  }

  // A one-value record such as VarIdent(3), the name optional.
  bool read_wrapper(std::string_view name, uint64_t& value) {
    if (!r_.skip_trivia()) {
      return false;
    }
    // The value may be followed by one comma, so VarIdent(3,) reads as 3. With VarIdent(3, 4) the
    // separator is skipped, the 4 is found where ")" must stand, and the read fails.
    if (!open_group(name, r_.position()) || !read_unsigned(value) ||
        !r_.read_separator(')', "Expected end of struct") || !r_.skip_trivia()) {
      return false;
    }
    return r_.consume(')') || r_.fail_here("Expected end of struct");
  }

  // A variant name out of `names`, and whether "(" follows (consumed).
  bool read_variant(std::span<const std::string_view> names, size_t& index, bool& has_value,
                    TextPosition& start, std::string_view& name) {
    if (!r_.skip_trivia()) {
      return false;
    }
    start = r_.position();
    if (!r_.word_follows()) {
      return r_.fail_here("Expected variant");
    }
    name = r_.read_word();
    index = find_name(names, name);
    if (index == names.size()) {
      return r_.fail(start, fmt::format("Unknown variant `{}`", name));
    }
    if (!r_.skip_trivia()) {
      return false;
    }
    // "(" is consumed here, so the caller has to either read a value and close the variant or
    // report an error. Blanks and comments between the name and the "(" are allowed.
    has_value = r_.consume('(');
    return true;
  }

  // The ")" after a variant's value, an optional comma before it.
  bool close_variant(TextPosition start, std::string_view name) {
    if (!r_.skip_trivia()) {
      return false;
    }
    if (r_.consume(',') && !r_.skip_trivia()) {
      return false;
    }
    if (r_.consume(')')) {
      return true;
    }
    // A second value, as in Lit(Nil, Nil), is reported at the variant's name, not at the extra
    // value. Only a text that ends early is reported at the current position.
    return r_.at_end() ? r_.fail_here("") : r_.fail(start, fmt::format(variant_message, name));
  }

  // Reads the value of the variant at `start` with `read` and closes it.
  template <typename Read>
  bool read_variant_value(bool has_value, TextPosition start, std::string_view name, Read&& read) {
    // If skip_trivia fails, say on an unclosed block comment, its error is already recorded. The
    // fail call then only returns false, since the first error sticks, and the more exact message
    // survives.
    if (!has_value || !r_.skip_trivia() || r_.consume(')')) {
      return r_.fail(start, fmt::format(variant_message, name));  // also "Lit()"
    }
    return read() && close_variant(start, name);
  }

  // A number token; fails with `expected` at anything else.
  bool read_token(std::string_view& token, TextPosition& at, const char* expected) {
    if (!r_.skip_trivia()) {
      return false;
    }
    at = r_.position();
    if (!r_.number_follows()) {
      return r_.fail_here(expected);
    }
    token = r_.read_number();
    return true;
  }

  template <typename T>
  bool read_unsigned(T& value) {
    std::string_view text;
    TextPosition at;
    if (!read_token(text, at, "Expected integer")) {
      return false;
    }
    // This test guarantees that the whole token is used, as `end` is not looked at afterwards.
    // Without it, "12.5" would be read as 12, because std::from_chars stops at the point and
    // reports success. It also refuses a sign, so "+1" is no unsigned integer here.
    if (text.find_first_not_of("0123456789") != std::string_view::npos) {
      return r_.fail(at, "Expected integer");
    }
    // The range follows from T: for a uint32_t, 4294967295 is accepted and 4294967296 gives
    // "Integer out of range".
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
      return r_.fail(at, "Integer out of range");
    }
    return ec == std::errc() || r_.fail(at, "Expected integer");
  }

  bool read_signed(int32_t& value) {
    std::string_view token;
    TextPosition at;
    if (!read_token(token, at, "Expected integer")) {
      return false;
    }
    const std::optional<std::string_view> text = strip_plus(token);
    // `digits` is the token without its sign and serves only for the check; the conversion uses
    // `text`, which still has the minus. A token refused by strip_plus gives empty digits, so the
    // next test returns before `text` is dereferenced. "-2147483648" passes, while "2147483648" is
    // out of range.
    const std::string_view digits = !text                    ? std::string_view()
                                    : text->starts_with('-') ? text->substr(1)
                                                             : *text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
      return r_.fail(at, "Expected integer");
    }
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (ec == std::errc::result_out_of_range) {
      return r_.fail(at, "Integer out of range");
    }
    return ec == std::errc() || r_.fail(at, "Expected integer");
  }

  // Only the characters 0-9 . + - e E, so the words NaN and inf are refused.
  bool read_float(float& value) {
    std::string_view token;
    TextPosition at;
    if (!read_token(token, at, "Expected float")) {
      return false;
    }
    const std::optional<std::string_view> text = strip_plus(token);
    if (!text || token.find_first_not_of("0123456789.+-eE") != std::string_view::npos) {
      return r_.fail(at, "Expected float");
    }
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    // Compared before the error code, so a token read only in part counts as malformed: "1.2.3"
    // stops at the second point and gives "Expected float". For "1e999" std::from_chars consumes
    // the whole token and reports the range, which leads to "Float out of range".
    if (end != text->data() + text->size()) {
      return r_.fail(at, "Expected float");
    }
    if (ec == std::errc::result_out_of_range) {
      return r_.fail(at, "Float out of range");
    }
    return ec == std::errc() || r_.fail(at, "Expected float");
  }

  template <size_t N>
  bool read_floats(std::array<float, N>& values) {
    if (!r_.skip_trivia()) {
      return false;
    }
    const TextPosition start = r_.position();
    const std::string message = fmt::format("Expected tuple of {} floats", N);
    // A wrong number of values is reported at the start of the tuple, with the number expected,
    // because no single element is at fault.
    const auto fail_count = [&] {
      return r_.at_end() ? r_.fail_here("") : r_.fail(start, message);
    };
    if (!r_.consume('(')) {
      return fail_count();
    }
    for (size_t i = 0; i < N; ++i) {
      if (!r_.skip_trivia()) {
        return false;
      }
      // Finds a tuple that is too short. For three floats, "(0, 0.5)" reaches ")" at i = 2 and
      // fails with "Expected tuple of 3 floats", where read_float would only say "Expected float".
      if (r_.at_end() || r_.peek() == ')') {
        return fail_count();
      }
      if (!read_float(values[i]) || !r_.read_separator(')', "Expected end of struct")) {
        return false;
      }
    }
    // The separator after the last float may have been a comma, with blanks behind it, so these
    // are skipped before the ")" is looked for. In "(1, 2, 3, 4)" read as three floats, the 4
    // stands here and the count is refused.
    if (!r_.skip_trivia()) {
      return false;
    }
    return r_.consume(')') || fail_count();
  }

  bool read_boolean(bool& value) {
    if (!r_.skip_trivia()) {
      return false;
    }
    const TextPosition at = r_.position();
    if (!r_.word_follows()) {
      return r_.fail_here("Expected boolean");
    }
    const std::string_view word = r_.read_word();
    if (word != "true" && word != "false") {
      return r_.fail(at, "Expected boolean");
    }
    value = word == "true";
    return true;
  }

  bool read_string(std::string& value) {
    if (!r_.skip_trivia()) {
      return false;
    }
    // read_text requires a quote to come next, and peek is valid only before the end, so both are
    // tested first and in this order.
    if (r_.at_end() || r_.peek() != '"') {
      return r_.fail_here("Expected string");
    }
    return r_.read_text(value);
  }

  // A list; read_item(depth) reads one element.
  template <typename ReadItem>
  bool read_list(size_t depth, ReadItem&& read_item) {
    if (!r_.skip_trivia()) {
      return false;
    }
    if (!r_.consume('[')) {
      return r_.fail_here("Expected list");
    }
    while (true) {
      if (!r_.skip_trivia()) {
        return false;
      }
      // Looked for before each element, which accepts "[]" as well as a comma after the last
      // element.
      if (r_.consume(']')) {
        return true;
      }
      if (!read_item(depth + 1) || !r_.read_separator(']', "Expected end of list")) {
        return false;
      }
    }
  }

  bool read_stmts(Prog& stmts, size_t depth) {
    static constexpr std::array<std::string_view, 1> names = {"VarDecl"};
    return read_list(depth, [&](size_t item_depth) {
      size_t index = 0;
      bool has_value = false;
      TextPosition start;
      std::string_view name;
      return read_variant(names, index, has_value, start, name) &&
             read_variant_value(has_value, start, name, [&] {
               // The statement is added first and then filled in place. When reading fails, a
               // half-filled one stays at the end of the list, so the Project must be discarded
               // after an error, as read_project_text does. The extra level of depth is the
               // VarDecl group around the record.
               return read_var_decl(stmts.emplace_back().var_decl, item_depth + 1);
             });
    });
  }

  bool read_var_decl(VarDeclStmt& decl, size_t depth) {
    static constexpr std::array<std::string_view, 2> names = {"ident", "init_expr"};
    return read_record("VarDeclStmt", names, depth, [&](size_t field, size_t field_depth) {
      return field == 0 ? read_wrapper("VarIdent", decl.ident.value)
                        : read_call(decl.init_expr, field_depth);
    });
  }

  bool read_call(CallExpr& call, size_t depth) {
    static constexpr std::array<std::string_view, 2> names = {"ident", "args"};
    return read_record("CallExpr", names, depth, [&](size_t field, size_t field_depth) {
      if (field == 0) {
        return read_wrapper("FuncIdent", call.ident.value);
      }
      // Elements are appended one by one, so the list has to start empty. A second args field
      // cannot reach this line, as read_record refuses duplicates first.
      call.args.clear();
      return read_list(field_depth,
                       [&](size_t item_depth) { return read_expr(call.args, item_depth); });
    });
  }

  bool read_expr(std::vector<Expr>& args, size_t depth) {
    static constexpr std::array<std::string_view, 2> names = {"Lit", "Var"};
    size_t index = 0;
    bool has_value = false;
    TextPosition start;
    std::string_view name;
    if (!read_variant(names, index, has_value, start, name)) {
      return false;
    }
    return read_variant_value(has_value, start, name, [&] {
      if (index == 0) {
        return read_lit(args, depth + 1);
      }
      static constexpr std::array<std::string_view, 1> fields = {"ident"};
      VarExpr var;
      // The callback ignores the index because the record has a single known field. The variable
      // is added to `args` only after its whole record has been read, so a failure here leaves no
      // partial argument behind.
      if (!read_record("VarExpr", fields, depth + 1,
                       [&](size_t, size_t) { return read_wrapper("VarIdent", var.ident.value); })) {
        return false;
      }
      args.emplace_back(var);
      return true;
    });
  }

  // Reads the variant inside "Lit(...)", while read_expr handles the outer one. The depth is not
  // needed, since literals contain no records and therefore no unknown fields to skip.
  bool read_lit(std::vector<Expr>& args, size_t) {
    static constexpr std::array<std::string_view, 8> names = {
        "Nil", "Boolean", "Int", "Uint", "Float", "Float2", "Float3", "String"};
    size_t index = 0;
    bool has_value = false;
    TextPosition start;
    std::string_view name;
    if (!read_variant(names, index, has_value, start, name)) {
      return false;
    }
    // Nil is the one variant without a value and must skip read_variant_value, which insists on
    // one. Even "Nil()" is refused.
    if (index == 0) {
      if (has_value) {
        return r_.fail(start, "Variant `Nil` takes no value");
      }
      args.emplace_back(LitExpr::make_nil());
      return true;
    }
    return read_variant_value(has_value, start, name, [&] {
      // The cases are positions in `names`, with String at 7 falling to default. The comma
      // expression in each case adds the literal only if its value was read, and then yields true.
      switch (index) {
        case 1: {
          bool b = false;
          return read_boolean(b) && (args.emplace_back(LitExpr::make_boolean(b)), true);
        }
        case 2: {
          int32_t i = 0;
          return read_signed(i) && (args.emplace_back(LitExpr::make_int(i)), true);
        }
        case 3: {
          uint32_t u = 0;
          return read_unsigned(u) && (args.emplace_back(LitExpr::make_uint(u)), true);
        }
        case 4: {
          float f = 0;
          return read_float(f) && (args.emplace_back(LitExpr::make_float(f)), true);
        }
        case 5: {
          std::array<float, 2> v{};
          return read_floats(v) && (args.emplace_back(LitExpr::make_float2({v[0], v[1]})), true);
        }
        case 6: {
          std::array<float, 3> v{};
          return read_floats(v) &&
                 (args.emplace_back(LitExpr::make_float3({v[0], v[1], v[2]})), true);
        }
        default: {
          std::string text;
          return read_string(text) &&
                 (args.emplace_back(LitExpr::make_string(std::move(text))), true);
        }
      }
    });
  }

  // Holds the offset, the position and the first error for all methods above. It only views the
  // text, so the text must outlive the ProjectReader.
  NotationReader r_;
};

}  // namespace

// The detail is shown for the two serialization kinds only; for the others it is ignored, so a
// text placed there never reaches the user.
std::string to_string(const ProjectError& error) {
  switch (error.kind) {
    case ProjectError::Kind::Serialization:
      return fmt::format("An error occurred while serializing project file: {}", error.detail);
    case ProjectError::Kind::Deserialization:
      return fmt::format("An error occurred while deserializing project file: {}", error.detail);
    case ProjectError::Kind::FileNotFound:
      return "File was not found.";
    case ProjectError::Kind::PermissionDenied:
      return "Permission denied while accessing the file.";
    case ProjectError::Kind::Other:
      break;
  }
  return "An unexpected error occurred.";
}

Result<std::string, ProjectError> write_project_text(const Project& project) {
  std::vector<Node> stmts;
  stmts.reserve(project.stmts.size());
  for (const Stmt& stmt : project.stmts) {
    stmts.push_back(stmt_node(stmt));
  }
  const Node root =
      Node::group("Project", {Node::field("version", Node::number(std::to_string(project.version))),
                              Node::field("stmts", Node::list(std::move(stmts)))});
  // The tree is valid notation by construction, so what can fail here is a string literal that is
  // not valid UTF-8.
  Result<std::string, std::string> text = write_notation(root);
  if (!text) {
    return make_error(error_of(ProjectError::Kind::Serialization, std::move(text).error()));
  }
  return std::move(text).value();
}

Result<Project, ProjectError> read_project_text(std::string_view text) {
  // NotationReader requires text that has passed this check, so it has to come before the reader
  // starts. The detail carries the position, as in "3:12: Expected colon".
  if (std::optional<NotationError> error = check_notation_utf8(text)) {
    return make_error(error_of(ProjectError::Kind::Deserialization, to_string(*error)));
  }
  Project project;
  ProjectReader reader(text);
  if (!reader.read_project(project)) {
    return make_error(error_of(ProjectError::Kind::Deserialization, to_string(reader.error())));
  }
  return project;
}

namespace {

// Native path texts: bytes on Linux, UTF-16 on Windows, where "\\" separates folders too.
using NativeView = std::basic_string_view<std::filesystem::path::value_type>;
#ifdef _WIN32
constexpr NativeView path_separators = L"/\\";
constexpr NativeView project_extension = L".morvex";
#else
constexpr NativeView path_separators = "/";
constexpr NativeView project_extension = ".morvex";
#endif

}  // namespace

// Adds the extension to the last part of the path unless it is there already: "a/b" gives
// "a/b.morvex" and "a/b.morvex" stays. A path ending in a separator has an empty last part and is
// returned unchanged.
std::filesystem::path project_file_path(const std::filesystem::path& path) {
  const NativeView text = path.native();
  const size_t separator = text.find_last_of(path_separators);
  const NativeView name = separator == NativeView::npos ? text : text.substr(separator + 1);
  // "", "." and "..": no file name to give an extension.
  if (name.size() <= 2 && name.find_first_not_of('.') == NativeView::npos) {
    return path;
  }
  const size_t dot = name.rfind('.');
  // dot > 0 demands a name before the extension, so a file called just ".morvex" becomes
  // ".morvex.morvex". The comparison is exact, so "b.MORVEX" gets the extension added too.
  if (dot != NativeView::npos && dot > 0 && name.substr(dot) == project_extension) {
    return path;
  }
  // Appended, not swapped in: "b.txt" becomes "b.txt.morvex", which keeps names with points in
  // them whole.
  return std::filesystem::path::string_type(text) += project_extension;
}

Result<std::filesystem::path, ProjectError> save_project(const std::filesystem::path& path,
                                                         const Project& project) {
  // The text is completed before the file is touched, so a project that cannot be written as
  // notation leaves an existing file as it was.
  Result<std::string, ProjectError> text = write_project_text(project);
  if (!text) {
    return make_error(std::move(text).error());
  }
  const std::filesystem::path target = project_file_path(path);
  Result<Ok, FileError> written = replace_file(target, *text);
  if (!written) {
    return make_error(error_from_system(written.error().code));
  }
  // The path returned may differ from the one passed in because of the added extension; callers
  // that want to reopen the file need this one, as open_project uses its path unchanged.
  return target;
}

Result<Project, ProjectError> open_project(const std::filesystem::path& path) {
  // A file within the size limit whose program still does not fit in memory is the user's to
  // see, not the end of the program.
  try {
    Result<std::string, FileError> bytes =
        read_file(path, read_buffer_size, max_project_file_size);
    if (!bytes) {
      const FileError& error = bytes.error();
      // Tested before the stage and the system code, so that the limit is named in the message.
      // The shift by 20 turns bytes into whole MiB: 16777216 becomes 16.
      if (error.kind == FileError::Kind::TooLarge) {
        return make_error(error_of(ProjectError::Kind::Deserialization,
                                   fmt::format("File is larger than {} MiB",
                                               max_project_file_size >> 20)));
      }
      // A failure while reading keeps its own description as detail. Failures at other stages go
      // through error_from_system, which tells a missing file from a refused one.
      if (error.stage == FileError::Stage::Read) {
        return make_error(error_of(ProjectError::Kind::Deserialization, to_string(error)));
      }
      return make_error(error_from_system(error.code));
    }
    return read_project_text(*bytes);
  } catch (const std::bad_alloc&) {
    return make_error(error_of(ProjectError::Kind::Deserialization, "Out of memory"));
  }
}

}  // namespace morvex::interpreter
