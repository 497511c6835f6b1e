/*
 * Checks the reset command at two levels. ActionRig fills the operation slots with recorders, so
 * the runResetPwd tests compare which calls were made, in what order and with what arguments. The
 * setNewPassword tests run the real routine against the rig's transport and compare the printed
 * text, the end status and the request that was sent. In both, rig.run gives the status the run
 * ended with, or -1 when the code simply returned.
 */
#include "cmd/reset_password.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/cmd_test_rig.h"
#include "cmd/user_input.h"

namespace kestrel::cmd {
namespace {

using testing::CmdRig;

constexpr char kId[] = "7d0e9a58-2f7c-4b8e-a1d3-5c6b7a8e9f01";

// The action with every slot it reaches recording its call.
struct ActionRig : CmdRig {
  // One entry per slot call, in call order. The two prompts are recorded by bare name, the others
  // with their arguments in parentheses, so a single vector comparison checks order, arguments and
  // the absence of further calls.
  std::vector<std::string> calls;
  // The answers to the two prompts. They differ from the flag values in the table below, so the
  // recorded arguments show whether a value came from the flag or from the prompt.
  std::string typedUsername = "typed@acme.example";
  std::string typedPassword = "typed password";

  ActionRig() {
    // The lambdas capture `this`, so the slots are tied to this very rig and its `calls`.
    Operations& ops = operations;
    ops.getUsernameFromZoneAdmin = [this] {
      calls.push_back("getUsernameFromZoneAdmin");
      return typedUsername;
    };
    ops.getNewPassword = [this] {
      calls.push_back("getNewPassword");
      return typedPassword;
    };
    ops.getToken = [this](const records::OrlanIdentityZone& zone) {
      calls.push_back("getToken(" + zone.Zone.Subdomain + ")");
      return std::string("zone-token");
    };
    ops.getUserID = [this](const std::string& token, const std::string& name) {
      calls.push_back("getUserID(" + token + ", " + name + ")");
      return std::string(kId);
    };
    // Returns, unlike the setNewPassword of the command, which ends the run. That is why a
    // complete pass through runResetPwd comes back to the test.
    ops.setNewPassword = [this](const std::string& token, const std::string& name,
                                const std::string& id, const std::string& password) {
      calls.push_back("setNewPassword(" + token + ", " + name + ", " + id + ", " + password + ")");
    };
  }
};

struct ActionCase {
  const char* name;
  // Empty means that the flag was not given, which makes runResetPwd ask for the value.
  std::string usernameFlag;
  std::string passwordFlag;
  std::vector<std::string> calls;
};

class RunResetPwdTest : public ::testing::TestWithParam<ActionCase> {};

TEST_P(RunResetPwdTest, GathersEverythingBeforeTheToken) {
  const ActionCase& c = GetParam();
  ActionRig rig;
  rig.state.resetUsername = c.usernameFlag;
  rig.state.resetPassword = c.passwordFlag;
  // -1 rather than an end status: each recorder returned, so nothing ended the run.
  EXPECT_EQ(rig.run([&] { runResetPwd(rig.console, rig.state, rig.operations); }), -1);
  EXPECT_EQ(rig.console.outText(), "Reset User Password\n");
  EXPECT_EQ(rig.calls, c.calls);
}

const std::string kSet = "setNewPassword(zone-token, ";

INSTANTIATE_TEST_SUITE_P(
    Flags, RunResetPwdTest,
    ::testing::Values(ActionCase{"BothAsked",
                                 "",
                                 "",
                                 {"getUsernameFromZoneAdmin", "getNewPassword", "getToken(alpha)",
                                  "getUserID(zone-token, typed@acme.example)",
                                  kSet + "typed@acme.example, " + kId + ", typed password)"}},
                      ActionCase{"NothingAsked",
                                 "Bot@Acme.example",
                                 " flag pass ",
                                 {"getToken(alpha)", "getUserID(zone-token, Bot@Acme.example)",
                                  kSet + "Bot@Acme.example, " + kId + ",  flag pass )"}},
                      ActionCase{"PasswordAsked",
                                 "bot@acme.example",
                                 "",
                                 {"getNewPassword", "getToken(alpha)",
                                  "getUserID(zone-token, bot@acme.example)",
                                  kSet + "bot@acme.example, " + kId + ", typed password)"}},
                      ActionCase{"ValidUtf8Passes",
                                 "bøt@acme.example",
                                 "pässwörd €😀",
                                 {"getToken(alpha)", "getUserID(zone-token, bøt@acme.example)",
                                  kSet + "bøt@acme.example, " + kId + ", pässwörd €😀)"}}),
    [](const ::testing::TestParamInfo<ActionCase>& info) { return info.param.name; });

// The bad bytes cover different ways to break UTF-8: \xff and \xfe occur in no valid text,
// \xc0\xaf is an overlong slash, \xed\xa0\x80 encodes a surrogate, and \xe2\x82 is a three-byte
// character without its last byte. In the case "both", the name's line is the one printed, since
// the name is checked first.
TEST(RunResetPwdTest, InvalidUtf8EndsBeforeTheToken) {
  const std::string name = "robot\xff@acme.example";
  const struct {
    const char* name;
    std::string usernameFlag;
    std::string passwordFlag;
    // Reaches the code only when the flag beside it is empty, as the recorders hand it out solely
    // on request.
    std::string typedUsername;
    std::string typedPassword;
    std::string line;
    std::vector<std::string> calls;
  } cases[] = {
      {"name flag", name, "pw", "", "", kUserNameNotUtf8Line, {}},
      // The password is not asked for a user that cannot be named.
      {"name flag, password asked", name, "", "", "typed", kUserNameNotUtf8Line, {}},
      {"typed name",
       "",
       "pw",
       "typed\xc0\xaf@acme.example",
       "",
       kUserNameNotUtf8Line,
       {"getUsernameFromZoneAdmin"}},
      {"password flag", "bot@acme.example", "pw\xfe\xff", "", "", kPasswordNotUtf8Line, {}},
      {"typed password",
       "bot@acme.example",
       "",
       "",
       "pw\xed\xa0\x80",
       kPasswordNotUtf8Line,
       {"getNewPassword"}},
      {"cut password", "bot@acme.example", "pw\xe2\x82", "", "", kPasswordNotUtf8Line, {}},
      {"both", name, "pw\xff", "", "", kUserNameNotUtf8Line, {}},
  };
  for (const auto& c : cases) {
    // A new rig for each case, since calls and console text would otherwise pile up from one case
    // to the next.
    ActionRig rig;
    rig.typedUsername = c.typedUsername;
    rig.typedPassword = c.typedPassword;
    rig.state.resetUsername = c.usernameFlag;
    rig.state.resetPassword = c.passwordFlag;
    EXPECT_EQ(rig.run([&] { runResetPwd(rig.console, rig.state, rig.operations); }), 1) << c.name;
    EXPECT_EQ(rig.console.outText(), "Reset User Password\n" + c.line) << c.name;
    EXPECT_EQ(rig.calls, c.calls) << c.name;
    EXPECT_TRUE(rig.transport->requests.empty()) << c.name;
  }
}

TEST(RunResetPwdTest, EmptyPasswordEndsBeforeTheToken) {
  ActionRig rig;
  rig.typedPassword = "";
  // With neither flag set, both prompts run. The empty answer ends the run with 1 and is not asked
  // for again, so getNewPassword appears once in the calls.
  EXPECT_EQ(rig.run([&] { runResetPwd(rig.console, rig.state, rig.operations); }), 1);
  EXPECT_EQ(rig.console.outText(),
            "Reset User Password\n"
            "The password must not be empty\n");
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"getUsernameFromZoneAdmin", "getNewPassword"}));
}

