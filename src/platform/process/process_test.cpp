/*
 * Checks that one exact file name counts as Explorer, and that a run under the test runner is not
 * taken for a start from it.
 */
#include "platform/process/process.h"

#include <gtest/gtest.h>

namespace kestrel::platform::process {
namespace {

TEST(LaunchedFromExplorer, OnlyTheExactFileNameCounts) {
  struct Case {
    std::string name;
    bool explorer;
  } cases[] = {
      {"explorer.exe", true},   {"Explorer.exe", false},
      {"EXPLORER.EXE", false},  {"explorer", false},
      {"cmd.exe", false},       {"powershell.exe", false},
      {"xexplorer.exe", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isExplorerExecutable(c.name), c.explorer) << c.name;
}

// On Windows the answer comes from the parent process's file name, so this holds while the
// runner's parent is not explorer.exe.
TEST(LaunchedFromExplorer, NotWhenStartedByTheTestRunner) { EXPECT_FALSE(launchedFromExplorer()); }

}  // namespace
}  // namespace kestrel::platform::process
