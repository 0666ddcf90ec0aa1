#pragma once
// Character classes the notation writer needs to decide which characters of a text it writes
// as \u{...} escapes, and a strict UTF-8 decoder for the reader.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvex::interpreter {

// False for controls, format characters, line and paragraph separators, private use,
// surrogates, noncharacters and the wholly unassigned planes; true otherwise.
bool is_printable(char32_t c);

// True for marks that only combine with the character before them (the combining-mark
// blocks, the Hebrew and Arabic points, the kana voicing marks, variation selectors and the
// zero-width joiners).
bool is_combining(char32_t c);

// One decoded character: `length` is 0 for an invalid sequence (overlong forms, surrogates,
// code points above U+10FFFF, truncated or stray continuation bytes).
struct Utf8Char {
  char32_t code = 0;
  size_t length = 0;
};

// Decodes the character at the start of `text` (which must not be empty).
Utf8Char decode_utf8(std::string_view text);

// The offset of the first byte that does not start a valid character, or text.size().
size_t find_invalid_utf8(std::string_view text);

// Appends the UTF-8 form of `c` (a valid scalar value) to `out`.
template <typename String>
void append_utf8(String& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

}  // namespace morvex::interpreter
