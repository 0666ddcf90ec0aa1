#include "interpreter/project.h"

#include "interpreter/file_access.h"
#include "interpreter/float_text.h"
#include "interpreter/notation.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <charconv>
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

Node lit_node(const LitExpr& lit) {
  const auto payload = [](std::string_view name, Node value) {
    return Node::group(std::string(name), {std::move(value)});
  };
  const auto floats = [](std::initializer_list<float> components) {
    std::vector<Node> items;
    for (float c : components) {
      items.push_back(Node::number(float_text(c)));
    }
    return Node::group("", std::move(items));
  };
  const LitExpr::Data& data = lit.data();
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
    default:
      return payload("String", Node::quoted(std::get<7>(data)));
  }
}

Node expr_node(const Expr& expr) {
  if (const VarExpr* var = expr.as_var()) {
    return Node::group(
        "Var",
        {Node::group("VarExpr", {Node::field("ident", ident_node("VarIdent", var->ident.value))})});
  }
  return Node::group("Lit", {lit_node(expr.get_lit())});
}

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

// Reads the typed project out of a document. Every function returns false once an error is
// recorded; the document's depth is bounded by the parser.
class ProjectReader {
 public:
  std::optional<NotationError> error;

  bool read_project(const Node& node, Project& project) {
    std::array<const Node*, 2> fields{};
    return read_record(node, "Project", {{"version", "stmts"}}, fields) &&
           read_unsigned(*fields[0], project.version) && read_stmts(*fields[1], project.stmts);
  }

 private:
  bool fail(TextPosition at, std::string description) {
    if (!error) {
      error = NotationError{at, std::move(description)};
    }
    return false;
  }

  // A record with named fields; `fields` receives the fields in the order of `names`.
  bool read_record(const Node& node, std::string_view name, std::span<const std::string_view> names,
                   std::span<const Node*> fields) {
    if (node.kind != NotationKind::Group || (!node.items.empty() && !node.has_fields())) {
      return fail(node.position, fmt::format("Expected struct `{}`", name));
    }
    if (!node.text.empty() && node.text != name) {
      return fail(node.position,
                  fmt::format("Expected struct `{}` but found `{}`", name, node.text));
    }
    for (const Node& item : node.items) {
      size_t index = 0;
      while (index < names.size() && names[index] != item.key) {
        ++index;
      }
      if (index == names.size()) {
        if (!check_well_formed(item)) {
          return false;
        }
        continue;
      }
      if (fields[index] != nullptr) {
        return fail(item.key_position, fmt::format("Duplicate field `{}`", item.key));
      }
      fields[index] = &item;
    }
    for (size_t i = 0; i < names.size(); ++i) {
      if (fields[i] == nullptr) {
        return fail(node.position, fmt::format("Missing field `{}`", names[i]));
      }
    }
    return true;
  }

  // Unknown fields are skipped, but their numbers must still be numbers.
  bool check_well_formed(const Node& node) {
    if (node.kind == NotationKind::Number && !is_number(node.text)) {
      return fail(node.position, "Expected number");
    }
    for (const Node& item : node.items) {
      if (!check_well_formed(item)) {
        return false;
      }
    }
    return true;
  }

  static bool has_only_float_chars(std::string_view text) {
    return text.find_first_not_of("0123456789.+-eE") == std::string_view::npos;
  }

