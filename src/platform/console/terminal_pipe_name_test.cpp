/*
 * Checks isTerminalPipeName against a table of names and expected verdicts. Four of the refused
 * names spoil one piece of a good name, so that each fails at a different step of the match.
 */
#include "platform/console/terminal_pipe_name.h"

#include <gtest/gtest.h>

namespace kestrel::platform::console {
namespace {

struct Case {
  // Used as the test's name suffix, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  const wchar_t* pipeName;
  bool terminal;
};

class TerminalPipeNameTest : public testing::TestWithParam<Case> {};

TEST_P(TerminalPipeNameTest, RecognisesTerminalPipes) {
  EXPECT_EQ(isTerminalPipeName(GetParam().pipeName), GetParam().terminal);
}

// In NoKey, "-" directly follows "\msys-", so the run of hexadecimal digits is empty and the match
// ends there.
INSTANTIATE_TEST_SUITE_P(
    Names, TerminalPipeNameTest,
    testing::Values(Case{"MsysToMaster", L"\\msys-dd50a72ab4668b33-pty0-to-master", true},
                    Case{"CygwinFromMaster", L"\\cygwin-e022582115c10879-pty4-from-master", true},
                    Case{"UpperCaseKey", L"\\msys-DD50A72AB4668B33-pty12-to-master", true},
                    Case{"OtherPipe", L"\\Device\\NamedPipe\\something", false},
                    Case{"NoKey", L"\\msys--pty0-to-master", false},
                    Case{"NoPtyNumber", L"\\msys-dd50-pty-to-master", false},
                    Case{"WrongDirection", L"\\msys-dd50-pty0-at-master", false},
                    Case{"TrailingText", L"\\msys-dd50-pty0-to-master-x", false},
                    Case{"Empty", L"", false}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace kestrel::platform::console
