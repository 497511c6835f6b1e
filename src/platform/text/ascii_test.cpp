/*
 * Checks the ASCII case helpers over all byte values, then the string functions built on them. The
 * expected values are computed from plain integers, apart from the code under test.
 */
#include "platform/text/ascii.h"

#include <gtest/gtest.h>

namespace kestrel::platform::text {
namespace {

// Every byte value: only the 26 letters of each case change, so bytes of
// UTF-8 sequences and the characters next to the letters stay as they are.
TEST(Ascii, OnlyTheLettersChangeCase) {
  for (int i = 0; i < 256; ++i) {
    // Where char is signed, values from 128 up become negative here, and the range checks must
    // still reject them.
    const char c = static_cast<char>(i);
    const bool upper = i >= 'A' && i <= 'Z';
    const bool lower = i >= 'a' && i <= 'z';
    EXPECT_EQ(isAsciiUpper(c), upper) << i;
    EXPECT_EQ(isAsciiLower(c), lower) << i;
    EXPECT_EQ(isAsciiLetter(c), upper || lower) << i;
    EXPECT_EQ(asciiLower(c), upper ? static_cast<char>(i + 32) : c) << i;
    EXPECT_EQ(asciiUpper(c), lower ? static_cast<char>(i - 32) : c) << i;
  }
}

TEST(Ascii, LowerCopy) {
  // The four punctuation characters are the direct neighbours of the two letter ranges. The bytes
  // C3 84 pass unchanged while the letters after them are lowered, and the explicit length 3 keeps
  // the NUL byte inside the text.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"Content-Type", "content-type"},
      {"HTTPS", "https"},
      {"already lower", "already lower"},
      {"@[`{", "@[`{"},
      {"\xC3\x84rger", "\xC3\x84rger"},
      {"\xC3\x84RGER", "\xC3\x84rger"},
      {std::string("A\0B", 3), std::string("a\0b", 3)},
  };
  for (const auto& [text, lowered] : cases) EXPECT_EQ(asciiLower(text), lowered) << text;
}

TEST(Ascii, EqualsIgnoringCase) {
  // "@" and "`" differ by 32, just as "A" and "a" do, so a comparison that merely ignored that bit
  // would wrongly call them equal.
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"Authorization", "authorization", true},
      {"COOKIE", "cookie", true},
      {"Bearer ", "bEARER ", true},
      {"cookie", "cookies", false},
      {"cookie", "", false},
      {"@", "`", false},
      {"[", "{", false},
      {"\xC3\x84", "\xC3\xA4", false},
      {"\xC3\x84", "\xC3\x84", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asciiEqualsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(asciiEqualsIgnoringCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

// Evaluated at compile time, so these also require the functions to stay constexpr.
static_assert(asciiLower('Q') == 'q' && asciiUpper('q') == 'Q');
static_assert(asciiEqualsIgnoringCase("Www-Authenticate", "WWW-AUTHENTICATE"));

}  // namespace
}  // namespace kestrel::platform::text
