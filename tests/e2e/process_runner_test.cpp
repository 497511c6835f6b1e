// The runner itself, against /bin/sh, so a fault in it shows here and not as
// a puzzling failure of a kestrel test.
#include "process_runner.h"

#include <atomic>
#include <future>
#include <memory>

#include <gtest/gtest.h>

namespace kestrel::e2e {
namespace {

// Every case runs a small script through runProgram and checks what comes back. shell() gives the
// child PATH and nothing else, so a test adds any further variable, pipe input or terminal steps
// before the run.
RunOptions shell(const std::string& script) {
  RunOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", script};
  o.env = {{"PATH", "/usr/bin:/bin"}};
  return o;
}

TEST(ProcessRunner, CapturesStreamsStatusAndPipedInput) {
  RunOptions o = shell("read a; echo out:$a; echo err:$X >&2; exit 3");
  o.env["X"] = "x";
  o.input = "typed\n";
  const RunResult r = runProgram(o);
  EXPECT_EQ(r.out, "out:typed\n");
  EXPECT_EQ(r.err, "err:x\n");
  EXPECT_EQ(r.status, 3);
  EXPECT_FALSE(r.timedOut);
}

TEST(ProcessRunner, DrivesATerminalAndSeesWhatIsEchoed) {
  RunOptions o = shell(
      "test -t 0 || exit 9; printf 'Name: '; read n; stty -echo; printf 'Secret: '; read s; "
      "stty echo; echo; echo \"$n/$s\"");
  o.inputTerminal = true;
  o.steps = {{"Name: ", "ann\n"}, {"Secret: ", "hush\n", true}};
  const RunResult r = runProgram(o);
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.status, 0);
  // The newline after "Secret: " is the script's own bare echo, as standard output is a pipe and
  // typed text goes to r.echo.
  EXPECT_EQ(r.out, "Name: Secret: \nann/hush\n");
  EXPECT_NE(r.echo.find("ann"), std::string::npos);
  EXPECT_EQ(r.echo.find("hush"), std::string::npos);
}

TEST(ProcessRunner, EndOfInputAtTheTerminal) {
  RunOptions o = shell("cat; echo done");
  o.inputTerminal = true;
  // An empty waitFor matches at once, needed because cat prints nothing before it is fed. The text
  // ends in a newline so that the end-of-input key then arrives on an empty line and ends cat's
  // input.
  o.steps = {{"", "abc\n"}};
  o.closeTerminalAfterSteps = true;
  const RunResult r = runProgram(o);
  EXPECT_EQ(r.out, "abc\ndone\n");
}

TEST(ProcessRunner, StepWaitsUntilReadyAndRunsInParallel) {
  // Two runs at once, each typing only after both have shown their prompt.
  std::atomic<int> prompted{0};
  auto run = [&prompted](const std::string& answer) {
    RunOptions o = shell("printf 'Go: '; read a; echo \"$a\"");
    o.inputTerminal = true;
    // ready is asked repeatedly, so this flag lets each run count once; copies of the callback
    // share it.
    auto counted = std::make_shared<bool>(false);
    o.steps = {{"Go: ", answer + "\n", false, [&prompted, counted] {
                  if (!*counted) ++prompted;
                  *counted = true;
                  // The first run to prompt sees 1 and keeps waiting; run one after the other, it
                  // would time out.
                  return prompted.load() == 2;
                }}};
    return runProgram(o);
  };
  auto other = std::async(std::launch::async, run, "two");
  const RunResult one = run("one");
  const RunResult two = other.get();
  EXPECT_EQ(one.failure, "");
  EXPECT_EQ(one.out, "Go: one\n");
  EXPECT_EQ(two.out, "Go: two\n");
  EXPECT_EQ(prompted.load(), 2);
}

TEST(ProcessRunner, KillsAProgramThatHangs) {
  RunOptions o = shell("sleep 30");
  o.timeout = std::chrono::milliseconds(200);
  const RunResult r = runProgram(o);
  EXPECT_TRUE(r.timedOut);
  // Death by SIGKILL is no normal exit, so status keeps its initial -1.
  EXPECT_EQ(r.status, -1);
}

}  // namespace
}  // namespace kestrel::e2e
