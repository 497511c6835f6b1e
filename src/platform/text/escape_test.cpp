/*
 * Runs one table of inputs through both escapers, so each row shows where they agree and that only
 * the space sets them apart.
 */
#include "platform/text/escape.h"

#include <gtest/gtest.h>

namespace kestrel::platform::text {
namespace {

struct Case {
  std::string in;
  std::string query;
  std::string path;
};

TEST(EscapeTest, QueryComponentAndPathSegment) {
  // Escaping works on bytes, not characters, so the two-byte "é" gives "%C3%A9". The UUID row
  // checks that ordinary ids come through unchanged.
  const Case cases[] = {
      {"", "", ""},
      {"AZaz09-_.~", "AZaz09-_.~", "AZaz09-_.~"},
      {"a b", "a+b", "a%20b"},
      {"p&ss=w rd", "p%26ss%3Dw+rd", "p%26ss%3Dw%20rd"},
      {"12#4&5", "12%234%265", "12%234%265"},
      {"a/b?c%d", "a%2Fb%3Fc%25d", "a%2Fb%3Fc%25d"},
      {"+;,:@$!*'()", "%2B%3B%2C%3A%40%24%21%2A%27%28%29", "%2B%3B%2C%3A%40%24%21%2A%27%28%29"},
      {"\xc3\xa9\n\x7f", "%C3%A9%0A%7F", "%C3%A9%0A%7F"},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", "6ba7b810-9dad-11d1-80b4-00c04fd430c8",
       "6ba7b810-9dad-11d1-80b4-00c04fd430c8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escapeQueryComponent(c.in), c.query) << c.in;
    EXPECT_EQ(escapePathSegment(c.in), c.path) << c.in;
  }
}

}  // namespace
}  // namespace kestrel::platform::text
