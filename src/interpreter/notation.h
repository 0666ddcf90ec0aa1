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

// Lays `node` out as text (see above). Fails with "Text is not valid UTF-8" for a text or a
// name that is not valid UTF-8.
[[nodiscard]] Result<std::string, std::string> write_notation(const NotationNode& node);

// Appends `text` between double quotes, escaping \t \r \n \\ \" \' and writing characters
// that are not printable or that combine with the one before as \u{hex}. Returns false, and
// appends nothing, when `text` is not valid UTF-8.
[[nodiscard]] bool append_quoted_text(std::string& out, std::string_view text);

}  // namespace morvex::interpreter
