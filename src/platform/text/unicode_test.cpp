#include "platform/text/unicode.h"

#include <gtest/gtest.h>

namespace kestrel::platform::text {
namespace {

TEST(DecodeRune, AcceptsOnlyWellFormedUtf8) {
  struct Case {
    std::string bytes;
    char32_t cp;
    std::size_t len;
    bool valid;
  } cases[] = {
      {"a", U'a', 1, true},
      {"\xC3\xA9", U'é', 2, true},
      {"\xE2\x82\xAC", U'€', 3, true},
      {"\xF0\x9F\x98\x80", U'😀', 4, true},
      {"\xC3", 0xFFFD, 1, false},              // truncated
      {"\xC0\xAF", 0xFFFD, 1, false},          // overlong "/"
      {"\xE0\x80\xAF", 0xFFFD, 1, false},      // overlong
      {"\xED\xA0\x80", 0xFFFD, 1, false},      // surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1, false},  // past U+10FFFF
      {"\x80", 0xFFFD, 1, false},              // lone continuation
      {"\xFF", 0xFFFD, 1, false},
  };
  for (const auto& c : cases) {
    const Rune r = decodeRune(c.bytes, 0);
    EXPECT_EQ(r.cp, c.cp) << c.bytes;
    EXPECT_EQ(r.len, c.len) << c.bytes;
    EXPECT_EQ(r.valid, c.valid) << c.bytes;
  }
}

TEST(AppendUtf8, RoundTripsEveryPlane) {
  for (char32_t cp : {U'\0', U'~', U'\u00e9', U'\u20ac', U'\U0001F600', U'\U0010FFFF'}) {
    std::string s;
    appendUtf8(s, cp);
    const Rune r = decodeRune(s, 0);
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.cp, cp);
    EXPECT_EQ(r.len, s.size());
  }
}

TEST(SimpleFold, FollowsTheCommonAndSimpleMappings) {
  struct Case {
    char32_t in, out;
  } cases[] = {
      {U'A', U'a'},
      {U'a', U'a'},
      {U'Z', U'z'},
      {U'@', U'@'},
      {U'É', U'é'},
      {U'\u212A', U'k'},  // KELVIN SIGN
      {U'ſ', U's'},
      {U'ς', U'σ'},
      {U'Σ', U'σ'},
      {U'ẞ', U'ß'},                    // capital sharp s: simple (S) mapping, not "ss"
      {U'\U00010400', U'\U00010428'},  // DESERET
      {U'1', U'1'},
  };
  for (const auto& c : cases) EXPECT_EQ(simpleFold(c.in), c.out) << static_cast<uint32_t>(c.in);
}

TEST(IsPrintable, LettersMarksNumbersPunctuationSymbolsAndSpace) {
  struct Case {
    char32_t cp;
    bool printable;
  } cases[] = {
      {U' ', true},       {U'a', true},       {U'~', true},
      {U'é', true},       {U'\u0301', true},  // combining mark
      {U'€', true},       {U'😀', true},       {U'\t', false},
      {U'\x7f', false},   {U'\u00a0', false},  // no-break space: a separator, not printable
      {U'\u00ad', false},                      // soft hyphen: format
      {U'\u2028', false}, {U'\ue000', false}, {U'\U0010FFFF', false},
      {U'\u4e00', true},  // inside a First/Last range
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isPrintable(c.cp), c.printable) << std::hex << static_cast<uint32_t>(c.cp);
  }
}

TEST(EqualFold, ComparesRuneByRune) {
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"Alice@Example.COM", "alice@example.com", true},
      {"", "", true},
      {"a", "", false},
      {"ÉCOLE", "école", true},
      {"k", "\u212A", true},
      {"straße", "STRASSE", false},  // full folding is not applied
      {"\xff", "\xff", true},
      {"\xff", "\xfe", false},
      {"abc", "abd", false},
      // ASCII against ASCII folds letters only; other runes may fold to ASCII.
      {"@[\\]^_", "`{|}~\x7f", false},
      {"Bot-7@Acme.Example", "bot-7@acme.examplE", true},
      {"\u212Aey\u017F@x", "KEYs@X", true},
      {"ab", "abc", false},
  };
  for (const auto& c : cases) EXPECT_EQ(equalFold(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

TEST(FoldCase, KeepsInvalidBytes) {
  EXPECT_EQ(foldCase("MiXeD\xffÉ"),
            "mixed\xff"
            "é");
}

}  // namespace
}  // namespace kestrel::platform::text
