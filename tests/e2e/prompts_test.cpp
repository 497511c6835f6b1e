// The questions at a terminal that shows the program's standard output, as
// an administrator sees them: the zone and user-name prompts in yellow, the
// listing in cyan, what is typed echoed except the passwords.
#include <filesystem>

#include <gtest/gtest.h>

#include "machine_user_runs.h"

namespace kestrel::e2e {
namespace {

class Prompts : public MachineUserTest {};

// What the terminal shows of a colour line.
std::string yellow(const std::string& line) { return "\x1b[33m" + line + "\r\n\x1b[0m"; }
std::string cyan(const std::string& line) { return "\x1b[36m" + line + "\r\n\x1b[0m"; }

TEST_F(Prompts, AtATerminalInColourWithoutEchoingPasswords) {
  struct Case {
    std::string name;
    bool signedIn;
    std::vector<std::string> words;
    std::vector<TerminalStep> steps;
    // The whole screen after the sign-in's first line.
    std::string screen;
  } cases[] = {
      {"sign-in with an MFA code",
       false,
       {},
       {{"Username: ", kGrace.userName + "\n"},
        {"Password: ", kGrace.password + "\n", true},
        {"MFA: ", kGrace.mfaCode + "\n"}},
       "Enter your Tarvex credentials\r\nUsername: grace@globex.example\r\nPassword: \r\n"
       "If your user is opted with MFA, enter MFA code. Otherwise press enter to skip.\r\n"
       "MFA: 246810\r\n\r\n"},
      {"zone name",
       true,
       {"list"},
       {{"Enter a zone name:", "alpha\n"}},
       "User zones:\r\nAlpha\r\nalpha\r\nbeta\r\n" + yellow("Enter a zone name:") + "alpha\r\n" +
           cyan("Machine users in the zone:") + cyan("build-bot@acme.example") +
           cyan("deploy-bot@acme.example") + cyan("METRICS@CI.ACME.EXAMPLE") +
           cyan("no-mail-bot@acme.example")},
      {"user name and new password",
       true,
       {"reset", "--zone", "alpha"},
       {{"Username: ", "build-bot@acme.example\n"},
        {"Enter the new password: ", "fresh pw\n", true},
        {"Re-enter password: ", "fresh pw\n", true}},
       "User zones:\r\nAlpha\r\nalpha\r\nbeta\r\nZone selected with flag: alpha\r\n"
       "Reset User Password\r\n" +
           yellow("Enter the username for the machine user") + yellow("Username: ") +
           "build-bot@acme.example\r\nEnter the new password: \r\nRe-enter password: \r\n"
           "Reset password for machine user build-bot@acme.example\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.signedIn) signedInAs(kAda);
    RunOptions o = kestrelOptions(c.words);
    o.inputTerminal = true;
    o.outputTerminal = true;
    o.env["TERM"] = "xterm";
    o.steps = c.steps;
    const RunResult r = runProgram(o);
    ASSERT_EQ(r.failure, "") << r.out;
    const std::string firstLine = (c.signedIn ? "Trying cached user credentials found at "
                                              : "No user credentials cached at ") +
                                  shownPath(credentialsPath()) + "\r\n";
    EXPECT_EQ(screenText(r.out), firstLine + c.screen) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(Prompts, AnAnswerLineLongerThanTheBoundEndsTheRun) {
  // `kestrel create -z alpha < /dev/zero` and the like: no line end ever
  // comes. Each question refuses its answer after 64 kB, with one line and
  // status 1, and nothing is sent with what was read.
  const std::string zeros(200000, '\0');
  struct Case {
    std::string name;
    bool signedIn;
    std::vector<std::string> words;
    std::string prompt;  // the last thing printed before the refusal
  } cases[] = {
      {"the sign-in's user name", false, {}, "Username: "},
      {"a machine user's name", true, {"create", "-z", "alpha"}, "Username: "},
      {"a machine user's password",
       true,
       {"create", "-z", "alpha", "-u", "bot@acme.example"},
       "Password: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    std::filesystem::remove_all(cacheDir(), ignored);
    if (c.signedIn) signedInAs(kAda);
    sandbox().clearRequests();
    const RunResult r = kestrel(c.words, zeros);
    ASSERT_EQ(r.failure, "");
    const std::string tail = c.prompt + "Answer longer than 65536 bytes\n";
    ASSERT_GE(r.out.size(), tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(requestsTo(sandbox::Sandbox::loginHost(false), "/oauth/token").empty());
    EXPECT_TRUE(requestsTo(kAlphaUAA, "/Users").empty());
  }
}

// A second word on an answer's line goes with that line. Left in the input,
// it answered the password question, and the password's own line then
// answered the MFA question: shown on the terminal and sent in the grant's
// URL.
TEST_F(Prompts, ASignInAnswerTakesItsWholeLine) {
  const std::string prompts =
      "Enter your Tarvex credentials\nUsername: Password: \n"
      "If your user is opted with MFA, enter MFA code. Otherwise press enter to skip.\n"
      "MFA: \n";
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "at a terminal" : "from a pipe");
    std::error_code ignored;
    std::filesystem::remove_all(cacheDir(), ignored);
    sandbox().clearRequests();
    RunOptions o = kestrelOptions({});
    if (terminal) {
      o.inputTerminal = true;
      o.steps = {{"Username: ", "ada@acme.example x\n"},
                 {"Password: ", kAda.password + "\n", true},
                 {"MFA: ", "\n"}};
    } else {
      o.input = "ada@acme.example x\n" + kAda.password + "\n\n";
    }
    const RunResult r = runProgram(o);
    ASSERT_EQ(r.failure, "") << r.out;
    EXPECT_EQ(r.out,
              "No user credentials cached at " + shownPath(credentialsPath()) + "\n" + prompts);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.echo.find(kAda.password), std::string::npos) << r.echo;
    const auto grants = requestsTo(sandbox::Sandbox::loginHost(false), "/oauth/token");
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants[0].query, "mfa_token=");
    EXPECT_EQ(grants[0].body,
              "grant_type=password&password=ada-password&username=ada%40acme.example");
  }
}

// A zone name typed as two words is the first; the next question reads the
// next line.
TEST_F(Prompts, AZoneNameTypedAsTwoWordsTakesItsLine) {
  signedInAs(kAda);
  const RunResult r = kestrel({"delete"}, "alpha beta\nbuild-bot@acme.example\n");
  EXPECT_EQ(r.out, fileLine() + "User zones:\nAlpha\nalpha\nbeta\nEnter a zone name:\n" +
                       "Delete User\nEnter the username for the machine user\nUsername: \n" +
                       "Deleted machine user build-bot@acme.example\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(changes().size(), 1u);
}

}  // namespace
}  // namespace kestrel::e2e
