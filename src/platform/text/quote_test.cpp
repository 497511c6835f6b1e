/*
 * Checks the quoting and cutting functions with tables of inputs and exact results. The quote
 * tests cover escapes between quotes, the VisibleTextTest ones cover bare text and its limit, and
 * CutTextTest looks at the cut alone. Many inputs are spelled as UTF-8 bytes, so that invisible or
 * invalid text can be read in the source.
 */
#include "platform/text/quote.h"

#include <gtest/gtest.h>

namespace kestrel::platform::text {
namespace {

// Shared by the tables for quote and visibleText, which need only an input and its result.
struct QuoteCase {
  std::string in;
  std::string want;
};

TEST(QuoteTest, Text) {
  // The row with a NUL passes its length, since a string built from the plain literal would end at
  // that byte. The last row is a real U+FFFD: it is valid text and must not be mistaken for a
  // decoding failure.
  const QuoteCase cases[] = {
      {"", R"("")"},
      {"lst", R"("lst")"},
      {"a b", R"("a b")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\Users\\x", R"("C:\\Users\\x")"},
      {"it's", R"("it's")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"\xff", R"("\xff")"},
      {"a\xc3", R"("a\xc3")"},
      {"\xe2\x82", R"("\xe2\x82")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // a surrogate is not UTF-8
      {"\xc0\xaf", R"("\xc0\xaf")"},          // nor is an overlong form
      {"é€😀", "\"é€😀\""},
      {"\xc2\x85", R"("\u0085")"},
      {"\xc2\xa0", R"("\u00a0")"},
      {"\xe2\x80\x8b", R"("\u200b")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

TEST(QuoteTest, SingleByte) {
  // Each byte is taken as a code point: 0xe9 appears as "é", while 0x85 and 0xa0 are not printable
  // and get four digits.
  const struct {
    unsigned char in;
    std::string want;
  } cases[] = {
      {'v', "'v'"},          {'\t', R"('\t')"},     {'\'', R"('\'')"},   {'"', "'\"'"},
      {'\\', R"('\\')"},     {0x00, R"('\x00')"},   {0x7f, R"('\x7f')"}, {0xc3, "'Ã'"},
      {0x85, R"('\u0085')"}, {0xa0, R"('\u00a0')"}, {0xe9, "'é'"},
  };
  // The cast prints the failing byte as a number instead of a raw character.
  for (const auto& c : cases) EXPECT_EQ(quoteByte(c.in), c.want) << int(c.in);
}

TEST(QuoteTest, Words) {
  // One word that cannot stand between backquotes does not affect its neighbours, as the row with
  // "a\nb" and "x" shows. The byte-order mark is valid UTF-8 and still has to be quoted.
  const struct {
    std::vector<std::string> in;
    std::string want;
  } cases[] = {
      {{}, "[]"},
      {{"foo"}, "[`foo`]"},
      {{"foo", "bar"}, "[`foo` `bar`]"},
      {{""}, "[``]"},
      {{"a\tb", "é"}, "[`a\tb` `é`]"},
      {{"a`b"}, R"(["a`b"])"},
      {{"a\nb", "x"}, R"(["a\nb" `x`])"},
      {{"\xff"}, R"(["\xff"])"},
      {{"\xef\xbb\xbf"}, R"(["\ufeff"])"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteWords(c.in), c.want);
}

TEST(VisibleTextTest, ControlsShowAsEscapes) {
  // Some literals are split before "b", "c" or "d" because a hexadecimal escape takes in every hex
  // digit that follows it. The rows marked as neighbours hold U+2027, U+202F, U+205F, U+2065 and
  // U+206A, which lie just outside the escaped ranges and must stay.
  const QuoteCase cases[] = {
      {"", ""},
      {"build-bot@acme.example", "build-bot@acme.example"},
      {"say \"hi\" C:\\x it's `x`", "say \"hi\" C:\\x it's `x`"},
      {"a\tb", "a\tb"},
      {"é€😀 ünïcode", "é€😀 ünïcode"},
      {"\xc2\xa0\xe2\x80\x8a", "\xc2\xa0\xe2\x80\x8a"},  // spaces that show as spaces
      {"\xef\xbf\xbd", "\xef\xbf\xbd"},
      {std::string("\0", 1), R"(\x00)"},
      {"\a\b\f\n\r\v", R"(\a\b\f\n\r\v)"},
      {"\x1b[2J\x1b[H", R"(\x1b[2J\x1b[H)"},
      {"\x1b]0;owned\x07", R"(\x1b]0;owned\a)"},
      {"\x1b]52;c;cm0gLXJmIH4=\x1b\\", R"(\x1b]52;c;cm0gLXJmIH4=\x1b\)"},
      {"ok\r\nroot@acme.example", R"(ok\r\nroot@acme.example)"},
      {"\x1f\x7f", R"(\x1f\x7f)"},
      {"\xc2\x80\xc2\x85\xc2\x9b\xc2\x9f", R"(\u0080\u0085\u009b\u009f)"},
      {"\xc2\xa0", "\xc2\xa0"},  // U+00A0 is past C1
      {"\xd8\x9c", R"(\u061c)"},
      {"\xe2\x80\x8e\xe2\x80\x8f", R"(\u200e\u200f)"},
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae",
       R"(\u202a\u202b\u202c\u202d\u202e)"},
      {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", R"(\u2066\u2067\u2068\u2069)"},
      {"\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\x9f\xe2\x81\xa5\xe2\x81\xaa",
       "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\x9f\xe2\x81\xa5\xe2\x81\xaa"},  // neighbours
      // No width: two names that differ only by them look alike.
      {"a\xe2\x80\x8b"
       "b\xe2\x80\x8c"
       "c\xe2\x80\x8d"
       "d",
       R"(a\u200bb\u200cc\u200dd)"},
      {"\xe2\x81\xa0joined\xef\xbb\xbf", R"(\u2060joined\ufeff)"},
      // Line and paragraph separators break a line in some terminals.
      {"ok\xe2\x80\xa8root\xe2\x80\xa9x", R"(ok\u2028root\u2029x)"},
      {"evil\xe2\x80\xaetxt.exe", R"(evil\u202etxt.exe)"},
      {"\xff", R"(\xff)"},
      {"a\xc3", R"(a\xc3)"},
      {"\xe2\x82", R"(\xe2\x82)"},
      {"\xed\xa0\x80", R"(\xed\xa0\x80)"},
      {"\xc0\xaf", R"(\xc0\xaf)"},
      {"\xc2\x1b", R"(\xc2\x1b)"},
      {R"(\x1b)", R"(\x1b)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(visibleText(c.in), c.want) << c.in;
    // A second pass over the result must leave it alone, so text that was already escaped can go
    // through again.
    EXPECT_EQ(visibleText(c.want), c.want) << c.in;
    // Appended after what a buffer holds already, which stays as it was.
    std::string gathered = "\x1b[36m";
    // The buffer starts with a real escape sequence, which shows that only the appended text is
    // escaped.
    appendVisibleText(gathered, c.in);
    EXPECT_EQ(gathered, "\x1b[36m" + c.want) << c.in;
  }
}

TEST(VisibleTextTest, CutAtTheLimit) {
  const std::string marker4 = "… (cut at 4 bytes)";
  // The limit counts input bytes: "abc\x1b" is four bytes and fits, although seven characters are
  // shown. In the last row 4095 bytes precede the two-byte "é", which would end at 4097, so it is
  // left out whole; the mark still names the limit, 4096, not the number of bytes kept.
  const struct {
    std::string in;
    std::size_t limit;
    std::string want;
  } cases[] = {
      {"abcd", 4, "abcd"},
      {"abcde", 4, "abcd" + marker4},
      {"", 0, ""},
      {"a", 0, "… (cut at 0 bytes)"},
      {"abc\x1b", 4, R"(abc\x1b)"},
      {"abc\x1bz", 4, R"(abc\x1b)" + marker4},
      {"abcé", 4, "abc" + marker4},  // é is two bytes: not split
      {"ab€", 4, "ab" + marker4},    // € is three
      {"a€", 4, "a€"},
      {"a😀", 4, "a" + marker4},
      {"😀x", 4, "😀" + marker4},
      {"abc\xff\xfe", 4, R"(abc\xff)" + marker4},
      {"abc\xe2\x80", 4, R"(abc\xe2)" + marker4},  // an invalid byte counts alone
      {"ab\xe2\x80\xae", 4, "ab" + marker4},
      {std::string(kShownBodyLimit, 'x'), kShownBodyLimit, std::string(kShownBodyLimit, 'x')},
      {std::string(kShownBodyLimit + 1, 'x'), kShownBodyLimit,
       std::string(kShownBodyLimit, 'x') + "… (cut at 4096 bytes)"},
      {std::string(kShownBodyLimit - 1, 'x') + "é", kShownBodyLimit,
       std::string(kShownBodyLimit - 1, 'x') + "… (cut at 4096 bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(visibleText(c.in, c.limit), c.want) << c.in;
}

TEST(VisibleTextTest, EveryTextIsCutUnlessToldOtherwise) {
  const std::string mark = "… (cut at 4096 bytes)";
  const std::string megabyte(std::size_t{1} << 20, 'x');
  EXPECT_EQ(visibleText(megabyte), std::string(kShownBodyLimit, 'x') + mark);
  // The control character uses one byte of the limit though it is shown as four characters, which
  // leaves room for 4095 of the letters.
  EXPECT_EQ(visibleText("\x1b" + megabyte),
            R"(\x1b)" + std::string(kShownBodyLimit - 1, 'x') + mark);
  // With npos the text comes back whole and without a mark.
  EXPECT_EQ(visibleText(megabyte, std::string_view::npos), megabyte);
}

TEST(CutTextTest, AtARuneBoundary) {
  // These rows see the cut without escaping: an invalid byte stays raw and counts as one, and a
  // limit of zero gives an empty text.
  const struct {
    std::string in;
    std::size_t limit;
    std::string want;
  } cases[] = {
      {"", 4, ""},
      {"abcd", 4, "abcd"},
      {"abcde", 4, "abcd"},
      {"abcé", 4, "abc"},
      {"a😀", 4, "a"},
      {"😀x", 4, "😀"},
      {"abc\xff\xfe", 4, "abc\xff"},
      {"abc\xe2\x80", 4, "abc\xe2"},
      {"x", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cutText(c.in, c.limit), c.want) << c.in;
  EXPECT_EQ(cutMark(4096), "… (cut at 4096 bytes)");
}

}  // namespace
}  // namespace kestrel::platform::text
