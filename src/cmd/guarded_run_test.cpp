/*
 * Drives guardedRun through the ways a run can end and checks status, printed line and flush for
 * each. One table runs the ordinary endings against a fresh FakeConsole per case; ClosedOutput
 * covers the ending whose line cannot be written.
 */
#include "cmd/guarded_run.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "fake_console.h"
#include "platform/process/process.h"

namespace kestrel::cmd {
namespace {

// A console whose standard output is closed: every write ends the run.
class ClosedOutput : public testing::FakeConsole {
 public:
  void out(std::string_view) override { platform::process::endRun(1); }
};

TEST(GuardedRunTest, EveryEndingGivesAStatusAndAtMostOneLine) {
  struct Case {
    std::string name;
    std::function<int()> run;
    int status;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"returns", [] { return 0; }, 0, ""},
      {"returns 1", [] { return 1; }, 1, ""},
      {"run ended", []() -> int { platform::process::endRun(0); }, 0, ""},
      {"out of memory", []() -> int { throw std::bad_alloc(); }, 1, "out of memory\n"},
      {"thread not started",
       []() -> int {
         // what() joins the given text and the code's message, so the expected line holds "thread:
         // " and then the C library's own wording.
         throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                 "thread");
       },
       1, "unexpected error: thread: Resource temporarily unavailable\n"},
      {"server text in the cause", []() -> int { throw std::runtime_error("a\x1b[2Jb"); }, 1,
       "unexpected error: a\\x1b[2Jb\n"},
      {"not an exception", []() -> int { throw 7; }, 1, "unexpected error\n"},
  };
  for (const auto& c : cases) {
    testing::FakeConsole console;
    EXPECT_EQ(guardedRun(console, c.run), c.status) << c.name;
    EXPECT_EQ(console.outText(), c.out) << c.name;
    EXPECT_EQ(console.errText(), "") << c.name;
    // The flush follows the handlers, so it happens once whichever branch set the status.
    EXPECT_EQ(console.flushes(), 1) << c.name;
  }
}

TEST(GuardedRunTest, ALineThatCannotBeWrittenStillFails) {
  // The write throws inside guardedRun's bad_alloc handler, where the RunEnd clause beside it does
  // not apply; failWith's own catch stops it.
  ClosedOutput console;
  EXPECT_EQ(guardedRun(console, []() -> int { throw std::bad_alloc(); }), 1);
}

}  // namespace
}  // namespace kestrel::cmd
