// The create command through the real binary against the sandbox: flags and
// prompts, the domain policy, the body the zone's UAA server receives and
// every outcome line.
#include <gtest/gtest.h>

#include <filesystem>

#include "machine_user_runs.h"

namespace kestrel::e2e {
namespace {

// Runs kestrel create and checks the printed text and exit status, in many tests along with the
// requests left in the sandbox's log. A typical test caches a signed-in token, runs the program
// and expects the sign-in preamble followed by the lines of create itself. Together the tests fix
// an order: the user name, the domain policy, the password, the zone's token and last the POST to
// /Users. A refusal at one step must therefore leave no trace of the later ones. Tables reuse one
// sandbox for all their rows, so they clear faults or requests before a run where leftovers would
// mislead.
const std::string kAllowed =
    "Email domain for the machine user must match or be a subdomain of your zone admin email "
    "domain, or explicitly enabled by Support. Allowed root domains: ";

// The form for a name given by flag, after which the run ends with status 1. It adds the quotes
// but escapes nothing, so a name with a tab needs its line written out, as in
// RefusedFlagShownQuoted.
std::string invalidQuoted(const std::string& name) {
  return "Invalid email address: \"" + name + "\". Please specify a valid email address.\n";
}

// The form for a name typed at the prompt, without quotes; the program then asks again as long as
// there is input. Callers pass the name as it should appear, with control characters already made
// visible.
std::string invalid(const std::string& name) {
  return "Invalid email address: " + name + ". Please specify a valid email address.\n";
}

class Create : public MachineUserTest {};

// The password has a space at each end to show that it reaches the body untrimmed.
TEST_F(Create, ByFlagsAsksNothing) {
  signedInAs(kAda);
  const RunResult r =
      kestrel({"create", "-z", "alpha", "-u", "new-bot@acme.example", "-p", " pass word "});
  EXPECT_EQ(r.out, adaPreamble() + "Create a Machine User\n" +
                       "Created machine user new-bot@acme.example\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  const auto posts = requestsTo(kAlphaUAA, "/Users");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].method, "POST");
  // Compared as text, so the order of the fields counts too. The user name is sent a second time
  // as the only email address.
  EXPECT_EQ(posts[0].body, R"({"userName":"new-bot@acme.example","password":" pass word ",)"
                           R"("emails":[{"value":"new-bot@acme.example"}]})");
  // The sign-in fetched the key; the policy's own verification did not.
  EXPECT_EQ(requestsTo(sandbox::Sandbox::loginHost(false), "/token_key").size(), 1u);
  // Looks past the request at what the sandbox stored: the new user must be the last one in its
  // first zone.
  const json::value state = sandbox().state();
  EXPECT_EQ(state.at("zones").at(0).at("users").as_array().back().at("userName"),
            "new-bot@acme.example");
}

TEST_F(Create, BodyEscapesMarkupCharacters) {
  signedInAs(kAda);
  const RunResult r = kestrel({"create", "-z", "alpha", "-u", "a<b>&\"c@acme.example", "-p", "pw"});
  EXPECT_EQ(r.status, 0) << r.out;
  const auto posts = requestsTo(kAlphaUAA, "/Users");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body, R"({"userName":"a\u003cb\u003e\u0026\"c@acme.example","password":"pw",)"
                           R"("emails":[{"value":"a\u003cb\u003e\u0026\"c@acme.example"}]})");
  // The escapes must still be valid JSON, and both places must decode to the same name.
  const auto body = sandbox::parseJson(posts[0].body);
  ASSERT_TRUE(body);
  ASSERT_EQ(body->at("emails").as_array().size(), 1u);
  EXPECT_EQ(body->at("emails").at(0).at("value"), body->at("userName"));
}

