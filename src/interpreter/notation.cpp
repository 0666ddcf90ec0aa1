/*
 * Reads and writes a text notation of words, numbers, quoted texts, lists and groups as a tree of
 * nodes. Parsing first checks that the whole text is UTF-8, then a reader descends through it with
 * one offset, one line and column position and one error slot. The first error is kept and makes
 * the reading methods return false up to the caller. The writer walks the tree the other way,
 * quoting texts and indenting nested items in a form the reader takes back.
 */
#include "interpreter/notation.h"

#include "interpreter/char_class.h"

#include <fmt/format.h>

#include <charconv>
#include <optional>
#include <system_error>
#include <utility>

namespace morvex::interpreter {

// --- Document model ---

NotationNode NotationNode::word(std::string text) {
  NotationNode node;
  node.kind = NotationKind::Word;
  node.text = std::move(text);
  return node;
}

NotationNode NotationNode::number(std::string text) {
  NotationNode node;
  node.kind = NotationKind::Number;
  node.text = std::move(text);
  return node;
}

// The node holds the plain text; quotes and escapes are added by the writer and removed by the
// reader.
NotationNode NotationNode::quoted(std::string text) {
  NotationNode node;
  node.kind = NotationKind::Text;
  node.text = std::move(text);
  return node;
}

NotationNode NotationNode::list(std::vector<NotationNode> items) {
  NotationNode node;
  node.kind = NotationKind::List;
  node.items = std::move(items);
  return node;
}

// An empty name gives a group that is written as bare parentheses.
NotationNode NotationNode::group(std::string name, std::vector<NotationNode> items) {
  NotationNode node;
  node.kind = NotationKind::Group;
  node.text = std::move(name);
  node.items = std::move(items);
  return node;
}

// A field is the value node itself with its key set, not a separate node around the value.
NotationNode NotationNode::field(std::string key, NotationNode value) {
  value.key = std::move(key);
  return value;
}

// Positions are left out, so two texts that differ only in layout or comments compare equal.
// Number texts are compared as written: "1" and "1.0" differ.
bool same_notation(const NotationNode& a, const NotationNode& b) {
  if (a.kind != b.kind || a.text != b.text || a.key != b.key || a.items.size() != b.items.size()) {
    return false;
  }
  for (size_t i = 0; i < a.items.size(); ++i) {
    if (!same_notation(a.items[i], b.items[i])) {
      return false;
    }
  }
  return true;
}

std::string to_string(const NotationError& error) {
  return fmt::format("{}:{}: {}", error.position.line, error.position.column, error.description);
}

// --- Reader ---

namespace {

bool is_word_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_word_char(char c) {
  return is_word_start(c) || (c >= '0' && c <= '9');
}

bool is_number_start(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Number tokens run on over letters too, so that "-inf" or "1x" stay one token and are
// refused as a whole by the caller that reads the number.
bool is_number_char(char c) {
  return is_word_char(c) || c == '+' || c == '-' || c == '.';
}

// Gives 0 to 15, or -1 for a character that is no hex digit, which callers test for: 'b' gives 11.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// `offset` must not exceed the text's length. Columns count characters, not bytes: UTF-8
// continuation bytes (10xxxxxx) do not move the column, so a two-byte character adds 1.
TextPosition position_of(std::string_view text, size_t offset) {
  TextPosition p;
  for (size_t i = 0; i < offset; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++p.line;
      p.column = 1;
    } else if ((c & 0xc0) != 0x80) {
      ++p.column;
    }
  }
  return p;
}

}  // namespace

// Recursive descent; depth is bounded by max_notation_depth.

void NotationReader::advance(size_t count) {
  // Stops at the end of the text, so a count that runs past it does no harm; the \x escape in
  // read_text relies on this. Columns follow the same rule as in position_of.
  for (size_t i = 0; i < count && offset_ < text_.size(); ++i) {
    const auto c = static_cast<unsigned char>(text_[offset_++]);
    if (c == '\n') {
      ++position_.line;
      position_.column = 1;
    } else if ((c & 0xc0) != 0x80) {
      ++position_.column;
    }
  }
}

bool NotationReader::fail(TextPosition at, std::string description) {
  // Keeps the first error, as later ones are only its consequences. The false return lets callers
  // write "return fail(...)".
  if (!error_) {
    error_ = NotationError{at, std::move(description)};
  }
  return false;
}

bool NotationReader::fail_here(std::string description) {
  // At the end of the text the given description is ignored, which is why callers that already
  // know they are there pass an empty one.
  if (at_end()) {
    return fail(position_, "Unexpected end of file");
  }
  const char c = peek();
  const bool starts_token = c == '"' || c == '[' || c == ']' || c == '(' || c == ')' ||
                            c == ',' || c == ':' || is_word_start(c) || is_number_start(c);
  // A character that can begin no token is reported as such; the description is used only when a
  // real token stands in the wrong place.
  if (!starts_token) {
    return fail_unexpected_character();
  }
  return fail(position_, std::move(description));
}

bool NotationReader::skip_trivia() {
  if (error_) {
    return false;
  }
  while (!at_end()) {
    const char c = peek();
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      advance();
    } else if (starts_with("//")) {
      // Leaves the newline in place for the next turn of the loop, which skips it as whitespace.
      while (!at_end() && peek() != '\n') {
        advance();
      }
    } else if (starts_with("/*")) {
      const TextPosition start = position_;
      const size_t close = text_.find("*/", offset_ + 2);
      if (close == std::string_view::npos) {
        return fail(start, "Unclosed block comment");
      }
      advance(close + 2 - offset_);
    } else {
      break;
    }
  }
  return true;
}

