// The reset command through the real binary against the sandbox: flags and
// prompts, the order of the questions, the body sent and every outcome.
#include <gtest/gtest.h>

#include <algorithm>

#include "machine_user_runs.h"

namespace kestrel::e2e {
namespace {

// Runs share one shape: signedInAs() leaves a valid cached token and empties the request log,
// kestrel() or runProgram() carries out the command, and the checks then read its text, its
// status, the requests logged by the sandbox and the passwords stored there. A failing run is
// judged by the last two as well, since a right message alone would not show that nothing was sent
// or changed.
class Reset : public MachineUserTest {
 protected:
  // What a run prints before it asks or does anything; the tests append the rest, so the
  // comparison covers the whole output and a stray line fails it.
  std::string start() const { return adaPreamble() + "Reset User Password\n"; }
};

// The name is typed in capitals to show that ASCII case does not hinder the match, while the
// success line repeats it as typed. The blanks around the password must survive into the request
// and the store.
TEST_F(Reset, ByFlagsAsksNothing) {
  signedInAs(kAda);
  const RunResult r =
      kestrel({"reset", "-z", "alpha", "-u", "DEPLOY-BOT@acme.example", "-p", " new pass "});
  EXPECT_EQ(r.out, start() + "Reset password for machine user DEPLOY-BOT@acme.example\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(passwordOf("Deploy-Bot@Acme.example"), " new pass ");
  // The candidate's record was read before anything was changed.
  const auto calls = requestsTo(kAlphaUAA, "/Users/");
  // An ASSERT, since the lines below index both entries. The prefix is matched from the start of
  // the path, so the id lookup at /v2/ids/Users/emails is not counted here.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].method, "GET");
  EXPECT_EQ(calls[0].path, "/Users/" + kDeployBotId);
  EXPECT_EQ(calls[1].method, "PUT");
  EXPECT_EQ(calls[1].path, "/Users/" + kDeployBotId + "/password");
  EXPECT_EQ(calls[1].body, R"({"password":" new pass "})");
}

// The id lookup answers every user that lists the address among its
// e-mails; only the user of that name gets the new password.
TEST_F(Reset, TheNamedUserNotAnotherListingItsAddress) {
  // With true there is a bob-bot whose password can change; the next test passes false and expects
  // the same name to be refused.
  seedAliceListingBob(true);
  signedInAs(kAda);
  const RunResult r = kestrel({"reset", "-z", "alpha", "-u", "bob-bot@acme.example", "-p", "pw"});
  EXPECT_EQ(r.out, start() + "Reset password for machine user bob-bot@acme.example\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(passwordOf("bob-bot@acme.example"), "pw");
  EXPECT_EQ(passwordOf("alice-bot@acme.example"), "alice-password");
  const auto changed = changes();
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].path, "/Users/" + kBobBotId + "/password");
}

// The lookup can still yield an id here, that of a user who merely lists the address. The command
// has to compare the record's own name and stop, or it would change the wrong user's password.
TEST_F(Reset, NobodyOfThatNameNothingChanged) {
  struct Case {
    const char* name;
    bool aliceListingBob;  // else the demo seed alone
    std::string username;
    std::string listedBy;  // the user whose e-mails hold the address
    std::string itsPassword;
  } cases[] = {
      {"AliceListsBobsAddress", true, "bob-bot@acme.example", "alice-bot@acme.example",
       "alice-password"},
      {"MetricsListsOtherAddress", false, "other@acme.example", "metrics@ci.acme.example",
       "metrics-password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the seed again, so the users added for the first one do not remain for
    // the second; an empty string means the reset succeeded.
    ASSERT_EQ(sandbox().reset(), "");
    if (c.aliceListingBob) seedAliceListingBob(false);
    signedInAs(kAda);
    sandbox().clearRequests();
    const RunResult r = kestrel({"reset", "-z", "alpha", "-u", c.username, "-p", "pw"});
    EXPECT_EQ(r.out, start() + "User not found\n");
    EXPECT_EQ(r.status, 1);
    // The user who lists the address is the one a careless match would hit.
    EXPECT_EQ(passwordOf(c.listedBy), c.itsPassword);
    EXPECT_TRUE(changes().empty());
  }
}

// Only the user named byte for byte, else but for ASCII case, gets the new
// password.
TEST_F(Reset, TheUserNamedExactlyFirst) {
  // Each case's users join the demo seed's; reset() alone would go back to
  // the last seed given.
  const json::value demo = sandbox().state();
  // An empty changedId marks a case that must be refused with the text in refusal; otherwise it is
  // the id of the one user to be changed.
  for (const NamedUserCase& c : namedUserCases()) {
    SCOPED_TRACE(c.name);
    // Wine hands a program its arguments through the host's locale, which
    // need not be UTF-8: a name outside ASCII would not arrive as given.
    if (underWine() && std::any_of(c.username.begin(), c.username.end(),
                                   [](unsigned char b) { return b >= 0x80; })) {
      // Passes over this case alone; GTEST_SKIP() would leave the test and drop the cases after
      // it.
      continue;
    }
    ASSERT_EQ(sandbox().reset(demo), "");
    addUsers("alpha", c.users);
    signedInAs(kAda);
    sandbox().clearRequests();
    // Taken before the run as the expected state. A successful case alters the one entry of
    // changedId, a refused case none, and comparing the whole map at the end also catches a change
    // to a user the case does not name.
    std::map<std::string, std::string> passwords = passwordsById("alpha");
    const RunResult r = kestrel({"reset", "-z", "alpha", "-u", c.username, "-p", "fresh-pw"});
    if (c.changedId.empty()) {
      EXPECT_EQ(r.out, start() + c.refusal);
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(changes().empty());
    } else {
      EXPECT_EQ(r.out, start() + "Reset password for machine user " + c.username + "\n");
      EXPECT_EQ(r.status, 0);
      const auto changed = changes();
      ASSERT_EQ(changed.size(), 1u);
      EXPECT_EQ(changed[0].path, "/Users/" + c.changedId + "/password");
      passwords[c.changedId] = "fresh-pw";
    }
    EXPECT_EQ(passwordsById("alpha"), passwords);
  }
}

TEST_F(Reset, ByPromptsAtATerminal) {
  signedInAs(kAda);
  RunOptions o = kestrelOptions({"reset", "--zone", "alpha"});
  o.inputTerminal = true;
  // Each step pairs the text to wait for with the keys to send. The user name question ends its
  // own line, whereas the password questions leave the cursor after the blank.
  o.steps = {{"Username: \n", "build-bot@acme.example\n"},
             {"Enter the new password: ", "fresh <&> pw\n", true},
             {"Re-enter password: ", "fresh <&> pw\n", true}};
  const RunResult r = runProgram(o);
  ASSERT_EQ(r.failure, "");
  // The password prompts gain a line break here that the steps do not wait for: Enter is not
  // echoed in a no-echo read, so the program has to end the line itself.
  EXPECT_EQ(r.out, start() + "Enter the username for the machine user\nUsername: \n" +
                       "Enter the new password: \nRe-enter password: \n" +
                       "Reset password for machine user build-bot@acme.example\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(passwordOf("build-bot@acme.example"), "fresh <&> pw");
  const auto puts = changes();
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].body, R"({"password":"fresh \u003c\u0026\u003e pw"})");
}

// The answer about the user comes only after both password questions, and neither a record is read
// nor a password sent for an unknown name.
TEST_F(Reset, UnknownUserOnlyAfterThePasswordWasTypedTwice) {
  signedInAs(kAda);
  RunOptions o = kestrelOptions({"reset", "--zone", "alpha", "-u", "ghost@acme.example"});
  o.inputTerminal = true;
  o.steps = {{"Enter the new password: ", "pw\n", true}, {"Re-enter password: ", "pw\n", true}};
  const RunResult r = runProgram(o);
  ASSERT_EQ(r.failure, "");
  EXPECT_EQ(r.out, start() + "Enter the new password: \nRe-enter password: \nUser not found\n");
  EXPECT_EQ(r.status, 1);
  // Only paths beginning with /Users/ are ruled out; the id lookup has another path and may have
  // taken place.
  EXPECT_TRUE(requestsTo(kAlphaUAA, "/Users/").empty());
}

// The two entries are compared before the zone's UAA is contacted.
TEST_F(Reset, MismatchEndsBeforeTheToken) {
  signedInAs(kAda);
  RunOptions o = kestrelOptions({"reset", "--zone", "alpha", "-u", "build-bot@acme.example"});
  o.inputTerminal = true;
  o.steps = {{"Enter the new password: ", "one\n", true}, {"Re-enter password: ", "two\n", true}};
  const RunResult r = runProgram(o);
  ASSERT_EQ(r.failure, "");
  EXPECT_EQ(r.out,
            start() + "Enter the new password: \nRe-enter password: \nPasswords do not match\n");
  EXPECT_EQ(r.status, 1);
  // Without a prefix requestsTo() matches any path, so this rules out the token request along with
  // the lookup and the change.
  EXPECT_TRUE(requestsTo(kAlphaUAA).empty());
}

// Each case replaces the answer of one step, the id lookup (POST), the record (GET) or the change
// (PUT), and leaves the others to the sandbox. A record must agree with both the id asked for and
// the name typed: the last two cases each get one of them wrong and end as "User not found".
TEST_F(Reset, Outcomes) {
  struct Case {
    const char* name;
    // The path may end in *, which also covers /Users/<id>/password, where the change is sent.
    std::string method, path;
    int status;
    std::string body;
    std::string outcome;
  } cases[] = {
      {"BadRequest", "PUT", "/Users/*", 400, "{}",
       "Could not reset password for user. Status code from UAA 400\n"},
      {"Accepted", "PUT", "/Users/*", 202, "",
       "Could not reset password for user. Status code from UAA 202\n"},
      {"LookupEmpty", "POST", "/v2/ids/Users/emails", 200, "[]", "User not found\n"},
      {"LookupNull", "POST", "/v2/ids/Users/emails", 200, "null", "User not found\n"},
      {"LookupNotAUuid", "POST", "/v2/ids/Users/emails", 200, R"([{"origin":"uaa","id":"x"}])",
       "Invalid User\n"},
      {"LookupOtherOrigin", "POST", "/v2/ids/Users/emails", 200,
       R"([{"origin":"ldap","id":"7d0e9a58-2f7c-4b8e-a1d3-5c6b7a8e9f01"}])", "User not found\n"},
      {"LookupStatus", "POST", "/v2/ids/Users/emails", 404, "",
       "Could not get UUID for user. Status code from UAA 404"},
      {"RecordStatus", "GET", "/Users/*", 503, "",
       "Could not get user. Status code from UAA 503\n"},
      {"RecordUnknown", "GET", "/Users/*", 404, "", "User not found\n"},
      {"RecordOfAnotherUser", "GET", "/Users/*", 200,
       R"({"id":")" + kBuildBotId + R"(","userName":"deploy-bot@acme.example"})",
       "User not found\n"},
      {"RecordOfAnotherId", "GET", "/Users/*", 200,
       R"({"id":")" + kDeployBotId + R"(","userName":"build-bot@acme.example"})",
       "User not found\n"},
  };
  signedInAs(kAda);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's answer; left in place, a faked lookup would end the later cases
    // before they reached their own step.
    sandbox().clearFaults();
    answer(c.method, c.path, c.status, c.body);
    const RunResult r =
        kestrel({"reset", "-z", "alpha", "-u", "build-bot@acme.example", "-p", "pw"});
    EXPECT_EQ(r.out, start() + c.outcome);
    EXPECT_EQ(r.status, 1);
  }
  // One check after the loop is enough: the sandbox is not reset between cases, so a change made
  // by an earlier one would still show.
  EXPECT_EQ(passwordOf("build-bot@acme.example"), "build-bot-password");
}

TEST_F(Reset, NoContentIsSuccess) {
  // Servers that change a password by PATCH answer 204 with no body.
  signedInAs(kAda);
  // This answer stands in for the route's own, so only the text and status are checked, not the
  // stored password. Success is not any 2xx: Outcomes expects 202 to be reported as a failure.
  answer("PUT", "/Users/*", 204, "");
  const RunResult r = kestrel({"reset", "-z", "alpha", "-u", "build-bot@acme.example", "-p", "pw"});
  EXPECT_EQ(r.out, start() + "Reset password for machine user build-bot@acme.example\n");
  EXPECT_EQ(r.status, 0);
}

// An empty -p counts as no password given, not as an empty password.
TEST_F(Reset, EmptyPasswordFlagLeadsToThePromptWhichReadsTheInput) {
  signedInAs(kAda);
  // Standard input is not a terminal: each no-echo read takes one line.
  const RunResult r = kestrel({"reset", "-z", "alpha", "-u", "build-bot@acme.example", "-p", ""},
                              "N3w pass\nN3w pass\n");
  EXPECT_EQ(r.out, start() + "Enter the new password: \nRe-enter password: \n" +
                       "Reset password for machine user build-bot@acme.example\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(passwordOf("build-bot@acme.example"), "N3w pass");
}

TEST_F(Reset, InvalidUtf8IsRefusedAndNothingSent) {
  if (underWine()) {
    GTEST_SKIP() << "a Windows command line is UTF-16: bytes that are not UTF-8 cannot reach the "
                    "program as they are";
  }
  struct Case {
    const char* name;
    // The bytes \xff and \xfe occur nowhere in UTF-8, and \xc0\xaf is an overlong form of '/',
    // which a strict check must refuse too. The typed password is entered alike both times, so it
    // passes the comparison and fails only on its encoding.
    std::vector<std::string> words;
    std::string input;
    std::string out;  // after start()
  } cases[] = {
      {"user name",
       {"-u", "build-bot\xff@acme.example", "-p", "pw"},
       "",
       "The user name is not valid UTF-8\n"},
      {"password flag",
       {"-u", "build-bot@acme.example", "-p", "pw\xfe\xff"},
       "",
       "The password is not valid UTF-8\n"},
      {"typed password",
       {"-u", "build-bot@acme.example"},
       "pw\xc0\xaf\npw\xc0\xaf\n",
       "Enter the new password: \nRe-enter password: \nThe password is not valid UTF-8\n"},
  };
  signedInAs(kAda);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sandbox().clearRequests();
    std::vector<std::string> words{"reset", "-z", "alpha"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const RunResult r = kestrel(words, c.input);
    EXPECT_EQ(r.out, start() + c.out);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(requestsTo(kAlphaUAA).empty());
    // Not even the zone is looked up, so the text is checked before any of it goes into a request.
    EXPECT_TRUE(requestsTo(sandbox::Sandbox::zoneServiceHost(false), "/v1/orlan/zones/").empty());
  }
  EXPECT_EQ(passwordOf("build-bot@acme.example"), "build-bot-password");
}

TEST_F(Reset, AnEmptyPasswordIsNeverSent) {
  signedInAs(kAda);
  // Input that ends at once, two empty lines, and two empty lines with Windows endings. In the
  // last the carriage return must be dropped with the line break, or the password would be "\r"
  // and not empty. The two entries match each time, so the mismatch check does not catch them.
  for (const std::string input : {"", "\n\n", "\r\n\r\n"}) {
    SCOPED_TRACE(input);
    sandbox().clearRequests();
    const RunResult r = kestrel({"reset", "-z", "alpha", "-u", "build-bot@acme.example"}, input);
    EXPECT_EQ(r.out, start() + "Enter the new password: \nRe-enter password: \n" +
                         "The password must not be empty\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(requestsTo(kAlphaUAA).empty());
  }
  EXPECT_EQ(passwordOf("build-bot@acme.example"), "build-bot-password");
}

}  // namespace
}  // namespace kestrel::e2e
