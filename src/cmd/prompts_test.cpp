/*
 * Checks the prompts at two levels. A table of cases runs each one against a FakeConsole and
 * compares the answer, both outputs and the unread input. Outside Windows, two more tests run them
 * over real descriptors: a pseudo-terminal, where a second thread sits in the prompt while the
 * test types, and a pipe filled beforehand. In both settings a password mismatch shows up as a
 * RunEnd exception, which the tests catch to read the status.
 */
#include "cmd/prompts.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_console.h"
#include "platform/console/standard_console.h"
#include "platform/process/process.h"

namespace kestrel::cmd {
namespace {

using kestrel::testing::FakeConsole;
using platform::console::Console;

// A prompt as a table row: run it, and describe what it gave as text.
using Prompt = std::function<std::string(Console&)>;

// Joins the three fields with "|" so that a login fits the same string answer as the other
// prompts. An empty field stays visible: a skipped MFA code gives "admin|pw|".
std::string describe(const loginCredentials& c) {
  return c.Username + "|" + c.Password + "|" + c.MFACode;
}

const Prompt kLogin = [](Console& c) { return describe(readLoginCredentials(c)); };
const Prompt kZone = [](Console& c) { return readZoneName(c, false); };
const Prompt kZoneColoured = [](Console& c) { return readZoneName(c, true); };
const Prompt kUsername = [](Console& c) { return getUsernameFromZoneAdmin(c, false); };
const Prompt kUsernameColoured = [](Console& c) { return getUsernameFromZoneAdmin(c, true); };
const Prompt kMachinePassword = [](Console& c) { return MachinePasswordPrompt(c); };
const Prompt kNewPassword = [](Console& c) { return getNewPassword(c); };
// The percent sign would come out changed, or be misread, if the prompt were ever treated as a
// format string.
const Prompt kPasswordPrompt = [](Console& c) { return promptPassword(c, "Secret 100%: "); };

constexpr const char* kMfaQuestion =
    "If your user is opted with MFA, enter MFA code. Otherwise press enter to skip.\nMFA: ";

struct Case {
  const char* name;
  Prompt prompt;
  std::string input;                  // standard input for the line reads
  // Kept apart from `input` because the fake console serves no-echo reads from their own queue.
  // Rows that list fewer answers than are asked for expect the empty string for the missing ones.
  std::vector<std::string> noEcho;    // the no-echo answers, in order
  std::string printed;                // standard output
  // An empty string and nullopt mean different things here: the first is a returned empty answer,
  // the second a run that ended before returning.
  std::optional<std::string> answer;  // nullopt: the run ends with status 1
  std::string left = "";              // input left unread
};

class PromptsTest : public ::testing::TestWithParam<Case> {};

TEST_P(PromptsTest, AsksAndAnswers) {
  const Case& c = GetParam();
  FakeConsole console(c.input);
  // The answers must be queued before the prompt runs, since it reads them as it goes.
  for (const std::string& a : c.noEcho) console.addNoEchoAnswer(a);
  std::optional<std::string> answer;
  try {
    // When the prompt throws, the assignment doesn't happen and `answer` stays nullopt, which is
    // what the mismatch rows expect.
    answer = c.prompt(console);
  } catch (const platform::process::RunEnd& end) {
    EXPECT_EQ(end.status, 1);
  }
  // Also catches a run that ended when it should have answered, or the reverse, since the status
  // check above runs only after a throw.
  EXPECT_EQ(answer, c.answer);
  EXPECT_EQ(console.outText(), c.printed);
  EXPECT_EQ(console.errText(), "");
  EXPECT_EQ(console.remainingInput(), c.left);
}

// Each row gives name, prompt, line input, no-echo answers, expected output, expected answer and,
// where some is left, the unread input. In the coloured rows the reset code follows the line
// break, because colorLine ends the line inside the colour; that is also why "Username: " is
// followed by a break there but not in the login rows. The last argument names each test after its
// row, so names must be unique and hold only characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(
    Questions, PromptsTest,
    ::testing::Values(
        Case{"Login",
             kLogin,
             "admin@example.com\n123456\n",
             {"pass word"},
             std::string("Enter your Tarvex credentials\nUsername: Password: \n") + kMfaQuestion +
                 "\n",
             "admin@example.com|pass word|123456"},
        Case{"LoginMfaSkipped",
             kLogin,
             "admin\n\n",
             {"pw"},
             std::string("Enter your Tarvex credentials\nUsername: Password: \n") + kMfaQuestion +
                 "\n",
             "admin|pw|"},
        Case{"LoginUsernameCutAtBlank",
             kLogin,
             "ad min\n12 34\nrest",
             {"pw"},
             std::string("Enter your Tarvex credentials\nUsername: Password: \n") + kMfaQuestion +
                 "\n",
             // The rest of each line goes with it: the MFA question reads the
             // second line.
             "ad|pw|12",
             "rest"},
        Case{"LoginAtEndOfInput",
             kLogin,
             "",
             {},
             std::string("Enter your Tarvex credentials\nUsername: Password: \n") + kMfaQuestion +
                 "\n",
             "||"},
        Case{"Zone", kZone, "alpha\n", {}, "Enter a zone name:\n", "alpha"},
        Case{
            "ZoneTwoWords", kZone, "alpha beta\nnext", {}, "Enter a zone name:\n", "alpha", "next"},
        Case{"ZoneColoured",
             kZoneColoured,
             "alpha\n",
             {},
             "\x1b[33mEnter a zone name:\n\x1b[0m",
             "alpha"},
        Case{"ZoneBlankLine", kZone, "\n", {}, "Enter a zone name:\n", ""},
        Case{"Username",
             kUsername,
             "bot@example.com\n",
             {},
             "Enter the username for the machine user\nUsername: \n",
             "bot@example.com"},
        Case{"UsernameColoured",
             kUsernameColoured,
             "bot\n",
             {},
             "\x1b[33mEnter the username for the machine user\n\x1b[0m"
             "\x1b[33mUsername: \n\x1b[0m",
             "bot"},
        Case{"PasswordPromptPrintedAsIs",
             kPasswordPrompt,
             "",
             {"s3cret"},
             "Secret 100%: \n",
             "s3cret"},
        Case{"MachinePassword",
             kMachinePassword,
             "",
             {"p w", "p w"},
             "Password: \nRe-enter password: \n",
             "p w"},
        Case{"MachinePasswordMismatch",
             kMachinePassword,
             "",
             {"one", "two"},
             "Password: \nRe-enter password: \nPasswords do not match\n",
             std::nullopt},
        Case{"MachinePasswordPrefixIsAMismatch",
             kMachinePassword,
             "",
             {"one", "one "},
             "Password: \nRe-enter password: \nPasswords do not match\n",
             std::nullopt},
        Case{"MachinePasswordBothEmpty",
             kMachinePassword,
             "",
             {},
             "Password: \nRe-enter password: \n",
             ""},
        Case{"NewPassword",
             kNewPassword,
             "",
             {"new", "new"},
             "Enter the new password: \nRe-enter password: \n",
             "new"},
        Case{"NewPasswordMismatch",
             kNewPassword,
             "",
             {"new", "old"},
             "Enter the new password: \nRe-enter password: \nPasswords do not match\n",
             std::nullopt}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

#ifndef _WIN32

// The prompts over the standard console: a pseudo-terminal for typed
// passwords, a pipe for redirected input.
class Descriptor {
 public:
  // Owns one descriptor and closes it on destruction, so an assertion that leaves a test early
  // doesn't leak it. A negative value means nothing is held.
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  // Copying is barred because two owners would close the same number twice, and by then it might
  // belong to another open file.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// A failed tcgetattr counts as echo off.
bool echoIsOn(int fd) {
  struct termios t {};
  return ::tcgetattr(fd, &t) == 0 && (t.c_lflag & ECHO) != 0;
}

// Gathers output until nothing arrives for 50 ms, then returns it, possibly empty. Longer output
// is taken in pieces of up to 256 bytes, one per turn of the loop.
std::string readAvailable(int fd) {
  std::string seen;
  struct pollfd p {
    fd, POLLIN, 0
  };
  while (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return seen;
}

// Waits for `prompt` to show on the terminal and for its echo to go off,
// then types `line`, as a person would. What the terminal showed is added to
// `shown`.
void answerPrompt(int slave, int master, const std::string& prompt, const std::string& line,
                  std::string& shown) {
  using namespace std::chrono_literals;
  // One five-second limit covers both waits below, so a prompt that never shows can't hang these
  // loops.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // The search covers everything shown so far, so a prompt must not match earlier text. "Re-enter
  // password: " is safe to wait for after "Password: " as it occurs only once.
  while (shown.find(prompt) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    shown += readAvailable(master);
  }
  // The prompt is printed before echo goes off. Typing in that gap would put the password into the
  // terminal's output and upset the final comparison.
  while (echoIsOn(slave) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  // ASSERT_EQ returns from the function on failure and so needs a void one, which is why the text
  // travels back through `shown`.
  ASSERT_EQ(::write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
}

TEST(PromptsTerminalTest, PasswordMismatchEndsTheRunWithStatusOne) {
  // The order matters: the slave side can be opened only after grantpt and unlockpt have succeeded
  // on the master. O_NOCTTY keeps the terminal from becoming the test process's controlling
  // terminal.
  Descriptor master(::posix_openpt(O_RDWR | O_NOCTTY));
  ASSERT_GE(master.get(), 0);
  ASSERT_EQ(::grantpt(master.get()), 0);
  ASSERT_EQ(::unlockpt(master.get()), 0);
  Descriptor slave(::open(::ptsname(master.get()), O_RDWR | O_NOCTTY));
  ASSERT_GE(slave.get(), 0);
  // Input, output and errors all use the slave, so whatever the prompt prints can be read from the
  // master.
  auto console = platform::console::makeDescriptorConsole(slave.get(), slave.get(), slave.get());

  std::optional<int> status;
  // The prompt blocks until a line is typed, so it needs its own thread while this one types.
  // RunEnd has to be caught inside the lambda, as an exception leaving a thread's function
  // terminates the program.
  std::thread prompt([&] {
    try {
      MachinePasswordPrompt(*console);
    } catch (const platform::process::RunEnd& end) {
      status = end.status;
    }
  });
  std::string shown;
  answerPrompt(slave.get(), master.get(), "Password: ", "one\n", shown);
  answerPrompt(slave.get(), master.get(), "Re-enter password: ", "two\n", shown);
  // `status` is written by the other thread without a lock; joining first makes it safe to read
  // and ensures all the output has been written.
  prompt.join();
  EXPECT_EQ(status, 1);
  // The no-echo read must put the terminal back as it was, even when the run then ends.
  EXPECT_TRUE(echoIsOn(slave.get()));
  // Nothing typed shows; the terminal turns each line break into CR LF.
  EXPECT_EQ(shown + readAvailable(master.get()),
            "Password: \r\nRe-enter password: \r\nPasswords do not match\r\n");
}

TEST(PromptsPipeTest, RedirectedInputAnswersPasswordsAndLineReadsLineByLine) {
  int in[2];
  int out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  // `outRead` is held though nothing reads from it: writing to a pipe with no reader raises
  // SIGPIPE.
  Descriptor inRead(in[0]), inWrite(in[1]), outRead(out[0]), outWrite(out[1]);
  // The first two lines answer the password questions and the third the zone question. A no-echo
  // read that took more than its own line would swallow "alpha".
  const std::string typed = "secret\nsecret\nalpha\n";
  ASSERT_EQ(::write(inWrite.get(), typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  // With the write end closed, a read past the three lines meets end of input instead of waiting
  // forever.
  inWrite.reset();
  auto console =
      platform::console::makeDescriptorConsole(inRead.get(), outWrite.get(), outWrite.get());

  EXPECT_EQ(MachinePasswordPrompt(*console), "secret");
  EXPECT_EQ(readZoneName(*console, false), "alpha");
}

#endif  // _WIN32

}  // namespace
}  // namespace kestrel::cmd
