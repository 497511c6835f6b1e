/*
 * Checks how the text formatter writes each kind of field value, from plain text to nested JSON.
 * Every case formats a record with the single field "k", so the expected pair is simply the end of
 * the line.
 */
#include "log/text_formatter.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace kestrel::log {
namespace {

using namespace std::chrono;

const Timestamp kTime{sys_days{year{2024} / 3 / 5} + 14h + 7min + 9s, 0s};

TEST(TextFormatterTest, ValuesOfEachKind) {
  struct Case {
    const char* name;
    FieldValue value;
    const char* want;  // the pair as the line ends with it
  };
  const Case cases[] = {
      {"PlainText", "a.cpp_57", "k=a.cpp_57"},
      {"TextNeedingQuotes", "two words", R"(k="two words")"},
      {"Integer", -7, "k=-7"},
      {"HugeUnsigned", std::uint64_t{18446744073709551615u}, "k=18446744073709551615"},
      {"Double", 2.5, "k=2.5"},
      {"NegativeZero", -0.0, "k=-0.0"},
      {"Bool", true, "k=true"},
      {"Null", nullptr, "k=null"},
      // Objects with sorted keys, markup bytes as they are.
      {"Object", {{"z", 1}, {"a", "<b>&"}}, R"(k="{\"a\":\"<b>&\",\"z\":1}")"},
      {"Array", {1, 1e21}, R"(k="[1,1e+21]")"},
  };
  const TextFormatter format;
  for (const auto& c : cases) {
    const std::string line = format.format(Record{{{"k", c.value}}, kTime, Level::kInfo, "m"});
    // The time is quoted because it holds colons, and a zero offset shows as Z. Streaming the case
    // name tells which row failed, since the loop goes on after a mismatch.
    EXPECT_EQ(line, std::string(R"(time="2024-03-05T14:07:09Z" level=info msg=m )") + c.want + "\n")
        << c.name;
  }
}

}  // namespace
}  // namespace kestrel::log
