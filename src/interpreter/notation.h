#pragma once
// The text notation of project files: a small document model, its reader and its writer.
//
// A document is one value:
//   word     Nil, true, LitExpr          (a unit variant or a bool)
//   number   1, -3, 0.5, 1e5             (kept as written; the caller reads it as its type)
//   text     "a\tb\u{301}"               (decoded)
//   list     [a, b, c]                   (trailing comma optional)
//   group    Name(a, b) or Name(key: a, other: b), the name optional: "(0, 0.5, 1)" is a
//            tuple, "VarIdent(0)" a wrapper, "Lit(Nil)" a variant, "(ident: x)" a record.
// Between tokens the reader skips blanks, tabs, CR, LF, "//" line comments and "/* */" block
// comments (not nested).
//
// The writer lays a document out the way project files are written: records with fields
// one field per line, lists one element per line, every line end CR LF, four blanks per
// level, a comma after every field and element; groups without fields and empty lists stay
// on one line.

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::interpreter {

// Nesting deeper than this is refused by the reader, so that a hostile file cannot exhaust
// the stack. Project files nest 9 levels deep.
inline constexpr size_t max_notation_depth = 128;

// Line and column in the text, both counted from 1; columns count characters, not bytes.
struct TextPosition {
  size_t line = 1;
  size_t column = 1;

  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

enum class NotationKind : uint8_t {
  Word,
  Number,
  Text,
  List,
  Group,
};

struct NotationNode {
  NotationKind kind = NotationKind::Word;
  // Where the value begins (for a named group, its name).
  TextPosition position;
  // Word and Number: the token as written. Text: the decoded text. Group: the name, or empty.
  std::string text;
  // The field name when this node is a field of a group; empty otherwise.
  std::string key;
  TextPosition key_position;
  // List elements, or the members of a group (all with keys, or all without).
  std::vector<NotationNode> items;

  // True for a group whose members are named fields.
  bool has_fields() const { return !items.empty() && !items.front().key.empty(); }

  static NotationNode word(std::string text);
  static NotationNode number(std::string text);
  static NotationNode quoted(std::string text);
  static NotationNode list(std::vector<NotationNode> items);
  static NotationNode group(std::string name, std::vector<NotationNode> items);
  // `value` as the field `key` of a group.
  static NotationNode field(std::string key, NotationNode value);
};

// Same kinds, texts, keys and items throughout; positions are ignored.
bool same_notation(const NotationNode& a, const NotationNode& b);

struct NotationError {
  TextPosition position;
  std::string description;
};

// "3:12: Expected colon".
std::string to_string(const NotationError& error);

// Reads one document from `text`, which must be valid UTF-8 and hold nothing but whitespace
// and comments after the value. Errors: "Invalid UTF-8", "Unexpected end of file", "Expected
// value", "Unexpected character `{}`", "Expected colon", "Expected field name", "Expected end
// of struct", "Expected end of list", "Invalid escape sequence", "Invalid UTF-8 in text",
// "Unclosed block comment", "Nesting deeper than 128 levels", "Non-whitespace trailing
// characters".
[[nodiscard]] Result<NotationNode, NotationError> parse_notation(std::string_view text);

// The UTF-8 check parse_notation starts with: the error at the first invalid byte, if any.
std::optional<NotationError> check_notation_utf8(std::string_view text);

// True for a number token that reads as a number: an optional sign, digits with an optional
// point and an optional exponent (as std::from_chars reads a double). Words such as inf are
// no numbers.
bool is_notation_number(std::string_view token);

// A pull reader over the tokens of one document, for typed readers that want to keep no
// tree: they read the parts they know and skip the rest with skip_value. Positions are kept
// as in parse_notation, and the first error recorded sticks; every reading call returns false
// (or an empty token) once there is one. The text must have passed check_notation_utf8.
class NotationReader {
 public:
  explicit NotationReader(std::string_view text) : text_(text) {}

  // Skips whitespace and comments; then tells what comes next.
  bool skip_trivia();
  bool at_end() const { return offset_ >= text_.size(); }
  // The next character; only valid when !at_end().
  char peek() const { return text_[offset_]; }
  TextPosition position() const { return position_; }

  // After skip_trivia: consumes `c` and returns true when it comes next.
  bool consume(char c);
  // After skip_trivia: true when a name comes next.
  bool word_follows() const;
  // After skip_trivia: true when a number token comes next.
  bool number_follows() const;
  // Reads a name or a number token (see word_follows, number_follows).
  std::string_view read_word();
  std::string_view read_number();
  // Reads a quoted text (a '"' must come next) into `out`, decoded.
  bool read_text(std::string& out);

  // Reads one value at nesting `depth` into `node`, or only checks it when `node` is null;
  // numbers skipped this way must be numbers ("Expected number").
  bool read_value(NotationNode* node, size_t depth);
  // After an item of a list or group: skips a comma, or leaves `close` in place; anything
  // else fails with `expected`.
  bool read_separator(char close, const char* expected);
  // Checks that only whitespace and comments are left.
  bool finish();

  // Records an error (unless one is recorded already) and returns false. fail_here reports
  // at the current position: "Unexpected end of file" when the text has ended, "Unexpected
  // character `{}`" at a character that starts no token, else `description`.
  bool fail(TextPosition at, std::string description);
  bool fail_here(std::string description);
  const std::optional<NotationError>& error() const { return error_; }

 private:
  void advance(size_t count = 1);
  bool starts_with(std::string_view s) const { return text_.substr(offset_).starts_with(s); }
  bool read_list(NotationNode* node, size_t depth);
  bool read_group(NotationNode* node, size_t depth);
  bool field_follows();
  bool fail_unexpected_character();

  std::string_view text_;
  size_t offset_ = 0;
  TextPosition position_;
  std::optional<NotationError> error_;
  std::string scratch_;  // texts read without a node
};

// Lays `node` out as text (see above). Fails with "Text is not valid UTF-8" for a text or a
// name that is not valid UTF-8.
[[nodiscard]] Result<std::string, std::string> write_notation(const NotationNode& node);

// Appends `text` between double quotes, escaping \t \r \n \\ \" \' and writing characters
// that are not printable or that combine with the one before as \u{hex}. Returns false, and
// appends nothing, when `text` is not valid UTF-8.
[[nodiscard]] bool append_quoted_text(std::string& out, std::string_view text);

}  // namespace morvex::interpreter