// The last row plants a 200 to show that a success status alone does not count as a created user.
// The two failure lines end without a newline, unlike the line for a created user.
TEST_F(Create, OutcomesOfTheCreation) {
  struct Case {
    const char* name;
    int faultStatus;  // 0: the sandbox's own answer
    std::string username;
    std::string outcome;
    int status;
  } cases[] = {
      {"Created", 0, "fresh@acme.example", "Created machine user fresh@acme.example\n", 0},
      {"Conflict", 0, "build-bot@acme.example", "Could not create user. status code from UAA 409",
       1},
      {"OkIsAFailure", 200, "other@acme.example", "Could not create user. status code from UAA 200",
       1},
  };
  signedInAs(kAda);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A planted fault would otherwise still answer the runs of later rows.
    sandbox().clearFaults();
    if (c.faultStatus != 0) answer("POST", "/Users", c.faultStatus, "{}");
    const RunResult r = kestrel({"create", "-z", "alpha", "-u", c.username, "-p", "pw"});
    EXPECT_EQ(r.out, adaPreamble() + "Create a Machine User\n" + c.outcome);
    EXPECT_EQ(r.status, c.status);
  }
}

TEST_F(Create, DomainPolicy) {
  struct Case {
    const char* name;
    // The part after the @ is an allowed domain. The name operator has none, which is reported
    // only when the address is refused; a scope can still grant the domain without that line.
    std::string admin;
    std::vector<std::string> scopes;
    std::string zone;
    std::string username;
    // The list is in byte order without repeats: Beta.example comes before acme.example because
    // capitals sort first, and zeta.example, granted twice, appears once.
    std::string policyLines;  // "" when the address is accepted
  } cases[] = {
      {"OwnDomain", "ada@acme.example", {}, "alpha", "own@acme.example", ""},
      {"Subdomain", "ada@acme.example", {}, "alpha", "sub@ci.acme.example", ""},
      {"LookAlikeSuffix",
       "ada@acme.example",
       {},
       "alpha",
       "bot@notacme.example",
       kAllowed + "[acme.example]\n"},
      {"FurtherLabel",
       "ada@acme.example",
       {},
       "alpha",
       "bot@acme.example.org",
       kAllowed + "[acme.example]\n"},
      {"LetterCase",
       "ada@acme.example",
       {},
       "alpha",
       "bot@ACME.example",
       kAllowed + "[acme.example]\n"},
      {"ScopeGranted",
       "ada@acme.example",
       {"openid", "machine_users.@partner@example.admin"},
       "alpha",
       "bot@x.partner.example",
       ""},
      {"MalformedScopes",
       "ada@acme.example",
       {"machine_users.@partner.example.admin", "xmachine_users.@partner@example.admin",
        "machine_users.@partner@example.admins", "machine_users.@@partner@example.admin",
        "machine_users.@partner.admin"},
       "alpha",
       "bot@partner.example",
       kAllowed + "[acme.example]\n"},
      {"SortedList",
       "ada@acme.example",
       {"machine_users.@zeta@example.admin", "machine_users.@Beta@example.admin",
        "machine_users.@alpha@example.admin", "machine_users.@zeta@example.admin"},
       "alpha",
       "bot@other.example",
       kAllowed + "[Beta.example acme.example alpha.example zeta.example]\n"},
      {"AdminWithoutAt",
       "operator",
       {},
       "initech",
       "bot@initech.example",
       "Could not extract domain from zone admin's email: operator\n" + kAllowed + "[]\n"},
      {"AdminWithoutAtScopeGranted",
       "operator",
       {"machine_users.@initech@example.admin"},
       "initech",
       "bot@initech.example",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Accepted rows send requests to the zone's server, which would break the checks for an empty
    // log in a later refused row.
    sandbox().clearRequests();
    // Signs in anew for each row, because the administrator and scopes differ from row to row.
    signedInWithScopes(c.admin, c.scopes);
    const RunResult r = kestrel({"create", "--zone", c.zone, "--username", c.username, "-p", "pw"});
    const std::string zones =
        c.admin == "operator" ? "User zones:\ninitech\n" : "User zones:\nAlpha\nalpha\nbeta\n";
    // The part that accepted and refused runs share; the policy speaks only after the title line.
    const std::string before = fileLine() + zones + "Zone selected with flag: " + c.zone + "\n" +
                               "Create a Machine User\n";
    if (c.policyLines.empty()) {
      EXPECT_EQ(r.out, before + "Created machine user " + c.username + "\n");
      EXPECT_EQ(r.status, 0);
    } else {
      EXPECT_EQ(r.out, before + c.policyLines + invalidQuoted(c.username));
      EXPECT_EQ(r.status, 1);
      // Refused before any password or token was asked for.
      EXPECT_TRUE(requestsTo("alpha.uaa.tarvex.example").empty());
      EXPECT_TRUE(requestsTo("initech.uaa.e2e.tarvex.example").empty());
    }
  }
}

// The policy checks the administrator the run signed in as, so a token the
// run could not save changes nothing: here the cache file's place is taken
// by a directory, which neither the sign-in nor a later read can use.
TEST_F(Create, TokenThatCouldNotBeSavedStillGrantsTheDomains) {
  if (underWine()) {
    GTEST_SKIP() << "the system's words for a directory where the file belongs are Linux's";
  }
  std::filesystem::create_directories(credentialsPath());
  RunOptions o =
      kestrelOptions({"create", "-z", "alpha", "-u", "saved-not@acme.example", "-p", "pw"});
  // The cached token cannot be read, so the run has to sign in by prompts and needs a terminal.
  o.inputTerminal = true;
  o.steps = {{"Username: ", kAda.userName + "\n"},
             {"Password: ", kAda.password + "\n", true},
             {"MFA: ", "\n"}};
  const RunResult r = runProgram(o);
  ASSERT_EQ(r.failure, "");
  const std::string path = shownPath(credentialsPath());
  const std::string signedIn = "MFA: \n";
  // Splits the output at the end of the last prompt. The first line and everything after the
  // prompt are compared exactly; the sign-in text between them is not.
  const std::size_t at = r.out.find(signedIn);
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "Could not read cached user credentials at " +
                                                       path + ": read " + path +
                                                       ": is a directory\n");
  // The failed save is reported once and the run carries on to the zones and the creation, with
  // status 0.
  EXPECT_EQ(r.out.substr(at + signedIn.size()),
            "failed to create file \"" + path + "\" to save token: open " + path +
                ": is a directory\n" + "User zones:\nAlpha\nalpha\nbeta\n" +
                "Zone selected with flag: alpha\n" + "Create a Machine User\n" +
                "Created machine user saved-not@acme.example\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(requestsTo(kAlphaUAA, "/Users").size(), 1u);
}

TEST_F(Create, CacheFileReadOnceByTheSignInAlone) {
  signedInAs(kAda);
  const RunResult r = kestrel({"create", "-z", "alpha", "-u", "once@acme.example", "-p", "pw"});
  EXPECT_EQ(r.status, 0) << r.out;
  std::size_t lines = 0;
  // Each reading of the cache prints this line, so counting the lines counts the readings. The
  // search resumes one character after the last match.
  for (std::size_t at = r.out.find(fileLine()); at != std::string::npos;
       at = r.out.find(fileLine(), at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << r.out;
  EXPECT_EQ(r.out.find(fileLine()), 0u) << r.out;
}

// A scope far longer than any domain could name is skipped before the
// pattern's matcher, which recursed once per character and overflowed the
// stack on it.
TEST_F(Create, HugeScopeNeitherCrashesNorGrants) {
  // The well-formed scope follows the huge one to show that skipping one does not lose the next.
  signedInWithScopes("ada@acme.example", {"machine_users.@" + std::string(30000, 'a') + ".admin",
                                          "machine_users.@partner@example.admin"});
  const std::string before = fileLine() + "User zones:\nAlpha\nalpha\nbeta\n" +
                             "Zone selected with flag: alpha\nCreate a Machine User\n";
  const RunResult granted =
      kestrel({"create", "-z", "alpha", "-u", "bot@partner.example", "-p", "pw"});
  EXPECT_EQ(granted.out, before + "Created machine user bot@partner.example\n");
  EXPECT_EQ(granted.status, 0);
  const RunResult refused =
      kestrel({"create", "-z", "alpha", "-u", "bot@aaaa.example", "-p", "pw"});
  // The list shows both halves of the rule: partner.example is kept and nothing from the huge
  // scope appears.
  EXPECT_EQ(refused.out, before + kAllowed + "[acme.example partner.example]\n" +
                             invalidQuoted("bot@aaaa.example"));
  EXPECT_EQ(refused.status, 1);
}

// The three names lack an @, the part before it and the part after it. The second has an allowed
// domain and is refused all the same, so the shape is checked before the policy.
TEST_F(Create, AddressWithoutUsableAtRefusedWithoutPolicyLines) {
  signedInAs(kAda);
  for (const std::string name : {"bob", "@acme.example", "bob@"}) {
    SCOPED_TRACE(name);
    const RunResult r = kestrel({"create", "-z", "alpha", "-u", name, "-p", "pw"});
    EXPECT_EQ(r.out, adaPreamble() + "Create a Machine User\n" + invalidQuoted(name));
    EXPECT_EQ(r.status, 1);
  }
}

TEST_F(Create, RefusedFlagShownQuoted) {
  signedInAs(kAda);
  const RunResult r = kestrel({"create", "-z", "alpha", "-u", "a\tb@evil.example", "-p", "pw"});
  // The doubled backslash expects two visible characters, a backslash and a t, where the name held
  // a tab. The domain is not allowed either, so the policy line comes first.
  EXPECT_EQ(r.out, adaPreamble() + "Create a Machine User\n" + kAllowed + "[acme.example]\n" +
                       "Invalid email address: \"a\\tb@evil.example\". Please specify a valid "
                       "email address.\n");
  EXPECT_EQ(r.status, 1);
}

// What is typed at the prompt is shown as -u's value is: whatever would act
// on the terminal (here a window title's escape sequence) made visible.
TEST_F(Create, RefusedAnswerShownVisible) {
  signedInAs(kAda);
  // The second argument is the input, one line for each prompt: the refused name, a good one and
  // the password twice.
  const RunResult r =
      kestrel({"create", "-z", "alpha"}, "b\x1b]0;owned\x07ob\nok-bot@acme.example\npw\npw\n");
  // The escape byte must come out as \x1b and the bell as \a, in visible characters. The answer
  // has no @, so no allowed domains are listed.
  EXPECT_EQ(r.out,
            adaPreamble() + "Create a Machine User\nUsername: " + invalid("b\\x1b]0;owned\\aob") +
                "Username: " +
                "Password: \nRe-enter password: \nCreated machine user ok-bot@acme.example\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(Create, InvalidUtf8IsRefusedAndNothingSent) {
  if (underWine()) {
    GTEST_SKIP() << "a Windows command line is UTF-16: bytes that are not UTF-8 cannot reach the "
                    "program as they are";
  }
  struct Case {
    const char* name;
    // The bytes FF and FE occur in no valid UTF-8 text, so a single one spoils a value.
    std::string username;
    std::string password;
    std::string line;
  } cases[] = {
      {"user name", "robot\xff@acme.example", "pw", "The user name is not valid UTF-8\n"},
      {"password", "robot@acme.example", "pw\xfe\xff", "The password is not valid UTF-8\n"},
  };
  signedInAs(kAda);
  const std::vector<std::string> before = userNames("alpha");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Makes the count of key fetches below belong to this row's run alone.
    sandbox().clearRequests();
    const RunResult r = kestrel({"create", "-z", "alpha", "-u", c.username, "-p", c.password});
    // The policy accepted the domain first.
    EXPECT_EQ(r.out, adaPreamble() + "Create a Machine User\n" + c.line);
    EXPECT_EQ(r.status, 1);
    // Neither the zone administrator token nor anything about the user was
    // asked for; the key was fetched once, by the sign-in.
    EXPECT_TRUE(requestsTo(kAlphaUAA).empty());
    EXPECT_TRUE(requestsTo(sandbox::Sandbox::zoneServiceHost(false), "/v1/orlan/zones/").empty());
    EXPECT_EQ(requestsTo(sandbox::Sandbox::loginHost(false), "/token_key").size(), 1u);
  }
  // Compares the stored users as well, so a user created by either run would show even if the log
  // checks missed it.
  EXPECT_EQ(userNames("alpha"), before);
}

TEST_F(Create, ByPromptsAtATerminal) {
  signedInAs(kAda);
  RunOptions o = kestrelOptions({"create", "--zone", "alpha"});
  o.inputTerminal = true;
  // The first name fails on its shape, the second on its domain and the third passes; each refusal
  // brings the same prompt again.
  o.steps = {{"Username: ", "bob\n"},
             {"Username: ", "bot@globex.example\n"},
             {"Username: ", "typed-bot@acme.example\n"},
             {"Password: ", "typed secret\n", true},
             {"Re-enter password: ", "typed secret\n", true}};
  const RunResult r = runProgram(o);
  ASSERT_EQ(r.failure, "");
  // The typed names are absent after the prompts because the terminal's echo is kept apart in
  // r.echo. Only the name with a foreign domain gets the policy line before its refusal.
  EXPECT_EQ(r.out, adaPreamble() + "Create a Machine User\n" + "Username: " + invalid("bob") +
                       "Username: " + kAllowed + "[acme.example]\n" +
                       invalid("bot@globex.example") +
                       "Username: " + "Password: \nRe-enter password: \n" +
                       "Created machine user typed-bot@acme.example\n");
  EXPECT_EQ(r.status, 0);
  // The passwords were not echoed.
  EXPECT_EQ(r.echo.find("typed secret"), std::string::npos);
  const auto posts = requestsTo(kAlphaUAA, "/Users");
  // One request for three names: the refused ones never reached the server.
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body, R"({"userName":"typed-bot@acme.example","password":"typed secret",)"
                           R"("emails":[{"value":"typed-bot@acme.example"}]})");
}

// Differing passwords end the run at once, whereas a refused name is asked for again.
TEST_F(Create, PasswordMismatchEndsBeforeTheToken) {
  signedInAs(kAda);
  RunOptions o = kestrelOptions({"create", "--zone", "alpha", "-u", "bot9@acme.example"});
  o.inputTerminal = true;
  o.steps = {{"Password: ", "one\n", true}, {"Re-enter password: ", "two\n", true}};
  const RunResult r = runProgram(o);
  ASSERT_EQ(r.failure, "");
  EXPECT_EQ(r.out, adaPreamble() + "Create a Machine User\n" +
                       "Password: \nRe-enter password: \nPasswords do not match\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(requestsTo(kAlphaUAA).empty());
}

TEST_F(Create, EverythingAskedBeforeTheTokenFails) {
  signedInAs(kAda);
  // Makes the token request fail, so that its error can be placed relative to the prompts.
  answer("POST", "/oauth/token", 500, "{}");
  RunOptions o = kestrelOptions({"create", "--zone", "alpha"});
  o.inputTerminal = true;
  o.steps = {{"Username: ", "late@acme.example\n"},
             {"Password: ", "pw\n", true},
             {"Re-enter password: ", "pw\n", true}};
  const RunResult r = runProgram(o);
  ASSERT_EQ(r.failure, "");
  const std::string asked = "Username: Password: \nRe-enter password: \n";
  ASSERT_NE(r.out.find(asked), std::string::npos) << r.out;
  // Searches only the text after the last prompt. A token asked for earlier would put its error
  // before or between the prompts, and this check would fail.
  const std::string after = r.out.substr(r.out.find(asked) + asked.size());
  EXPECT_NE(after.find("Could not get client token\n"), std::string::npos) << after;
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(requestsTo(kAlphaUAA, "/Users").empty());
}

TEST_F(Create, PromptStopsAtTheEndOfInput) {
  signedInAs(kAda);
  const RunResult r = kestrel({"create", "--zone", "alpha"}, "bob\n");
  // At the end of input the second prompt yields an empty name, which is refused like any other.
  // The closing line then ends the run; without that stop the prompt would repeat forever.
  EXPECT_EQ(r.out, adaPreamble() + "Create a Machine User\n" + "Username: " + invalid("bob") +
                       "Username: " + invalid("") +
                       "No valid email address was given before the input ended\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(requestsTo(kAlphaUAA).empty());
}

}  // namespace
}  // namespace kestrel::e2e
