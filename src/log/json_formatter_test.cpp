/*
 * Compares the formatter's output with exact expected lines, byte for byte, including the line
 * end. The table runs with renamed standard members and one fixed time, so a case differs only in
 * fields, level and message. A separate test covers the default names and a zero offset.
 */
#include "log/json_formatter.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace kestrel::log {
namespace {

using namespace std::chrono;

// The instant is 14:07:09.5 UTC with an offset of one hour, so it prints as 15:07:09+01:00: the
// hour is shifted and the half second is cut, not rounded up.
const Timestamp kTime{sys_days{year{2024} / 3 / 5} + 14h + 7min + 9s + 500ms, 1h};
// Names that differ from the defaults show that clashes are judged by the configured keys: "time"
// is an ordinary field here.
const JSONKeys kServiceKeys{.time = "timestamp", .level = "level", .msg = "message"};

struct JSONCase {
  const char* name;
  Fields data;
  Level level;
  const char* message;
  const char* want;
};

class JSONFormatterTest : public testing::TestWithParam<JSONCase> {};

TEST_P(JSONFormatterTest, WritesOneSortedObjectPerLine) {
  const auto& c = GetParam();
  const JSONFormatter format(kServiceKeys);
  EXPECT_EQ(format.format(Record{c.data, kTime, c.level, c.message}), c.want);
}

// Byte order puts "Zeta" before "error", as upper-case letters have lower codes. The number case
// holds the largest uint64 and the smallest int64, the latter written as a subtraction because its
// digits alone do not fit a signed 64-bit literal. Byte 0x01 is escaped while 0x7f passes as it
// is, and the stray 0xff comes out as the three bytes of U+FFFD. The line ends sit in ordinary
// literals, since a raw string would keep the backslash.
INSTANTIATE_TEST_SUITE_P(
    Lines, JSONFormatterTest,
    testing::Values(
        JSONCase{"NoFields",
                 {},
                 Level::kInfo,
                 "hello",
                 R"({"level":"info","message":"hello","timestamp":"2024-03-05T15:07:09+01:00"})"
                 "\n"},
        JSONCase{"FieldsInByteOrder",
                 {{"file", "a.cpp:57"}, {"Zeta", 1}, {"error", "boom"}, {"user", true}},
                 Level::kError,
                 "m",
                 R"({"Zeta":1,"error":"boom","file":"a.cpp:57","level":"error","message":"m",)"
                 R"("timestamp":"2024-03-05T15:07:09+01:00","user":true})"
                 "\n"},
        JSONCase{"ClashingKeysMoveAside",
                 {{"message", "mine"}, {"level", 3}, {"timestamp", "then"}, {"time", "kept"}},
                 Level::kWarning,
                 "theirs",
                 R"({"fields.level":3,"fields.message":"mine","fields.timestamp":"then",)"
                 R"("level":"warning","message":"theirs","time":"kept",)"
                 R"("timestamp":"2024-03-05T15:07:09+01:00"})"
                 "\n"},
        JSONCase{
            "HTMLSensitiveEscaped",
            {{"<k>", "a&b"}},
            Level::kInfo,
            "<script>&",
            R"({"\u003ck\u003e":"a\u0026b","level":"info","message":"\u003cscript\u003e\u0026",)"
            R"("timestamp":"2024-03-05T15:07:09+01:00"})"
            "\n"},
        JSONCase{"NestedObjectsSortedTooNumbersAndNonAscii",
                 {{"n", boost::json::value{{"z", 1}, {"a", {2.5, -0.0, 1e21}}}},
                  {"u", boost::json::value(std::uint64_t{18446744073709551615u})},
                  {"i", boost::json::value(std::int64_t{-9223372036854775807 - 1})},
                  {"t", "caf\xc3\xa9 \xf0\x9f\x98\x80\x01\x7f"}},
                 Level::kInfo,
                 "m",
                 R"({"i":-9223372036854775808,"level":"info","message":"m",)"
                 R"("n":{"a":[2.5,-0.0,1e+21],"z":1},)"
                 "\"t\":\"caf\xc3\xa9 \xf0\x9f\x98\x80\\u0001\x7f\","
                 R"("timestamp":"2024-03-05T15:07:09+01:00","u":18446744073709551615})"
                 "\n"},
        JSONCase{"ControlAndInvalidBytes",
                 {},
                 Level::kPanic,
                 "tab\there \xff end",
                 "{\"level\":\"panic\",\"message\":\"tab\\there \xef\xbf\xbd end\","
                 "\"timestamp\":\"2024-03-05T15:07:09+01:00\"}\n"}),
    [](const auto& info) { return info.param.name; });

TEST(JSONFormatterTest, DefaultKeysAreUnrenamed) {
  const JSONFormatter format;
  // Same instant as kTime but with no offset, so the hour stays 14 and the zone is written as "Z".
  EXPECT_EQ(format.format(Record{{}, {kTime.at, 0s}, Level::kDebug, "x"}),
            R"({"level":"debug","msg":"x","time":"2024-03-05T14:07:09Z"})"
            "\n");
}

}  // namespace
}  // namespace kestrel::log
