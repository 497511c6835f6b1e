/*
 * Tests the create command at three levels. The action runs with its operation slots replaced by
 * recorders, which shows the order of its steps and where bad input stops it. createUser runs
 * against a scripted transport, which shows the request it sends and the message and status for
 * each answer. The user-name prompt runs with the real domain policy and a signed token.
 * Throughout, CmdRig::run gives the status with which the routine ended the run, or -1 when the
 * routine simply returned.
 */
#include "cmd/create_user.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/cmd_test_rig.h"
#include "cmd/user_input.h"
#include "test_keys.h"

namespace kestrel::cmd {
namespace {

using testing::CmdRig;

// The action with every slot it reaches recording its call.
struct ActionRig : CmdRig {
  std::vector<std::string> calls;
  // What the recorded validateEmail answers. The real policy is not consulted, so a test can let
  // through a name that is not valid UTF-8 and reach the check behind it.
  bool acceptEmail = true;
  std::string typedUsername = "typed@acme.example";
  std::string typedPassword = "typed password";

  // The slots capture `this`, so a rig must stay where it was built; a copy's slots would still
  // record into the first one.
  ActionRig() {
    Operations& ops = operations;
    ops.validateEmail = [this](const std::string& address) {
      calls.push_back("validateEmail(" + address + ")");
      return acceptEmail;
    };
    ops.MachineUsernamePrompt = [this] {
      calls.push_back("MachineUsernamePrompt");
      return typedUsername;
    };
    ops.MachinePasswordPrompt = [this] {
      calls.push_back("MachinePasswordPrompt");
      return typedPassword;
    };
    ops.getToken = [this](const records::OrlanIdentityZone& zone) {
      calls.push_back("getToken(" + zone.Zone.Subdomain + ")");
      return std::string("zone-token");
    };
    // Returns, unlike the real createUser, which ends the run. That is why a successful action
    // gives -1 in these tests.
    ops.createUser = [this](const std::string& token, const std::string& name,
                            const std::string& password) {
      calls.push_back("createUser(" + token + ", " + name + ", " + password + ")");
    };
  }
};

// An empty flag stands for one not given, and `calls` is the exact sequence of slot calls
// expected.
struct ActionCase {
  const char* name;
  std::string usernameFlag;
  std::string passwordFlag;
  std::vector<std::string> calls;
};

class RunCreateUserCmdTest : public ::testing::TestWithParam<ActionCase> {};

// Comparing the whole list checks the order as well as the calls: getToken must come after both
// the user name and the password are known, and createUser last.
TEST_P(RunCreateUserCmdTest, GathersEverythingBeforeTheToken) {
  const ActionCase& c = GetParam();
  ActionRig rig;
  rig.state.createUsername = c.usernameFlag;
  rig.state.createPassword = c.passwordFlag;
  EXPECT_EQ(rig.run([&] { runCreateUserCmd(rig.console, rig.state, rig.operations); }), -1);
  EXPECT_EQ(rig.console.outText(), "Create a Machine User\n");
  EXPECT_EQ(rig.calls, c.calls);
}

// A name from the flag goes through the validateEmail slot, while a typed one does not, since the
// prompt does its own checking. In NothingAsked the two blanks before "flag pass" are the
// recorder's separator and the password's own first blank, which shows that a password is passed
// on untrimmed.
INSTANTIATE_TEST_SUITE_P(
    Flags, RunCreateUserCmdTest,
    ::testing::Values(
        ActionCase{"BothAsked",
                   "",
                   "",
                   {"MachineUsernamePrompt", "MachinePasswordPrompt", "getToken(alpha)",
                    "createUser(zone-token, typed@acme.example, typed password)"}},
        ActionCase{"NothingAsked",
                   "bot@acme.example",
                   " flag pass ",
                   {"validateEmail(bot@acme.example)", "getToken(alpha)",
                    "createUser(zone-token, bot@acme.example,  flag pass )"}},
        ActionCase{"PasswordAsked",
                   "bot@acme.example",
                   "",
                   {"validateEmail(bot@acme.example)", "MachinePasswordPrompt", "getToken(alpha)",
                    "createUser(zone-token, bot@acme.example, typed password)"}},
        ActionCase{"ValidUtf8Passes",
                   "bøt@acme.example",
                   "pässwörd €😀",
                   {"validateEmail(bøt@acme.example)", "getToken(alpha)",
                    "createUser(zone-token, bøt@acme.example, pässwörd €😀)"}}),
    [](const ::testing::TestParamInfo<ActionCase>& info) { return info.param.name; });

TEST(RunCreateUserCmdTest, RefusedFlagEndsBeforeAnythingIsAsked) {
  ActionRig rig;
  rig.acceptEmail = false;
  // Holds a quotation mark and a real tab, so the message shows whether the flag's value is quoted
  // and escaped.
  rig.state.createUsername = "bad\"name\t@x";
  EXPECT_EQ(rig.run([&] { runCreateUserCmd(rig.console, rig.state, rig.operations); }), 1);
  EXPECT_EQ(rig.console.outText(),
            "Create a Machine User\n"
            "Invalid email address: \"bad\\\"name\\t@x\". Please specify a valid email address.\n");
  // A single call means that neither prompt was reached and no token was requested.
  EXPECT_EQ(rig.calls, std::vector<std::string>{"validateEmail(bad\"name\t@x)"});
}

TEST(RunCreateUserCmdTest, EmptyPasswordEndsBeforeTheToken) {
  ActionRig rig;
  // The password flag is empty too, so the prompt is called first, and its empty answer is what
  // ends the run.
  rig.typedPassword = "";
  rig.state.createUsername = "bot@acme.example";
  EXPECT_EQ(rig.run([&] { runCreateUserCmd(rig.console, rig.state, rig.operations); }), 1);
  EXPECT_EQ(rig.console.outText(),
            "Create a Machine User\n"
            "The password must not be empty\n");
  EXPECT_EQ(rig.calls,
            (std::vector<std::string>{"validateEmail(bot@acme.example)", "MachinePasswordPrompt"}));
}

TEST(RunCreateUserCmdTest, InvalidUtf8EndsBeforeTheToken) {
  // The byte 0xff occurs nowhere in valid UTF-8.
  const std::string name = "robot\xff@acme.example";
  // The cases cover different ways to break UTF-8: bytes that never occur (ff, fe), an overlong
  // form (c0 af), an encoded surrogate (ed a0 80), and a three-byte character cut after two bytes
  // (e2 82). `calls` shows how far the action got; with both values bad, the name is reported,
  // because it is checked first.
  const struct {
    const char* name;
    std::string usernameFlag;
    std::string passwordFlag;
    std::string typedUsername;
    std::string typedPassword;
    bool acceptEmail;
    std::string line;
    std::vector<std::string> calls;
  } cases[] = {
      {"name flag",
       name,
       "pw",
       "",
       "",
       true,
       kUserNameNotUtf8Line,
       {"validateEmail(" + name + ")"}},
      // The password is not asked for a user that cannot be made.
      {"name flag, password asked",
       name,
       "",
       "",
       "typed",
       true,
       kUserNameNotUtf8Line,
       {"validateEmail(" + name + ")"}},
      // validateEmail, which sends nothing, speaks first.
      {"name flag refused by the policy",
       "robot@acme\xc3.example",
       "pw",
       "",
       "",
       false,
       "Invalid email address: \"robot@acme\\xc3.example\". Please specify a valid email "
       "address.\n",
       {"validateEmail(robot@acme\xc3.example)"}},
      {"typed name",
       "",
       "pw",
       "typed\xc0\xaf@acme.example",
       "",
       true,
       kUserNameNotUtf8Line,
       {"MachineUsernamePrompt"}},
      {"password flag",
       "bot@acme.example",
       "pw\xfe\xff",
       "",
       "",
       true,
       kPasswordNotUtf8Line,
       {"validateEmail(bot@acme.example)"}},
      {"typed password",
       "bot@acme.example",
       "",
       "",
       "pw\xed\xa0\x80",
       true,
       kPasswordNotUtf8Line,
       {"validateEmail(bot@acme.example)", "MachinePasswordPrompt"}},
      {"cut password",
       "bot@acme.example",
       "pw\xe2\x82",
       "",
       "",
       true,
       kPasswordNotUtf8Line,
       {"validateEmail(bot@acme.example)"}},
      {"both", name, "pw\xff", "", "", true, kUserNameNotUtf8Line, {"validateEmail(" + name + ")"}},
  };
  for (const auto& c : cases) {
    ActionRig rig;
    rig.acceptEmail = c.acceptEmail;
    rig.typedUsername = c.typedUsername;
    rig.typedPassword = c.typedPassword;
    rig.state.createUsername = c.usernameFlag;
    rig.state.createPassword = c.passwordFlag;
    EXPECT_EQ(rig.run([&] { runCreateUserCmd(rig.console, rig.state, rig.operations); }), 1)
        << c.name;
    EXPECT_EQ(rig.console.outText(), "Create a Machine User\n" + c.line) << c.name;
    EXPECT_EQ(rig.calls, c.calls) << c.name;
    // Ending early must also mean that nothing went out over the network.
    EXPECT_TRUE(rig.transport->requests.empty()) << c.name;
  }
}

struct CreateCase {
  const char* name;
  int status;  // of the answer; 0: the exchange fails
  std::string out;
  int endStatus;
  bool cut = false;  // the body breaks off after the headers (it is never read)
};

class CreateUserTest : public ::testing::TestWithParam<CreateCase> {};

// Runs createUser against one scripted answer and compares the printed text and the exit status.
// The mixed case of the address must come back unchanged in the message.
TEST_P(CreateUserTest, PrintsTheOutcome) {
  const CreateCase& c = GetParam();
  CmdRig rig;
  // Status 0 is no HTTP status, so it is free to mark an exchange that gets no answer.
  if (c.status == 0) {
    rig.transport->fail("connection refused");
  } else if (c.cut) {
    rig.transport->replyCut(c.status, "{", "connection reset");
  } else {
    rig.transport->reply(c.status, "{}");
  }
  EXPECT_EQ(rig.run([&] {
    createUser(rig.console, rig.uaa("zone-token"), "Bot@Acme.example", "password");
  }),
            c.endStatus);
  EXPECT_EQ(rig.console.outText(), c.out);
}

// Only 201 counts as created; even 200 is a failure. Once the status is 201 the user exists, so a
// body that breaks off still ends with 0, and with 409 the status is reported rather than the
// broken body. The failure texts have no line end.
INSTANTIATE_TEST_SUITE_P(
    Answers, CreateUserTest,
    ::testing::Values(
        CreateCase{"Created", 201, "Created machine user Bot@Acme.example\n", 0},
        CreateCase{"Conflict", 409, "Could not create user. status code from UAA 409", 1},
        CreateCase{"CreatedBodyCut", 201, "Created machine user Bot@Acme.example\n", 0, true},
        CreateCase{"ConflictBodyCut", 409, "Could not create user. status code from UAA 409", 1,
                   true},
        CreateCase{"OkIsAFailure", 200, "Could not create user. status code from UAA 200", 1},
        CreateCase{"ExchangeFails", 0,
                   "Could not create user. Error Post \"https://alpha.uaa.example/Users\": "
                   "connection refused",
                   1}),
    [](const ::testing::TestParamInfo<CreateCase>& info) { return info.param.name; });

TEST(CreateUserTest, SendsTheUserWithOneEmail) {
  CmdRig rig;
  rig.transport->reply(201);
  (void)rig.run(
      [&] { createUser(rig.console, rig.uaa("zone-token"), "a<b>&c@acme.example", " p\"w "); });
  // ASSERT rather than EXPECT, because the next line indexes the list and must not run when it is
  // empty.
  ASSERT_EQ(rig.transport->requests.size(), 1u);
  const auto& request = rig.transport->requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "https://alpha.uaa.example/Users");
  EXPECT_EQ(request.body, R"({"userName":"a\u003cb\u003e\u0026c@acme.example","password":" p\"w ",)"
                          R"("emails":[{"value":"a\u003cb\u003e\u0026c@acme.example"}]})");
  ASSERT_EQ(request.headers.size(), 2u);
  EXPECT_EQ(request.headers[0].name, "Authorization");
  EXPECT_EQ(request.headers[0].value, "Bearer zone-token");
  EXPECT_EQ(request.headers[1].name, "Content-Type");
  EXPECT_EQ(request.headers[1].value, "application/json");
}