  // The text without one leading "+", or nullopt for a bare "+" or "+-".
  static std::optional<std::string_view> strip_plus(std::string_view text) {
    if (!text.starts_with('+')) {
      return text;
    }
    text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || text.front() == '-') {
      return std::nullopt;
    }
    return text;
  }

  static bool is_number(std::string_view text) {
    const auto digits = strip_plus(text);
    if (!has_only_float_chars(text) || !digits) {
      return false;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(digits->data(), digits->data() + digits->size(), value);
    return (ec == std::errc() || ec == std::errc::result_out_of_range) &&
           end == digits->data() + digits->size();
  }

  // A one-value group such as VarIdent(3), the name optional.
  bool read_wrapper(const Node& node, std::string_view name, uint64_t& value) {
    if (node.kind != NotationKind::Group) {
      return fail(node.position, fmt::format("Expected struct `{}`", name));
    }
    if (!node.text.empty() && node.text != name) {
      return fail(node.position,
                  fmt::format("Expected struct `{}` but found `{}`", name, node.text));
    }
    if (node.items.empty()) {
      return fail(node.position, "Expected integer");
    }
    if (node.has_fields()) {
      return fail(node.items.front().key_position, "Expected integer");
    }
    if (node.items.size() > 1) {
      return fail(node.items[1].position, "Expected end of struct");
    }
    return read_unsigned(node.items.front(), value);
  }

  // A variant: a bare name, or a name with one value in parentheses (`payload` set).
  bool read_variant(const Node& node, std::span<const std::string_view> names, size_t& index,
                    const Node*& payload) {
    if (node.kind != NotationKind::Word &&
        (node.kind != NotationKind::Group || node.text.empty())) {
      return fail(node.position, "Expected variant");
    }
    index = 0;
    while (index < names.size() && names[index] != node.text) {
      ++index;
    }
    if (index == names.size()) {
      return fail(node.position, fmt::format("Unknown variant `{}`", node.text));
    }
    payload = nullptr;
    if (node.kind == NotationKind::Group) {
      if (node.items.size() != 1 || node.has_fields()) {
        return fail(node.position, fmt::format("Expected one value in variant `{}`", node.text));
      }
      payload = &node.items.front();
    }
    return true;
  }

  bool require_payload(const Node& node, const Node* payload) {
    if (payload == nullptr) {
      return fail(node.position, fmt::format("Expected one value in variant `{}`", node.text));
    }
    return true;
  }

  template <typename T>
  bool read_unsigned(const Node& node, T& value) {
    const std::string_view text = node.text;
    if (node.kind != NotationKind::Number || text.empty() ||
        text.find_first_not_of("0123456789") != std::string_view::npos) {
      return fail(node.position, "Expected integer");
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
      return fail(node.position, "Integer out of range");
    }
    return ec == std::errc() || fail(node.position, "Expected integer");
  }

  bool read_signed(const Node& node, int32_t& value) {
    const std::optional<std::string_view> text = strip_plus(node.text);
    const std::string_view digits = !text                    ? std::string_view()
                                    : text->starts_with('-') ? text->substr(1)
                                                             : *text;
    if (node.kind != NotationKind::Number || digits.empty() ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
      return fail(node.position, "Expected integer");
    }
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (ec == std::errc::result_out_of_range) {
      return fail(node.position, "Integer out of range");
    }
    return ec == std::errc() || fail(node.position, "Expected integer");
  }

  // Only the characters 0-9 . + - e E, so the words NaN and inf are refused.
  bool read_float(const Node& node, float& value) {
    const std::optional<std::string_view> text = strip_plus(node.text);
    if (node.kind != NotationKind::Number || !has_only_float_chars(node.text) || !text) {
      return fail(node.position, "Expected float");
    }
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (end != text->data() + text->size()) {
      return fail(node.position, "Expected float");
    }
    if (ec == std::errc::result_out_of_range) {
      return fail(node.position, "Float out of range");
    }
    return ec == std::errc() || fail(node.position, "Expected float");
  }

  template <size_t N>
  bool read_floats(const Node& node, std::array<float, N>& values) {
    if (node.kind != NotationKind::Group || !node.text.empty() || node.has_fields() ||
        node.items.size() != N) {
      return fail(node.position, fmt::format("Expected tuple of {} floats", N));
    }
    for (size_t i = 0; i < N; ++i) {
      if (!read_float(node.items[i], values[i])) {
        return false;
      }
    }
    return true;
  }

  bool read_boolean(const Node& node, bool& value) {
    if (node.kind != NotationKind::Word || (node.text != "true" && node.text != "false")) {
      return fail(node.position, "Expected boolean");
    }
    value = node.text == "true";
    return true;
  }

  bool read_list(const Node& node) {
    return node.kind == NotationKind::List || fail(node.position, "Expected list");
  }

  bool read_stmts(const Node& node, Prog& stmts) {
    if (!read_list(node)) {
      return false;
    }
    stmts.reserve(node.items.size());
    for (const Node& item : node.items) {
      size_t index = 0;
      const Node* payload = nullptr;
      if (!read_variant(item, {{"VarDecl"}}, index, payload) || !require_payload(item, payload) ||
          !read_var_decl(*payload, stmts.emplace_back().var_decl)) {
        return false;
      }
    }
    return true;
  }

  bool read_var_decl(const Node& node, VarDeclStmt& decl) {
    std::array<const Node*, 2> fields{};
    return read_record(node, "VarDeclStmt", {{"ident", "init_expr"}}, fields) &&
           read_wrapper(*fields[0], "VarIdent", decl.ident.value) &&
           read_call(*fields[1], decl.init_expr);
  }

  bool read_call(const Node& node, CallExpr& call) {
    std::array<const Node*, 2> fields{};
    if (!read_record(node, "CallExpr", {{"ident", "args"}}, fields) ||
        !read_wrapper(*fields[0], "FuncIdent", call.ident.value) || !read_list(*fields[1])) {
      return false;
    }
    call.args.reserve(fields[1]->items.size());
    for (const Node& item : fields[1]->items) {
      std::optional<Expr> arg = read_expr(item);
      if (!arg) {
        return false;
      }
      call.args.push_back(std::move(*arg));
    }
    return true;
  }

  std::optional<Expr> read_expr(const Node& node) {
    size_t index = 0;
    const Node* payload = nullptr;
    if (!read_variant(node, {{"Lit", "Var"}}, index, payload) || !require_payload(node, payload)) {
      return std::nullopt;
    }
    if (index == 1) {
      std::array<const Node*, 1> fields{};
      VarExpr var;
      if (!read_record(*payload, "VarExpr", {{"ident"}}, fields) ||
          !read_wrapper(*fields[0], "VarIdent", var.ident.value)) {
        return std::nullopt;
      }
      return Expr(var);
    }
    std::optional<LitExpr> lit = read_lit(*payload);
    if (!lit) {
      return std::nullopt;
    }
    return Expr(std::move(*lit));
  }

  std::optional<LitExpr> read_lit(const Node& node) {
    static constexpr std::array<std::string_view, 8> names = {
        "Nil", "Boolean", "Int", "Uint", "Float", "Float2", "Float3", "String"};
    size_t index = 0;
    const Node* payload = nullptr;
    if (!read_variant(node, names, index, payload)) {
      return std::nullopt;
    }
    if (index == 0) {
      if (payload != nullptr) {
        fail(node.position, "Variant `Nil` takes no value");
        return std::nullopt;
      }
      return LitExpr::make_nil();
    }
    if (!require_payload(node, payload)) {
      return std::nullopt;
    }
    const Node& value = *payload;
    switch (index) {
      case 1: {
        bool b = false;
        return read_boolean(value, b) ? std::optional(LitExpr::make_boolean(b)) : std::nullopt;
      }
      case 2: {
        int32_t i = 0;
        return read_signed(value, i) ? std::optional(LitExpr::make_int(i)) : std::nullopt;
      }
      case 3: {
        uint32_t u = 0;
        return read_unsigned(value, u) ? std::optional(LitExpr::make_uint(u)) : std::nullopt;
      }
      case 4: {
        float f = 0;
        return read_float(value, f) ? std::optional(LitExpr::make_float(f)) : std::nullopt;
      }
      case 5: {
        std::array<float, 2> v{};
        return read_floats(value, v) ? std::optional(LitExpr::make_float2({v[0], v[1]}))
                                     : std::nullopt;
      }
      case 6: {
        std::array<float, 3> v{};
        return read_floats(value, v) ? std::optional(LitExpr::make_float3({v[0], v[1], v[2]}))
                                     : std::nullopt;
      }
      default:
        if (value.kind != NotationKind::Text) {
          fail(value.position, "Expected string");
          return std::nullopt;
        }
        return LitExpr::make_string(value.text);
    }
  }
};

}  // namespace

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
  Result<std::string, std::string> text = write_notation(root);
  if (!text) {
    return make_error(error_of(ProjectError::Kind::Serialization, std::move(text).error()));
  }
  return std::move(text).value();
}