struct ResetCase {
  const char* name;
  int status;  // of the answer; 0: the exchange fails
  std::string out;
  int endStatus;
  bool cut = false;  // the body breaks off after the headers (it is never read)
};

class SetNewPasswordTest : public ::testing::TestWithParam<ResetCase> {};

TEST_P(SetNewPasswordTest, PrintsTheOutcome) {
  const ResetCase& c = GetParam();
  CmdRig rig;
  // Picks the transport's behaviour: no answer at all, an answer whose body stops after "{", or a
  // complete one. The cut cases must print the same as their complete twins, because the status
  // alone decides the outcome.
  if (c.status == 0) {
    rig.transport->fail("timed out");
  } else if (c.cut) {
    rig.transport->replyCut(c.status, "{", "connection reset");
  } else {
    rig.transport->reply(c.status, "{}");
  }
  // setNewPassword ends the run on success as well as on failure, so the expected status is 0 or 1
  // and not the -1 of the action tests.
  EXPECT_EQ(rig.run([&] {
    setNewPassword(rig.console, rig.uaa("zone-token"), "Bot@Acme.example", kId, "new password",
                   rig.change());
  }),
            c.endStatus);
  EXPECT_EQ(rig.console.outText(), c.out);
}

// Accepted shows that being a 2xx status is not enough: 202 is reported as a failure, while 200
// and 204 pass. In ExchangeFails the cause names the method, the quoted URL and the transport's
// own text.
INSTANTIATE_TEST_SUITE_P(
    Answers, SetNewPasswordTest,
    ::testing::Values(
        ResetCase{"Reset", 200, "Reset password for machine user Bot@Acme.example\n", 0},
        ResetCase{"ResetBodyCut", 200, "Reset password for machine user Bot@Acme.example\n", 0,
                  true},
        ResetCase{"BadRequestBodyCut", 400,
                  "Could not reset password for user. Status code from UAA 400\n", 1, true},
        ResetCase{"BadRequest", 400,
                  "Could not reset password for user. Status code from UAA 400\n", 1},
        ResetCase{"NoContent", 204, "Reset password for machine user Bot@Acme.example\n", 0},
        ResetCase{"Accepted", 202, "Could not reset password for user. Status code from UAA 202\n",
                  1},
        ResetCase{"ExchangeFails", 0,
                  "Could not reset password for user. Error Put "
                  "\"https://alpha.uaa.example/Users/" +
                      std::string(kId) + "/password\": timed out\n",
                  1}),
    [](const ::testing::TestParamInfo<ResetCase>& info) { return info.param.name; });