TEST(CreateUserTest, UnusableLoginURLSendsNothing) {
  CmdRig rig;
  // The trailing carriage return makes the URL unusable, so building the request fails before the
  // transport is involved.
  rig.state.selectedZone->LoginURL = "https://alpha.uaa.example\r";
  EXPECT_EQ(rig.run([&] { createUser(rig.console, rig.uaa("t"), "bot@acme.example", "pw"); }), 1);
  EXPECT_EQ(rig.console.outText(), "Could not create request\n");
  EXPECT_TRUE(rig.transport->requests.empty());
}

// The user-name prompt through the real policy: the run's token, verified
// with a key the scripted login service publishes. HOME is unset, so a
// policy that read the token cache file would say so.
class UsernamePromptTest : public ::testing::Test {
 protected:
  // Starts the program with `input`, signed in with the admin's token.
  std::unique_ptr<CmdRig> rig(const std::string& input, const std::string& userName,
                              const std::string& scopes) {
    auto r = std::make_unique<CmdRig>(input);
    const std::string issuer = "https://" + r->state.loginHost;
    // The values are pasted in as they are: `scopes` must be the text of a JSON array, and
    // `userName` must need no escaping.
    const std::string claims =
        R"({"iss":")" + issuer + R"(","user_name":")" + userName + R"(","scope":)" + scopes + "}";
    // Signed with the same shared key whose public half the scripted answer below carries; with
    // two different keys the token would not verify.
    r->state.userToken = kestrel::testing::mintToken(kestrel::testing::sharedRsaKey(), "RS256",
                                                     R"({"alg":"RS256","typ":"JWT"})", claims);
    const std::string keyAnswer = platform::json::write(platform::json::Value{
        {"value", kestrel::testing::publicKeyPem(kestrel::testing::sharedRsaKey())}});
    // Gives the key whatever the request asks for. keyAnswer is captured by copy because the
    // lambda is used after this function has returned.
    r->transport->fallback = [keyAnswer](const platform::http::Request&) {
      return platform::http::Response{200, {}, keyAnswer};
    };
    return r;
  }
};