Result<Project, ProjectError> read_project_text(std::string_view text) {
  Result<Node, NotationError> document = parse_notation(text);
  if (!document) {
    return make_error(error_of(ProjectError::Kind::Deserialization, to_string(document.error())));
  }
  Project project;
  ProjectReader reader;
  if (!reader.read_project(*document, project)) {
    return make_error(error_of(ProjectError::Kind::Deserialization, to_string(*reader.error)));
  }
  return project;
}

std::filesystem::path project_file_path(const std::filesystem::path& path) {
  const std::string& text = path.native();
  const size_t name_start = text.rfind('/') == std::string::npos ? 0 : text.rfind('/') + 1;
  const std::string_view name = std::string_view(text).substr(name_start);
  if (name.empty() || name == "." || name == "..") {
    return path;  // no file name to give an extension
  }
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0 && name.substr(dot + 1) == "morvex") {
    return path;
  }
  return text + ".morvex";
}

Result<std::filesystem::path, ProjectError> save_project(const std::filesystem::path& path,
                                                         const Project& project) {
  Result<std::string, ProjectError> text = write_project_text(project);
  if (!text) {
    return make_error(std::move(text).error());
  }
  const std::filesystem::path target = project_file_path(path);
  Result<Ok, FileError> written = replace_file(target, *text);
  if (!written) {
    return make_error(error_from_system(written.error().code));
  }
  return target;
}

Result<Project, ProjectError> open_project(const std::filesystem::path& path) {
  Result<std::string, FileError> bytes = read_file(path, read_buffer_size);
  if (!bytes) {
    const FileError& error = bytes.error();
    if (error.stage == FileError::Stage::Read) {
      return make_error(error_of(ProjectError::Kind::Deserialization,
                                 std::system_category().message(error.code)));
    }
    return make_error(error_from_system(error.code));
  }
  return read_project_text(*bytes);
}

}  // namespace morvex::interpreter
