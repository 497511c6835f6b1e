#include "platform/json/compact_writer.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "platform/json/value.h"

namespace kestrel::platform::json {
namespace {

TEST(CompactWriterTest, Texts) {
  const struct {
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"", R"("")"},
      {"\"q\" \\ /", R"("\"q\" \\ /")"},
      {std::string_view("\x00\x01\x07\b\t\n\x0b\f\r\x1b\x1f\x20\x7f", 13),
       "\"\\u0000\\u0001\\u0007\\b\\t\\n\\u000b\\f\\r\\u001b\\u001f \x7f\""},
      // Two-, three- and four-byte sequences pass unchanged.
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      // One replacement for each maximal part of a sequence that cannot be
      // completed, then the byte that broke it is read again.
      {"a\x80z", "\"a\xef\xbf\xbdz\""},
      {"a\xc3z", "\"a\xef\xbf\xbdz\""},
      {"a\xe2\x82z", "\"a\xef\xbf\xbdz\""},
      {"a\xf0\x9f\x98z", "\"a\xef\xbf\xbdz\""},
      {"\xe2\x82", "\"\xef\xbf\xbd\""},
      {"\xe2\x82\xe2\x82\xac", "\"\xef\xbf\xbd\xe2\x82\xac\""},
      // Overlong forms, surrogates, code points past U+10FFFF and bytes
      // that never occur: each byte on its own.
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xe0\x80\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xf5\xff", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) {
    for (const bool htmlSafe : {true, false}) {
      std::string out;
      writeString(out, c.text, WriteRules{.htmlSafe = htmlSafe});
      EXPECT_EQ(out, c.want) << c.text;
    }
  }
}

TEST(CompactWriterTest, CharactersThatMisleadATerminalEscapedOnlyWhenAsked) {
  const struct {
    std::string_view text;
    std::string_view asked;  // with escapeMisleading; without it, as JSON needs
  } cases[] = {
      {"a\x7f", R"("a\u007f")"},
      {"\xc2\x85 \xc2\x9b", R"("\u0085 \u009b")"},  // C1 controls
      {"\xe2\x80\xae"
       "abc",
       R"("\u202eabc")"},  // right-to-left override
      {"a\xe2\x80\x8b"
       "b \xef\xbb\xbf",
       R"("a\u200bb \ufeff")"},  // zero width
      {"\xe2\x80\xa8 \xd8\x9c \xe2\x81\xa6", R"("\u2028 \u061c \u2066")"},
      // Printable characters beside them are left as they are.
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\xc2\xa0",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\xc2\xa0\""},
  };
  for (const auto& c : cases) {
    std::string asked, plain;
    writeString(asked, c.text, WriteRules{.escapeMisleading = true});
    writeString(plain, c.text, WriteRules{});
    EXPECT_EQ(asked, c.asked) << c.text;
    EXPECT_EQ(plain, "\"" + std::string(c.text) + "\"") << c.text;
  }
}

TEST(CompactWriterTest, HtmlBytesEscapedOnlyWhenAsked) {
  std::string safe, plain;
  writeString(safe, "<b>&amp;</b>", WriteRules{.htmlSafe = true});
  writeString(plain, "<b>&amp;</b>", WriteRules{.htmlSafe = false});
  EXPECT_EQ(safe, R"("\u003cb\u003e\u0026amp;\u003c/b\u003e")");
  EXPECT_EQ(plain, R"("<b>&amp;</b>")");
}

TEST(CompactWriterTest, Doubles) {
  const struct {
    double value;
    std::string_view want;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1e14, "100000000000000.0"},
      {123456789012345.6, "123456789012345.6"},
      {1e15, "1e+15"},
      {9007199254740992.0, "9.007199254740992e+15"},
      {0.0001, "0.0001"},
      {1.5e-5, "1.5e-05"},
      {1e-5, "1e-05"},
      {1e21, "1e+21"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      // Where the digit generation stops short of the shortest digits, or
      // ends on another of equally many: the digits are kept as they were.
      {1e23, "9.999999999999999e+22"},
      {1.2772945e20, "1.2772944999999999e+20"},
      {0.0025636996, "0.0025636995999999998"},
      {3.436e22, "3.4360000000000002e+22"},
      {0x1.1985ccc9bc7e5p+50, "1.2381497353139133e+15"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    writeDouble(out, c.value);
    EXPECT_EQ(out, c.want) << c.value;
  }
}

TEST(CompactWriterTest, NumbersAsParsed) {
  // Integers beyond 64 bits become doubles; the 64-bit ends stay integers.
  const auto parsed = parse(
      "[123456789012345678901234567890,18446744073709551616,-9223372036854775809,"
      "9007199254740993,18446744073709551615,-9223372036854775808,1E2,-0,-0.0,1e-400]");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(write(*parsed),
            "[1.2345678901234568e+29,1.8446744073709552e+19,-9.223372036854776e+18,"
            "9007199254740993,18446744073709551615,-9223372036854775808,100.0,0,-0.0,0.0]");
  EXPECT_EQ(write(Value(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(write(Value(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
}

TEST(CompactWriterTest, KeysInTheirOrderOrSorted) {
  const Value value = {{"b", 1}, {"a", {{"z", true}, {"y", nullptr}}}, {"B", {1, "x"}}};
  std::string added, sorted;
  writeValue(added, value, WriteRules{});
  writeValue(sorted, value, WriteRules{.sortedKeys = true});
  EXPECT_EQ(added, R"({"b":1,"a":{"z":true,"y":null},"B":[1,"x"]})");
  EXPECT_EQ(sorted, R"({"B":[1,"x"],"a":{"y":null,"z":true},"b":1})");
}

}  // namespace
}  // namespace kestrel::platform::json