// The policy's refusal up to the list of domains; the tests append the list in brackets.
const std::string kAllowed =
    "Email domain for the machine user must match or be a subdomain of your zone admin email "
    "domain, or explicitly enabled by Support. Allowed root domains: ";

// The prompt shows the answer without quotation marks, unlike the refusal of a --username value.
std::string invalid(const std::string& answer) {
  return "Invalid email address: " + answer + ". Please specify a valid email address.\n";
}

// Four answers for one prompt: no address, a foreign domain, a blank line, and an allowed
// subdomain with blanks around it that must be dropped. The allowed domains are acme.example, from
// the admin's user name, and p.example, which the scope writes as "@p@example".
TEST_F(UsernamePromptTest, AsksUntilTheAddressIsAllowed) {
  auto r = rig("bob\nbot@globex.example\n\n  bot@ci.acme.example  \n", "ada@acme.example",
               R"(["machine_users.@p@example.admin"])");
  std::string answer;
  EXPECT_EQ(r->run([&] {
    answer = MachineUsernamePrompt(r->console, domainPolicyOf(r->services, r->state));
  }),
            -1);
  EXPECT_EQ(answer, "bot@ci.acme.example");
  // "bob" brings only the general refusal, whereas the foreign domain first prints the list of
  // allowed domains. The last "Username: " has nothing after it because its answer was accepted.
  EXPECT_EQ(r->console.outText(), "Username: " + invalid("bob") + "Username: " + kAllowed +
                                      "[acme.example p.example]\n" + invalid("bot@globex.example") +
                                      "Username: " + invalid("") + "Username: ");
  // The sign-in would have fetched the key already; here the first check
  // does, and verifies the token for every later one.
  EXPECT_EQ(r->transport->requests.size(), 1u);
}

