/*
 * Runs the colour decision over a table of environments and terminal states, with a fixed
 * environment and a fake console in place of the real ones, so the settings of the machine running
 * the tests play no part.
 */
#include "platform/console/color_switch.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fake_console.h"

namespace kestrel::platform::console {
namespace {

struct Case {
  const char* name;
  std::map<std::string, std::string> env;
  bool outputIsTerminal;
  bool colorOn;
};

class DecideColorTest : public ::testing::TestWithParam<Case> {};

TEST_P(DecideColorTest, Decides) {
  const Case& c = GetParam();
  kestrel::testing::FakeConsole console;
  console.setOutputIsTerminal(c.outputIsTerminal);
  EXPECT_EQ(decideColor(process::fixedEnvironment(c.env), console), c.colorOn);
}

// The rows that switch colour off through a variable have a terminal as output, so the variable
// alone explains the result. "dumb-ish" shows that TERM is compared whole.
INSTANTIATE_TEST_SUITE_P(
    Settings, DecideColorTest,
    ::testing::Values(Case{"Terminal", {{"TERM", "xterm"}}, true, true},
                      Case{"TerminalWithoutTerm", {}, true, true},
                      Case{"NotATerminal", {{"TERM", "xterm"}}, false, false},
                      Case{"NoColorEmpty", {{"NO_COLOR", ""}}, true, false},
                      Case{"NoColorAnyValue", {{"NO_COLOR", "0"}}, true, false},
                      Case{"DumbTerminal", {{"TERM", "dumb"}}, true, false},
                      Case{"TermOnlyDumbExactly", {{"TERM", "dumb-ish"}}, true, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace kestrel::platform::console
