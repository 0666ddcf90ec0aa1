/*
 * Checks the text notation in both directions: texts and node trees are written out and read back,
 * and malformed input is compared with the exact line, column and wording of its error. The larger
 * sets of inputs run from tables, with SCOPED_TRACE naming the failing case. Two helpers turn
 * results into plain strings, so a case needs one EXPECT_EQ. The last test covers the UTF-8
 * decoding by itself, without the parser.
 */
#include "interpreter/notation.h"

#include "interpreter/char_class.h"

#include <gtest/gtest.h>

#include <string>

namespace morvex::interpreter {
namespace {

// Input that parses gives "(no error)" rather than an access to an error that is not there, so a
// case that wrongly succeeds shows up as a plain string mismatch.
std::string parse_error(std::string_view text) {
  Result<NotationNode, NotationError> r = parse_notation(text);
  if (r) {
    return "(no error)";
  }
  return to_string(r.error());
}

// The check inside is an EXPECT, so after a refusal the caller still gets what was appended and
// its own comparison fails too.
std::string written_text(std::string_view text) {
  std::string out;
  EXPECT_TRUE(append_quoted_text(out, text));
  return out;
}

TEST(Notation, QuotesTextsWithTheirEscapes) {
  struct Case {
    const char* name;
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"plain", "abc", "\"abc\""},
      {"quotes", "say \"hi\" 'there'", R"("say \"hi\" \'there\'")"},
      {"backslash", "C:\\dir\\", R"("C:\\dir\\")"},
      {"line breaks and tab", "a\r\nb\tc", R"("a\r\nb\tc")"},
      {"letters stay", "Grüße, ½ Ω 日本 😀", "\"Grüße, ½ Ω 日本 😀\""},
      {"combining acute", "e\xcc\x81", R"("e\u{301}")"},
      {"combining at start", "\xcc\x88x", R"("\u{308}x")"},
      {"variation selector", "\xe2\x9d\xa4\xef\xb8\x8f", "\"\xe2\x9d\xa4\\u{fe0f}\""},
      {"nul", std::string("a\0b", 3), R"("a\u{0}b")"},
      {"escape and delete", "\x1b\x7f", R"("\u{1b}\u{7f}")"},
      {"C1 control", "\xc2\x85", R"("\u{85}")"},
      {"soft hyphen", "\xc2\xad", R"("\u{ad}")"},
      {"zero width space", "\xe2\x80\x8b", R"("\u{200b}")"},
      {"line separator", "\xe2\x80\xa8", R"("\u{2028}")"},
      {"byte order mark", "\xef\xbb\xbf", R"("\u{feff}")"},
      {"private use", "\xee\x80\x80", R"("\u{e000}")"},
      {"noncharacter", "\xef\xbf\xbf", R"("\u{ffff}")"},
      {"no-break space stays", "\xc2\xa0", "\"\xc2\xa0\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(written_text(c.text), c.written);
    // And the reader turns the written form back into the text.
    Result<NotationNode, NotationError> back = parse_notation(c.written);
    ASSERT_TRUE(back) << to_string(back.error());
    EXPECT_EQ(back->text, c.text);
  }
}

TEST(Notation, RefusesToQuoteInvalidUtf8) {
  // The output starts as "x" to show that a refusal leaves it as it was: even the valid "a" ahead
  // of the bad byte must not be appended.
  std::string out = "x";
  EXPECT_FALSE(append_quoted_text(out, "a\xff"));
  EXPECT_EQ(out, "x");
  // The byte c3 starts a two-byte character whose second byte is missing. The refusal has to
  // travel up from the text through the enclosing list.
  Result<std::string, std::string> written =
      write_notation(NotationNode::list({NotationNode::quoted("\xc3")}));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Text is not valid UTF-8");
}

TEST(Notation, ReadsEscapes) {
  struct Case {
    const char* written;
    std::string text;
  };
  // Two \x escapes may build one character together, so UTF-8 validity is judged on the joined
  // bytes and not per escape. A code escape takes up to six digits, leading zeros included, and
  // ends at 10ffff.
  const Case cases[] = {
      {R"("\x41\x7a")", "Az"},
      {R"("\xc3\xa9")", "\xc3\xa9"},
      {R"("\u{0}")", std::string("\0", 1)},
      {R"("\u{E9}")", "\xc3\xa9"},
      {R"("\u{10ffff}")", "\xf4\x8f\xbf\xbf"},
      {R"("\u{00000a}")", "\n"},
      {"\"raw\nline\"", "raw\nline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    Result<NotationNode, NotationError> r = parse_notation(c.written);
    ASSERT_TRUE(r) << to_string(r.error());
    EXPECT_EQ(r->text, c.text);
  }
}

TEST(Notation, ReportsErrorsWithLineAndColumn) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  // Positions count from 1. A bad escape is reported at its backslash, so "ab\q" gives column 4,
  // but \x escapes that join into invalid UTF-8 are reported at the opening quote. Raw invalid
  // bytes are reported where they stand, inside comments as well. Columns count characters: in the
  // last case x is the 8th character although three letters before it take two bytes each.
  const Case cases[] = {
      {"empty", "", "1:1: Unexpected end of file"},
      {"only a comment", "// nothing\n", "2:1: Unexpected end of file"},
      {"open group", "A(\n  x: 1,\n", "3:1: Unexpected end of file"},
      {"open text", "\"abc", "1:5: Unexpected end of file"},
      {"missing colon", "A(\n    b: 1,\n    c 2,\n)", "3:7: Expected colon"},
      {"missing colon in first field", "(version 1)", "1:10: Expected colon"},
      {"missing field name", "A(b: 1, 2)", "1:9: Expected field name"},
      {"missing comma in group", "A(1 2)", "1:5: Expected end of struct"},
      {"field after elements", "(1, b: 2)", "1:6: Expected end of struct"},
      {"missing comma in list", "[1\n 2]", "2:2: Expected end of list"},
      {"no value", "[,]", "1:2: Expected value"},
      {"close only", ")", "1:1: Expected value"},
      {"bad character", "[1, @]", "1:5: Unexpected character `@`"},
      {"control character", "[\x01]", "1:2: Unexpected character `\\u{1}`"},
      {"trailing text", "A(1) B", "1:6: Non-whitespace trailing characters"},
      {"second value", "[] []", "1:4: Non-whitespace trailing characters"},
      {"unknown escape", R"("ab\q")", "1:4: Invalid escape sequence"},
      {"escaped zero", R"("\0")", "1:2: Invalid escape sequence"},
      {"short byte escape", R"("\x4")", "1:2: Invalid escape sequence"},
      {"empty code escape", R"("\u{}")", "1:2: Invalid escape sequence"},
      {"code without braces", R"("\u00e9")", "1:2: Invalid escape sequence"},
      {"seven digit code", R"("\u{1000000}")", "1:2: Invalid escape sequence"},
      {"code too large", R"("\u{110000}")", "1:2: Invalid escape sequence"},
      {"surrogate code", R"("\u{d800}")", "1:2: Invalid escape sequence"},
      {"byte escape not UTF-8", R"(["\xff"])", "1:2: Invalid UTF-8 in text"},
      {"invalid UTF-8 byte", "[\"ok\",\n \"\xff\"]", "2:3: Invalid UTF-8"},
      {"overlong UTF-8", "\"\xc0\xaf\"", "1:2: Invalid UTF-8"},
      {"encoded surrogate", "\"\xed\xa0\x80\"", "1:2: Invalid UTF-8"},
      {"invalid UTF-8 in comment", "[] // \xfe", "1:7: Invalid UTF-8"},
      {"unclosed comment", "[1, /* 2 ]", "1:5: Unclosed block comment"},
      {"columns count characters", "[\"äöü\" x]", "1:8: Expected end of list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_error(c.text), c.error);
  }
}

TEST(Notation, SkipsWhitespaceAndComments) {
  const std::string text =
      "/* head */ Rec // the name\r\n"
      "\t( a :[1 ,/*x*/2,] , // two\n"
      "  b: \"s\" /* c\n d */ )\n// end";
  Result<NotationNode, NotationError> r = parse_notation(text);
  ASSERT_TRUE(r) << to_string(r.error());
  const NotationNode expected = NotationNode::group(
      "Rec", {NotationNode::field(
                  "a", NotationNode::list({NotationNode::number("1"), NotationNode::number("2")})),
              NotationNode::field("b", NotationNode::quoted("s"))});
  // The expected tree is built by hand without positions, so this comparison has to ignore them;
  // the next checks cover positions separately.
  EXPECT_TRUE(same_notation(*r, expected));
  EXPECT_EQ(r->position, (TextPosition{1, 12}));
  EXPECT_EQ(r->items[1].key_position, (TextPosition{3, 3}));
  EXPECT_EQ(r->items[1].position, (TextPosition{3, 6}));
}

TEST(Notation, KeepsNumberTokensAsWritten) {
  // The reader does not judge numbers; the typed reading does. "-inf" stays one token.
  Result<NotationNode, NotationError> r = parse_notation("(-inf, 1e5, +.5, 0x1f, 007)");
  ASSERT_TRUE(r) << to_string(r.error());
  // An ASSERT, because the lines below index into the items.
  ASSERT_EQ(r->items.size(), 5u);
  EXPECT_EQ(r->items[0].text, "-inf");
  EXPECT_EQ(r->items[0].kind, NotationKind::Number);
  EXPECT_EQ(r->items[3].text, "0x1f");
  EXPECT_EQ(r->items[4].text, "007");
}

TEST(Notation, LimitsNesting) {
  std::string ok(max_notation_depth, '[');
  ok += std::string(max_notation_depth, ']');
  EXPECT_TRUE(parse_notation(ok));

  std::string deep(max_notation_depth + 1, '[');
  deep += std::string(max_notation_depth + 1, ']');
  // The first 128 brackets are allowed, so the error points at bracket number 129, the first one
  // too deep.
  EXPECT_EQ(parse_error(deep), "1:129: Nesting deeper than 128 levels");

  // Far deeper than any stack would take, mixed brackets.
  std::string hostile;
  for (int i = 0; i < 200000; ++i) {
    hostile += i % 2 ? "A(" : "[";
  }
  // Each pair "[A(" is three characters and two levels. 64 pairs use up 128 levels in 192 columns,
  // so the next bracket at column 193 is refused, long before the end of the input.
  EXPECT_EQ(parse_error(hostile), "1:193: Nesting deeper than 128 levels");
}

TEST(Notation, LaysOutRecordsListsAndTuples) {
  const NotationNode doc = NotationNode::group(
      "Top",
      {NotationNode::field("empty", NotationNode::list({})),
       NotationNode::field("wrap", NotationNode::group("Id", {NotationNode::number("7")})),
       NotationNode::field(
           "items",
           NotationNode::list(
               {NotationNode::group("V", {NotationNode::group("", {NotationNode::number("0"),
                                                                   NotationNode::number("0.5")})}),
                NotationNode::group(
                    "W", {NotationNode::group(
                             "Rec", {NotationNode::field("x", NotationNode::word("true"))})})}))});
  Result<std::string, std::string> text = write_notation(doc);
  ASSERT_TRUE(text);
  // Records with named fields and non-empty lists take a line per entry, indented by four blanks
  // and ended by a comma. Groups of unnamed values stay on the line, which is why W(Rec( opens and
  // )) closes together. Line ends are CR LF, with none after the last bracket.
  EXPECT_EQ(*text,
            "Top(\r\n"
            "    empty: [],\r\n"
            "    wrap: Id(7),\r\n"
            "    items: [\r\n"
            "        V((0, 0.5)),\r\n"
            "        W(Rec(\r\n"
            "            x: true,\r\n"
            "        )),\r\n"
            "    ],\r\n"
            ")");
  Result<NotationNode, NotationError> back = parse_notation(*text);
  ASSERT_TRUE(back) << to_string(back.error());
  EXPECT_TRUE(same_notation(*back, doc));
}

TEST(CharClass, DecodesOnlyValidUtf8) {
  // The text is 3 + 2 + 4 = 9 bytes long, and a result equal to the length means that nothing
  // invalid was found. Otherwise the result is the offset where the broken sequence starts, as 2
  // for the cut-off c3 below.
  EXPECT_EQ(find_invalid_utf8("abc\xc3\xa9\xf0\x9f\x98\x80"), 9u);
  EXPECT_EQ(find_invalid_utf8("ab\xc3"), 2u);            // truncated
  EXPECT_EQ(find_invalid_utf8("\x80"), 0u);              // stray continuation
  EXPECT_EQ(find_invalid_utf8("a\xe0\x80\xaf"), 1u);     // overlong
  EXPECT_EQ(find_invalid_utf8("\xf4\x90\x80\x80"), 0u);  // above U+10FFFF
  // The "!" after the emoji shows that decoding stops after the 4 bytes of the first character.
  const Utf8Char c = decode_utf8("\xf0\x9f\x98\x80!");
  EXPECT_EQ(c.code, U'\U0001F600');
  EXPECT_EQ(c.length, 4u);
}

}  // namespace
}  // namespace morvex::interpreter