// "operator" has no @ and so gives no domain, and with no scopes the list is empty. The "Invalid
// email address" line is missing because the loop in MachineUsernamePrompt prints it, not the
// single attempt.
TEST_F(UsernamePromptTest, AdminWithoutDomainNamedInTheRefusal) {
  auto r = rig("bot@initech.example\n", "operator", "[]");
  const UsernameAttempt attempt =
      askMachineUsernameOnce(r->console, domainPolicyOf(r->services, r->state));
  EXPECT_EQ(attempt.answer, "bot@initech.example");
  EXPECT_FALSE(attempt.accepted);
  // The line end after the word means the read stopped there and did not meet the end of the
  // input.
  EXPECT_FALSE(attempt.inputEnded);
  EXPECT_EQ(r->console.outText(),
            "Username: "
            "Could not extract domain from zone admin's email: operator\n" +
                kAllowed + "[]\n");
}

TEST_F(UsernamePromptTest, InvalidTokenPrintsTheVerifierError) {
  auto r = rig("bot@acme.example\n", "ada@acme.example", "[]");
  // Replaces the signed token. The address is in the admin's own domain, so the refusal can only
  // come from the token.
  r->state.userToken = "not-a-token";
  const UsernameAttempt attempt =
      askMachineUsernameOnce(r->console, domainPolicyOf(r->services, r->state));
  EXPECT_FALSE(attempt.accepted);
  // A token of this kind has three parts separated by dots, and this text has no dot. The
  // verifier's message is printed and the address refused, but the run goes on.
  EXPECT_EQ(r->console.outText(), "Username: token contains an invalid number of segments\n");
}