TEST(SetNewPasswordTest, SendsOnlyTheNewPassword) {
  CmdRig rig;
  (void)rig.run([&] {
    setNewPassword(rig.console, rig.uaa("zone-token"), "bot@acme.example",
                   "{" + std::string(kId) + "}", "p\"<&> w", rig.change());
  });
  // Has to stop the test when it fails, since the next line takes the first request.
  ASSERT_EQ(rig.transport->requests.size(), 1u);
  const auto& request = rig.transport->requests[0];
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.url, "https://alpha.uaa.example/Users/%7B" + std::string(kId) + "%7D/password");
  EXPECT_EQ(request.body, R"({"password":"p\"\u003c\u0026\u003e w"})");
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Authorization", "Bearer zone-token"},
      {"Content-Type", "application/json"},
      {"Accept", "application/json"},
      {"If-Match", "0"}};
  // Rules out an extra header, such as one carrying the old password, and keeps the loop below
  // within bounds. The loop compares by position, so the order of the headers counts too.
  ASSERT_EQ(request.headers.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(request.headers[i].name, expected[i].first);
    EXPECT_EQ(request.headers[i].value, expected[i].second);
  }
}

TEST(SetNewPasswordTest, UnusableLoginURLSendsNothing) {
  CmdRig rig;
  // "x" is no port number, which makes the URL unusable. It is set before rig.uaa is called for
  // the client, and the run must end before the transport sees a request.
  rig.state.selectedZone->LoginURL = "https://alpha.uaa.example:x";
  EXPECT_EQ(rig.run([&] {
    setNewPassword(rig.console, rig.uaa("t"), "bot@acme.example", kId, "pw", rig.change());
  }),
            1);
  EXPECT_EQ(rig.console.outText(), "Could not create request\n");
  EXPECT_TRUE(rig.transport->requests.empty());
}

}  // namespace
}  // namespace kestrel::cmd