// Looks only at the current character, so callers skip whitespace and comments first. A mismatch
// returns false without setting an error; reporting it is up to the caller.
bool NotationReader::consume(char c) {
  if (error_ || at_end() || peek() != c) {
    return false;
  }
  advance();
  return true;
}

bool NotationReader::word_follows() const {
  return !error_ && !at_end() && is_word_start(peek());
}

bool NotationReader::number_follows() const {
  return !error_ && !at_end() && is_number_start(peek());
}

// The result is a view into the source text and lives only as long as that text. It is empty when
// no word character follows, so callers test the first character beforehand.
std::string_view NotationReader::read_word() {
  const size_t start = offset_;
  while (!at_end() && is_word_char(peek())) {
    advance();
  }
  return text_.substr(start, offset_ - start);
}

std::string_view NotationReader::read_number() {
  const size_t start = offset_;
  while (!at_end() && is_number_char(peek())) {
    advance();
  }
  return text_.substr(start, offset_ - start);
}

bool NotationReader::finish() {
  if (!skip_trivia()) {
    return false;
  }
  return at_end() || fail(position_, "Non-whitespace trailing characters");
}

// With a null node the value is checked and skipped without building a tree. With a node, the key
// may already be set by read_group, so only the other members are filled in.
bool NotationReader::read_value(NotationNode* node, size_t depth) {
  if (!skip_trivia()) {
    return false;
  }
  // Tested before the token is looked at, so it bounds the recursion and counts plain values too.
  // The root is at depth 0, each item one deeper than its list or group.
  if (depth >= max_notation_depth) {
    return fail(position_, fmt::format("Nesting deeper than {} levels", max_notation_depth));
  }
  if (at_end()) {
    return fail_here("");
  }
  const TextPosition start = position_;
  if (node != nullptr) {
    node->position = start;
  }
  const char c = peek();
  if (c == '"') {
    // Skipped texts are still decoded, into a reused buffer, so that bad escapes in them are
    // reported.
    if (node == nullptr) {
      return read_text(scratch_);
    }
    node->kind = NotationKind::Text;
    return read_text(node->text);
  }
  if (c == '[') {
    if (node != nullptr) {
      node->kind = NotationKind::List;
    }
    return read_list(node, depth);
  }
  if (c == '(') {
    if (node != nullptr) {
      node->kind = NotationKind::Group;
    }
    return read_group(node, depth);
  }
  if (is_word_start(c)) {
    const std::string_view word = read_word();
    // Whitespace and comments may stand between a group's name and its parenthesis, so they are
    // skipped before deciding which of the two kinds this is.
    if (!skip_trivia()) {
      return false;
    }
    const bool is_group = !at_end() && peek() == '(';
    if (node != nullptr) {
      node->kind = is_group ? NotationKind::Group : NotationKind::Word;
      node->text = std::string(word);
    }
    return !is_group || read_group(node, depth);
  }
  if (is_number_start(c)) {
    const std::string_view number = read_number();
    // A skipped number has no later reader to judge it, so it is checked here. When a node is
    // built, the token is stored as written.
    if (node == nullptr) {
      return is_notation_number(number) || fail(start, "Expected number");
    }
    node->kind = NotationKind::Number;
    node->text = std::string(number);
    return true;
  }
  if (c == ')' || c == ']' || c == ',' || c == ':') {
    return fail(position_, "Expected value");
  }
  return fail_unexpected_character();
}