struct EndCase {
  const char* name;
  std::string input;
  std::string out;  // after the first "Username: "
  int status;       // -1: an address was accepted
};

// Takes the parameter through WithParamInterface because UsernamePromptTest already derives from
// ::testing::Test; TestWithParam would add that base a second time.
class UsernamePromptEndTest : public UsernamePromptTest,
                              public ::testing::WithParamInterface<EndCase> {};

const std::string kEnded = "No valid email address was given before the input ended\n";

TEST_P(UsernamePromptEndTest, StopsAtTheEndOfInput) {
  const EndCase& c = GetParam();
  auto r = rig(c.input, "ada@acme.example", "[]");
  EXPECT_EQ(
      r->run([&] { MachineUsernamePrompt(r->console, domainPolicyOf(r->services, r->state)); }),
      c.status);
  EXPECT_EQ(r->console.outText(), "Username: " + c.out);
}

// In BlankLinesThenEnd the two blank lines are two empty answers and the end of the input is a
// third, so there are three prompts. "bob" without a line end arrives together with the end, so it
// is refused once and not asked for again. AcceptedLastWord shows that an allowed address counts
// even when the input ends right after it.
INSTANTIATE_TEST_SUITE_P(
    Input, UsernamePromptEndTest,
    ::testing::Values(
        EndCase{"NoInput", "", invalid("") + kEnded, 1},
        EndCase{"BlankLinesThenEnd", "\n\n",
                invalid("") + "Username: " + invalid("") + "Username: " + invalid("") + kEnded, 1},
        EndCase{"RefusedLastWord", "bob", invalid("bob") + kEnded, 1},
        EndCase{"RefusedDomainLastWord", "bot@globex.example",
                kAllowed + "[acme.example]\n" + invalid("bot@globex.example") + kEnded, 1},
        EndCase{"AcceptedLastWord", "bot@acme.example", "", -1}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// What was typed is shown as text from elsewhere is: whatever would act on
// the terminal made visible, anything else as it was typed.
TEST_F(UsernamePromptTest, RefusedAnswerShownVisible) {
  struct Case {
    const char* name;
    std::string typed;
    std::string shown;
  } cases[] = {
      {"plain", "bob", "bob"},
      {"quotes and backslashes", "b\"o\\b", "b\"o\\b"},
      {"window title",
       "\x1b]0;owned\x07"
       "bob",
       "\\x1b]0;owned\\abob"},
      {"clear screen", "bob\x1b[2J", "bob\\x1b[2J"},
      {"right-to-left override",
       "\xe2\x80\xae"
       "bob",
       "\\u202ebob"},
      {"not UTF-8", "b\xffob", "b\\xffob"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last answer the input holds, so the prompt ends after refusing it.
    auto r = rig(c.typed, "ada@acme.example", "[]");
    EXPECT_EQ(
        r->run([&] { MachineUsernamePrompt(r->console, domainPolicyOf(r->services, r->state)); }),
        1);
    // The answer is refused once and the input is then over, so the whole output is one prompt,
    // the refusal with the visible form, and the closing line.
    EXPECT_EQ(r->console.outText(), "Username: " + invalid(c.shown) + kEnded);
  }
}

}  // namespace
}  // namespace kestrel::cmd
