#include "interpreter/char_class.h"

#include <algorithm>
#include <array>
#include <span>

// The ranges below are taken from the Unicode Character Database 15.0: UnicodeData.txt for
// the general categories Cc, Cf, Zl, Zp, Co and Cs, PropList.txt for the noncharacters, and
// Blocks.txt for the combining-mark blocks. They are deliberately small: unassigned code
// points inside assigned planes count as printable, and marks inside the blocks of other
// scripts (Devanagari vowel signs, for example) as not combining. Either way a text reads
// back the same; the tables only decide which characters the writer escapes.

namespace morvex::interpreter {
namespace {

struct CharRange {
  char32_t first;
  char32_t last;
};

constexpr std::array<CharRange, 27> not_printable_ranges = {{
    {0x0000, 0x001f},     // C0 controls
    {0x007f, 0x009f},     // DEL and C1 controls
    {0x00ad, 0x00ad},     // soft hyphen
    {0x0600, 0x0605},     // Arabic number signs
    {0x061c, 0x061c},     // Arabic letter mark
    {0x06dd, 0x06dd},     // Arabic end of ayah
    {0x070f, 0x070f},     // Syriac abbreviation mark
    {0x0890, 0x0891},     // Arabic pound and piastre marks above
    {0x08e2, 0x08e2},     // Arabic disputed end of ayah
    {0x180e, 0x180e},     // Mongolian vowel separator
    {0x200b, 0x200f},     // zero-width space, joiners, direction marks
    {0x2028, 0x202e},     // line and paragraph separators, embedding controls
    {0x2060, 0x2064},     // word joiner, invisible operators
    {0x2066, 0x206f},     // isolates, deprecated format characters
    {0xd800, 0xdfff},     // surrogates
    {0xe000, 0xf8ff},     // private use
    {0xfdd0, 0xfdef},     // noncharacters
    {0xfeff, 0xfeff},     // byte order mark
    {0xfff9, 0xfffb},     // interlinear annotation controls
    {0x110bd, 0x110bd},   // Kaithi number sign
    {0x110cd, 0x110cd},   // Kaithi number sign above
    {0x13430, 0x1343f},   // Egyptian hieroglyph format controls
    {0x1bca0, 0x1bca3},   // shorthand format controls
    {0x1d173, 0x1d17a},   // musical symbol format controls
    {0x40000, 0xdffff},   // planes 4 to 13, unassigned
    {0xe0000, 0xe00ff},   // tags
    {0xe01f0, 0x10ffff},  // rest of plane 14, private use planes 15 and 16
}};

constexpr std::array<CharRange, 23> combining_ranges = {{
    {0x0300, 0x036f},  // Combining Diacritical Marks
    {0x0483, 0x0489},  // Cyrillic combining marks
    {0x0591, 0x05bd},  // Hebrew accents and points
    {0x05bf, 0x05bf},   {0x05c1, 0x05c2}, {0x05c4, 0x05c5}, {0x05c7, 0x05c7},
    {0x0610, 0x061a},  // Arabic marks
    {0x064b, 0x065f},   {0x0670, 0x0670}, {0x06d6, 0x06dc}, {0x06df, 0x06e4},
    {0x06e7, 0x06e8},   {0x06ea, 0x06ed}, {0x1ab0, 0x1aff},  // Combining Diacritical Marks Extended
    {0x1dc0, 0x1dff},    // Combining Diacritical Marks Supplement
    {0x200c, 0x200d},    // zero-width non-joiner and joiner
    {0x20d0, 0x20ff},    // Combining Diacritical Marks for Symbols
    {0x302a, 0x302f},    // ideographic tone marks
    {0x3099, 0x309a},    // kana voicing marks
    {0xfe00, 0xfe0f},    // Variation Selectors
    {0xfe20, 0xfe2f},    // Combining Half Marks
    {0xe0100, 0xe01ef},  // Variation Selectors Supplement
}};

bool in_ranges(std::span<const CharRange> ranges, char32_t c) {
  // First range whose end is not below c; the tables are sorted and disjoint.
  const auto it = std::lower_bound(ranges.begin(), ranges.end(), c,
                                   [](const CharRange& r, char32_t v) { return r.last < v; });
  return it != ranges.end() && it->first <= c;
}

}  // namespace

bool is_printable(char32_t c) {
  if ((c & 0xfffe) == 0xfffe) {
    return false;  // U+xxFFFE and U+xxFFFF of every plane are noncharacters
  }
  return !in_ranges(not_printable_ranges, c);
}

bool is_combining(char32_t c) {
  return in_ranges(combining_ranges, c);
}

Utf8Char decode_utf8(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) {
    return {b0, 1};
  }
  size_t length = 0;
  char32_t code = 0;
  char32_t min = 0;
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    length = 2;
    code = b0 & 0x1f;
    min = 0x80;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    length = 3;
    code = b0 & 0x0f;
    min = 0x800;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    length = 4;
    code = b0 & 0x07;
    min = 0x10000;
  } else {
    return {};
  }
  if (text.size() < length) {
    return {};
  }
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) {
      return {};
    }
    code = (code << 6) | (byte(i) & 0x3f);
  }
  if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
    return {};
  }
  return {code, length};
}

size_t find_invalid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Char c = decode_utf8(text.substr(i));
    if (c.length == 0) {
      return i;
    }
    i += c.length;
  }
  return text.size();
}

}  // namespace morvex::interpreter