bool NotationReader::fail_unexpected_character() {
  // Decodes a whole character, so that one of several bytes is shown complete and not cut after
  // its first byte.
  const Utf8Char c = decode_utf8(text_.substr(offset_));
  std::string shown;
  if (!append_quoted_text(shown, text_.substr(offset_, c.length))) {
    // The fallback carries quotes as well, because the step below removes the first and last
    // character in both cases.
    shown = "\"?\"";
  }
  // Drop the quotes around the escaped character.
  shown = shown.substr(1, shown.size() - 2);
  return fail(position_, fmt::format("Unexpected character `{}`", shown));
}

// Takes a comma but leaves the closing character for the caller's loop. That allows a comma after
// the last item, while "[1 2]" fails at the 2.
bool NotationReader::read_separator(char close, const char* expected) {
  if (!skip_trivia()) {
    return false;
  }
  if (at_end()) {
    return fail_here("");
  }
  if (peek() == ',') {
    advance();
    return true;
  }
  if (peek() == close) {
    return true;
  }
  return fail(position_, expected);
}

bool NotationReader::read_list(NotationNode* node, size_t depth) {
  advance();  // [
  while (true) {
    if (!skip_trivia()) {
      return false;
    }
    // Tested at the start of each turn, which accepts both "[]" and "[1, 2,]".
    if (consume(']')) {
      return true;
    }
    // The pointer holds until the next emplace_back on this vector, and the item is fully read by
    // then.
    NotationNode* item = node != nullptr ? &node->items.emplace_back() : nullptr;
    if (!read_value(item, depth + 1) || !read_separator(']', "Expected end of list")) {
      return false;
    }
  }
}

// True when the group's first member is a field: a name not followed by what may follow a
// value ("(" of a named group, "," or ")"), so "(version 1" reports the missing colon.
// Leaves the position unchanged.
bool NotationReader::field_follows() {
  if (at_end() || !is_word_start(peek())) {
    return false;
  }
  // read_group calls this with no error pending, so the reset below can drop only an error raised
  // during this look ahead.
  const size_t saved_offset = offset_;
  const TextPosition saved_position = position_;
  read_word();
  const bool ok = skip_trivia() && !at_end() && peek() != '(' && peek() != ',' && peek() != ')';
  offset_ = saved_offset;
  position_ = saved_position;
  error_.reset();  // an unclosed comment here is reported again when read for real
  return ok;
}

bool NotationReader::read_group(NotationNode* node, size_t depth) {
  advance();  // (
  if (!skip_trivia()) {
    return false;
  }
  // The first member decides for the whole group. "(a: 1, 2)" fails with "Expected field name",
  // and "(1, a: 2)" fails at the colon with "Expected end of struct".
  const bool fields = field_follows();
  while (true) {
    if (!skip_trivia()) {
      return false;
    }
    if (consume(')')) {
      return true;
    }
    NotationNode* item = node != nullptr ? &node->items.emplace_back() : nullptr;
    if (fields) {
      if (!word_follows()) {
        return fail_here("Expected field name");
      }
      // Taken before the key is read, so the node can point to its key as well as to its value.
      const TextPosition key_position = position_;
      const std::string_view key = read_word();
      if (item != nullptr) {
        item->key_position = key_position;
        item->key = std::string(key);
      }
      if (!skip_trivia()) {
        return false;
      }
      if (!consume(':')) {
        return fail_here("Expected colon");
      }
    }
    if (!read_value(item, depth + 1) || !read_separator(')', "Expected end of struct")) {
      return false;
    }
  }
}

