/*
 * Checks encoding with and without padding, decodes the unpadded form back to the same bytes, and
 * pins the exact error text for refused input. The encoding cases cover rests of zero, one and two
 * bytes.
 */
#include "platform/text/base64url.h"

#include <gtest/gtest.h>

namespace kestrel::platform::text {
namespace {

struct EncodeCase {
  std::string bytes;
  std::string padded;
  std::string unpadded;
};

TEST(Base64UrlTest, EncodesWithTheUrlSafeAlphabet) {
  const EncodeCase cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"\xfb\xff\xbf", "-_-_", "-_-_"},  // "+/+/" in the standard alphabet
      {"kestrel-cli:changeme9", "a2VzdHJlbC1jbGk6Y2hhbmdlbWU5", "a2VzdHJlbC1jbGk6Y2hhbmdlbWU5"},
      {"ab?>", "YWI_Pg==", "YWI_Pg"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodeBase64Url(c.bytes), c.padded) << c.bytes;
    EXPECT_EQ(encodeBase64Url(c.bytes, Padding::kWithout), c.unpadded) << c.bytes;
    // The padded form would not do here, because the strict decoder refuses "=".
    auto decoded = decodeBase64UrlStrict(c.unpadded);
    ASSERT_TRUE(decoded.ok()) << c.unpadded;
    EXPECT_EQ(*decoded, c.bytes);
  }
}

struct RefusedCase {
  std::string text;
  std::string error;
};

TEST(Base64UrlTest, StrictDecodingRefusesAnythingButTheAlphabet) {
  // Positions count from 0 and name the first bad byte. In "Zm9vY" each character is legal, but
  // five leave one over, so the last, at byte 4, is reported.
  const RefusedCase cases[] = {
      {"Zg==", "illegal base64url data at input byte 2"},
      {"Zm9v\nYg", "illegal base64url data at input byte 4"},
      {"Zm9v\r\nYg", "illegal base64url data at input byte 4"},
      {"Zm9v Yg", "illegal base64url data at input byte 4"},
      {"+/+/", "illegal base64url data at input byte 0"},
      {"Zm9vY", "illegal base64url data at input byte 4"},
      {"Zm9\xc3\xa9", "illegal base64url data at input byte 3"},
  };
  for (const auto& c : cases) {
    auto decoded = decodeBase64UrlStrict(c.text);
    // Stops here on success, since error() on a Result holding a value would throw.
    ASSERT_FALSE(decoded.ok()) << c.text;
    EXPECT_EQ(decoded.error().text(), c.error);
  }
}

}  // namespace
}  // namespace kestrel::platform::text
