/*
 * Tests the reading, checking and writing of RFC 3339 date-times against each other. Fixed tables
 * pin which texts are read, the instant each gives and the form it is written back in, and which
 * texts are refused. A last test edits valid texts one byte at a time and asks only that
 * isDateTime and parseDateTime give the same answer, so a change to one has to be matched in the
 * other.
 */
#include "platform/json/date_time.h"

#include <gtest/gtest.h>

namespace kestrel::platform::json {
namespace {

using namespace std::chrono;

TEST(DateTimeTest, ReadsAndWritesRfc3339) {
  struct Case {
    std::string text;
    // Seconds of the UTC instant, without the fraction: 10:20:30+01:00 is 09:20:30Z, so it shares
    // 1675416030 with the row after it. With offset -23:59 the UTC time falls on the next day,
    // 2024-03-01T23:58:59.
    std::int64_t unixSeconds;
    std::string written;
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0, "1970-01-01T00:00:00Z"},
      {"2023-02-03T10:20:30+01:00", 1675416030, "2023-02-03T10:20:30+01:00"},
      {"2023-02-03T09:20:30.120000000Z", 1675416030, "2023-02-03T09:20:30.12Z"},
      {"2024-02-29T23:59:59-23:59", 1709337539, "2024-02-29T23:59:59-23:59"},
      {"0001-01-01T00:00:00Z", -62135596800, "0001-01-01T00:00:00Z"},
      {"9999-12-31T23:59:59.999999999+00:00", 253402300799, "9999-12-31T23:59:59.999999999Z"},
      // Any number of fraction digits; past nanoseconds they are dropped, not rounded.
      {"2024-01-02T03:04:05.123456789Z", 1704164645, "2024-01-02T03:04:05.123456789Z"},
      {"2024-01-02T03:04:05.123456789012Z", 1704164645, "2024-01-02T03:04:05.123456789Z"},
      {"2024-01-02T03:04:05.1234567890Z", 1704164645, "2024-01-02T03:04:05.123456789Z"},
      {"2024-01-02T03:04:05.123456789999999999999999999999+01:00", 1704161045,
       "2024-01-02T03:04:05.123456789+01:00"},
      {"9999-12-31T23:59:59.999999999999Z", 253402300799, "9999-12-31T23:59:59.999999999Z"},
      {"2024-01-02T03:04:05.000000000900Z", 1704164645, "2024-01-02T03:04:05Z"},
  };
  for (const auto& c : cases) {
    const auto parsed = parseDateTime(c.text);
    // Ends the test on failure, since the lines below dereference parsed.
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_TRUE(isDateTime(c.text)) << c.text;
    EXPECT_EQ(parsed->utc.time_since_epoch().count(), c.unixSeconds) << c.text;
    EXPECT_EQ(formatDateTime(*parsed), c.written);
  }
  EXPECT_EQ(formatDateTime(DateTime{}), "0001-01-01T00:00:00Z");
}

TEST(DateTimeTest, RefusesOtherForms) {
  const std::string cases[] = {
      "",
      "2023-02-03",
      "2023-02-03 10:20:30Z",
      "2023-02-03t10:20:30Z",
      "2023-02-03T10:20:30z",
      "2023-02-03T10:20:30",
      "2023-02-03T10:20:30.Z",
      "2023-02-03T10:20:30.123456789012",
      "2023-02-03T10:20:30.123456789012x+01:00",
      "2023-02-30T10:20:30Z",
      "2023-13-03T10:20:30Z",
      "2023-02-03T24:00:00Z",
      "2023-02-03T23:60:00Z",
      "2023-02-03T23:59:60Z",
      "2023-02-03T10:20:30+0100",
      "2023-02-03T10:20:30+24:00",
      "2023-02-03T10:20:30Zx",
      "+2023-02-03T10:20:30Z",
      "20230-02-03T10:20:30Z",
  };
  for (const auto& text : cases) {
    EXPECT_FALSE(parseDateTime(text).has_value()) << text;
    EXPECT_FALSE(isDateTime(text)) << text;
  }
}

// isDateTime checks without parsing; it must accept exactly what
// parseDateTime reads. Every text one edit away from a few valid ones:
// each byte replaced, dropped or doubled.
TEST(DateTimeTest, CheckAgreesWithParse) {
  const std::string bases[] = {"2024-02-29T23:59:59Z", "2023-02-28T00:00:00.5+01:30",
                               "1900-02-28T12:34:56.123456789012-23:59", "2000-02-29T01:02:03Z"};
  using namespace std::string_literals;
  // The s suffix keeps the NUL byte; made from a plain literal, the string would end before it and
  // lose \xff too.
  const std::string bytes = "0123456789-+:.TZtz \x00\xff"s;
  std::size_t checked = 0;
  const auto agree = [&](const std::string& text) {
    ++checked;
    EXPECT_EQ(isDateTime(text), parseDateTime(text).has_value()) << text;
  };
  for (const auto& base : bases) {
    agree(base);
    for (std::size_t i = 0; i < base.size(); ++i) {
      for (const char b : bytes) agree(base.substr(0, i) + b + base.substr(i + 1));
      agree(base.substr(0, i) + base.substr(i + 1));
      agree(base.substr(0, i + 1) + base.substr(i));
      // Cuts the text short before byte i; i = 0 gives the empty text.
      agree(base.substr(0, i));
    }
  }
  for (const char* text :
       {"2023-02-29T00:00:00Z", "2100-02-29T00:00:00Z", "0000-02-29T00:00:00Z",
        "2023-04-31T00:00:00Z", "2023-00-10T00:00:00Z", "2023-01-00T00:00:00Z"}) {
    agree(text);
  }
  // The four bases have 105 bytes, each giving 21 replacements and 3 other edits; with the bases
  // themselves and the six dates that makes 2530 texts. The bound notices loops that no longer
  // run.
  EXPECT_GT(checked, 1000u);
}

}  // namespace
}  // namespace kestrel::platform::json