// Expects the position to be on the opening quote and leaves it behind the closing one. `out`
// receives the text with its escapes resolved.
bool NotationReader::read_text(std::string& out) {
  out.clear();
  const TextPosition start = position_;
  advance();  // "
  bool has_byte_escape = false;
  while (true) {
    if (at_end()) {
      return fail_here("");
    }
    const char c = peek();
    if (c == '"') {
      advance();
      break;
    }
    if (c != '\\') {
      // Copy the run up to the next quote or backslash in one step.
      const size_t stop = text_.find_first_of("\"\\", offset_);
      // Without a further quote or backslash the run reaches the end of the text, and the next
      // turn reports the unexpected end.
      const size_t end = stop == std::string_view::npos ? text_.size() : stop;
      out.append(text_.substr(offset_, end - offset_));
      advance(end - offset_);
      continue;
    }
    // Remembers the backslash, so errors point to the start of the escape and not to the digit
    // that broke it.
    const TextPosition escape_position = position_;
    advance();
    if (at_end()) {
      return fail_here("");
    }
    const char e = peek();
    advance();
    switch (e) {
      case '"':
        out.push_back('"');
        break;
      case '\'':
        out.push_back('\'');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'x': {
        // Two hex digits are required: \x41 gives 4 * 16 + 1 = 65, the letter A.
        const int hi = at_end() ? -1 : hex_digit(peek());
        advance();
        const int lo = (hi < 0 || at_end()) ? -1 : hex_digit(peek());
        // `lo` is also -1 when the first digit was bad or absent, so this one test covers both
        // digits.
        if (lo < 0) {
          return fail(escape_position, "Invalid escape sequence");
        }
        advance();
        out.push_back(static_cast<char>(hi * 16 + lo));
        has_byte_escape = true;
        break;
      }
      case 'u': {
        if (at_end() || peek() != '{') {
          return fail(escape_position, "Invalid escape sequence");
        }
        advance();
        uint32_t code = 0;
        size_t digit_count = 0;
        // At most six digits are taken, which fits 32 bits. A seventh stands where the closing
        // brace is expected and fails the test below.
        while (!at_end() && hex_digit(peek()) >= 0 && digit_count < 6) {
          code = code * 16 + static_cast<uint32_t>(hex_digit(peek()));
          ++digit_count;
          advance();
        }
        // Surrogates (0xd800 to 0xdfff) and values above 0x10ffff are not characters that UTF-8
        // can encode.
        if (digit_count == 0 || at_end() || peek() != '}' || code > 0x10ffff ||
            (code >= 0xd800 && code <= 0xdfff)) {
          return fail(escape_position, "Invalid escape sequence");
        }
        advance();
        append_utf8(out, static_cast<char32_t>(code));
        break;
      }
      default:
        return fail(escape_position, "Invalid escape sequence");
    }
  }
  // \x escapes insert raw bytes, which must still form valid UTF-8.
  if (has_byte_escape && find_invalid_utf8(out) != out.size()) {
    return fail(start, "Invalid UTF-8 in text");
  }
  return true;
}

