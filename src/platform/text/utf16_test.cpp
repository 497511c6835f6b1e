#include "platform/text/utf16.h"

#include <gtest/gtest.h>

namespace kestrel::platform::text {
namespace {

TEST(Utf16, ConvertsBothWays) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"C:\\Users\\ann", u"C:\\Users\\ann"},
      {"J\xc3\xbcrgen", u"J\u00fcrgen"},
      {"\xe2\x82\xac 5", u"\u20ac 5"},
      {"\xf0\x9f\x94\x91", u"\U0001F511"},  // a surrogate pair
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
  }
}

TEST(Utf16, MalformedInputBecomesReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"a\xff"
       "b",
       u"a\ufffdb"},
      {"\xc3", u"\ufffd"},                      // cut off
      {"\xc0\xaf", u"\ufffd\ufffd"},            // overlong
      {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},  // an encoded surrogate
      {"\xe2\x82"
       "x",
       u"\ufffd\ufffdx"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16);

  EXPECT_EQ(utf16ToUtf8(std::u16string(1, u'\xD800') + u"a"),
            "\xef\xbf\xbd"
            "a");
  EXPECT_EQ(utf16ToUtf8(std::u16string(1, u'\xDC00')), "\xef\xbf\xbd");
}

}  // namespace
}  // namespace kestrel::platform::text
