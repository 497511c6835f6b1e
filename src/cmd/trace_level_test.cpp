/*
 * Runs traceSettingFrom over a table of values and compares both the level and the whole complaint
 * text, so a change of wording, quoting or cutting fails here.
 */
#include "cmd/trace_level.h"

#include <gtest/gtest.h>

namespace kestrel::cmd {
namespace {

// Repeats the ending written in trace_level.cpp, newline included; the two must change together.
constexpr const char* kTail = " is not one of off, info, debug; running without a trace\n";

TEST(TraceLevelTest, Values) {
  const struct {
    std::optional<std::string> value;
    TraceLevel level;
    // nullopt demands that there be no complaint; an empty string would not compare equal to it.
    std::optional<std::string> complaint;
  } cases[] = {
      {std::nullopt, TraceLevel::kOff, std::nullopt},
      {"", TraceLevel::kOff, std::nullopt},
      {"off", TraceLevel::kOff, std::nullopt},
      {"OFF", TraceLevel::kOff, std::nullopt},
      {"info", TraceLevel::kInfo, std::nullopt},
      {"Info", TraceLevel::kInfo, std::nullopt},
      {"debug", TraceLevel::kDebug, std::nullopt},
      {"DEBUG", TraceLevel::kDebug, std::nullopt},
      {"verbose", TraceLevel::kOff, std::string("kestrel: KESTREL_LOG=\"verbose\"") + kTail},
      {"1", TraceLevel::kOff, std::string("kestrel: KESTREL_LOG=\"1\"") + kTail},
      {" info", TraceLevel::kOff, std::string("kestrel: KESTREL_LOG=\" info\"") + kTail},
      {"debug\n", TraceLevel::kOff, std::string("kestrel: KESTREL_LOG=\"debug\\n\"") + kTail},
      {"\x1b[2J", TraceLevel::kOff, std::string("kestrel: KESTREL_LOG=\"\\x1b[2J\"") + kTail},
      {std::string(100, 'x'), TraceLevel::kOff,
       "kestrel: KESTREL_LOG=\"" + std::string(64, 'x') + "… (cut at 64 bytes)\"" + kTail},
  };
  for (const auto& c : cases) {
    const TraceSetting s = traceSettingFrom(c.value);
    // The value tells which row failed, as the loop goes on after a failed EXPECT.
    EXPECT_EQ(s.level, c.level) << c.value.value_or("<unset>");
    EXPECT_EQ(s.complaint, c.complaint) << c.value.value_or("<unset>");
  }
}

}  // namespace
}  // namespace kestrel::cmd