bool is_notation_number(std::string_view token) {
  // std::from_chars would also accept "inf" and "nan"; limiting the characters first keeps them
  // out.
  if (token.find_first_not_of("0123456789.+-eE") != std::string_view::npos) {
    return false;
  }
  // std::from_chars takes no leading plus, so it is removed here. A second sign is refused,
  // otherwise "+-1" would pass as "-1".
  if (token.starts_with('+')) {
    token.remove_prefix(1);
    if (token.starts_with('+') || token.starts_with('-')) {
      return false;
    }
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  // A value too large or too small for a double, such as 1e999, is still well formed. The whole
  // token must be used up: "1.2.3" stops after "1.2" and is refused.
  return (ec == std::errc() || ec == std::errc::result_out_of_range) &&
         end == token.data() + token.size() && !token.empty();
}

std::optional<NotationError> check_notation_utf8(std::string_view text) {
  const size_t invalid = find_invalid_utf8(text);
  if (invalid == text.size()) {
    return std::nullopt;
  }
  return NotationError{position_of(text, invalid), "Invalid UTF-8"};
}

Result<NotationNode, NotationError> parse_notation(std::string_view text) {
  // Comes before the reader, which steps over bytes and characters without checking the encoding
  // itself.
  if (std::optional<NotationError> error = check_notation_utf8(text)) {
    return make_error(std::move(*error));
  }
  NotationReader reader(text);
  NotationNode root;
  // finish() runs only after the value was read, and refuses anything but whitespace and comments
  // behind it.
  if (!reader.read_value(&root, 0) || !reader.finish()) {
    return make_error(*reader.error());
  }
  return root;
}

// --- Writer ---

bool append_quoted_text(std::string& out, std::string_view text) {
  // Tested before anything is appended, so `out` is unchanged when this returns false.
  if (find_invalid_utf8(text) != text.size()) {
    return false;
  }
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    const Utf8Char c = decode_utf8(text.substr(i));
    switch (c.code) {
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\'':
        out += "\\'";
        break;
      default:
        if (!is_printable(c.code) || is_combining(c.code)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c.code));
        } else {
          out.append(text.substr(i, c.length));
        }
    }
    i += c.length;
  }
  out.push_back('"');
  return true;
}

namespace {

// The reader skips both characters as whitespace. Line breaks inside texts are escaped, so they do
// not mix with these.
constexpr std::string_view line_end = "\r\n";

void append_indent(std::string& out, size_t level) {
  out.append(level * 4, ' ');
}

// `level` is the indentation of the line on which the node begins.
bool write_node(std::string& out, const NotationNode& node, size_t level) {
  switch (node.kind) {
    case NotationKind::Word:
    case NotationKind::Number:
      // Written as they stand, without a check, so the node's text must already be a valid token.
      out += node.text;
      return true;
    case NotationKind::Text:
      return append_quoted_text(out, node.text);
    case NotationKind::List:
      if (node.items.empty()) {
        out += "[]";
        return true;
      }
      out += "[";
      out += line_end;
      // Every item ends with a comma, the last one too, which read_separator accepts.
      for (const NotationNode& item : node.items) {
        append_indent(out, level + 1);
        if (!write_node(out, item, level + 1)) {
          return false;
        }
        out += ",";
        out += line_end;
      }
      append_indent(out, level);
      out += "]";
      return true;
    case NotationKind::Group:
      out += node.text;
      out += "(";
      // Groups with fields take one line per field; others stay on the line on which they began.
      if (node.has_fields()) {
        out += line_end;
        for (const NotationNode& item : node.items) {
          append_indent(out, level + 1);
          out += item.key;
          out += ": ";
          if (!write_node(out, item, level + 1)) {
            return false;
          }
          out += ",";
          out += line_end;
        }
        append_indent(out, level);
      } else {
        for (size_t i = 0; i < node.items.size(); ++i) {
          if (i > 0) {
            out += ", ";
          }
          // The level is passed on unchanged because the items begin on the group's own line; a
          // list among them indents from there.
          if (!write_node(out, node.items[i], level)) {
            return false;
          }
        }
      }
      out += ")";
      return true;
  }
  return true;
}

}  // namespace

Result<std::string, std::string> write_notation(const NotationNode& node) {
  std::string out;
  // Only a text node can fail. What was written before it is discarded, and no line end follows
  // the last character on success.
  if (!write_node(out, node, 0)) {
    return make_error(std::string("Text is not valid UTF-8"));
  }
  return out;
}

}  // namespace morvex::interpreter
