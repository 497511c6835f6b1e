#include "platform/text/quote.h"

#include <gtest/gtest.h>

namespace kestrel::platform::text {
namespace {

struct QuoteCase {
  std::string in;
  std::string want;
};

TEST(QuoteTest, Text) {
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
  const struct {
    unsigned char in;
    std::string want;
  } cases[] = {
      {'v', "'v'"},          {'\t', R"('\t')"},     {'\'', R"('\'')"},   {'"', "'\"'"},
      {'\\', R"('\\')"},     {0x00, R"('\x00')"},   {0x7f, R"('\x7f')"}, {0xc3, "'Ã'"},
      {0x85, R"('\u0085')"}, {0xa0, R"('\u00a0')"}, {0xe9, "'é'"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteByte(c.in), c.want) << int(c.in);
}

TEST(QuoteTest, Words) {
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

}  // namespace
}  // namespace kestrel::platform::text
