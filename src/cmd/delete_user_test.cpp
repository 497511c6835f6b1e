/*
 * Tests the delete command at both of its layers. The action tests replace the operation slots
 * with recorders and compare the order and arguments of the calls, so they need no answer from a
 * server. The tests of the deletion itself run against a scripted transport and compare the
 * printed text, the end status and the request that was sent. In both, the code runs inside the
 * rig's run function, whose result tells how the run ended.
 */
#include "cmd/delete_user.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/cmd_test_rig.h"

namespace kestrel::cmd {
namespace {

using testing::CmdRig;

constexpr char kId[] = "7d0e9a58-2f7c-4b8e-a1d3-5c6b7a8e9f01";

// The action with every slot it reaches recording its call.
struct ActionRig : CmdRig {
  // One entry for each slot call, in call order, with the arguments spelled out, so a single
  // comparison covers order, arguments and missing or extra calls.
  std::vector<std::string> calls;
  std::string typedUsername = "typed@acme.example";

  // The slots capture this, so the rig has to stay where it was built; each test keeps its own as
  // a local variable.
  ActionRig() {
    Operations& ops = operations;
    ops.getUsernameFromZoneAdmin = [this] {
      calls.push_back("getUsernameFromZoneAdmin");
      return typedUsername;
    };
    ops.getToken = [this](const records::OrlanIdentityZone& zone) {
      calls.push_back("getToken(" + zone.Zone.Subdomain + ")");
      return std::string("zone-token");
    };
    ops.getUserID = [this](const std::string& token, const std::string& name) {
      calls.push_back("getUserID(" + token + ", " + name + ")");
      return std::string(kId);
    };
    // Unlike the real deletion, this slot returns. The action then comes back without ending the
    // run, which the tests see as -1.
    ops.deleteUser = [this](const std::string& token, const std::string& name,
                            const std::string& id) {
      calls.push_back("deleteUser(" + token + ", " + name + ", " + id + ")");
    };
  }
};

TEST(RunDeleteUserTest, FlagNamesTheUser) {
  ActionRig rig;
  // The leading space and the capital letters show that the name is neither trimmed nor changed in
  // case. That is why the expected calls have two spaces before the name.
  rig.state.deleteUsername = " Flag@Acme.example";
  EXPECT_EQ(rig.run([&] { runDeleteUser(rig.console, rig.state, rig.operations); }), -1);
  EXPECT_EQ(rig.console.outText(), "Delete User\n");
  EXPECT_EQ(rig.calls,
            (std::vector<std::string>{
                "getToken(alpha)", "getUserID(zone-token,  Flag@Acme.example)",
                "deleteUser(zone-token,  Flag@Acme.example, " + std::string(kId) + ")"}));
}

// No user name is set in the state here, so the name has to come from the prompt slot, ahead of
// the token.
TEST(RunDeleteUserTest, AsksForTheUserBeforeTheToken) {
  ActionRig rig;
  EXPECT_EQ(rig.run([&] { runDeleteUser(rig.console, rig.state, rig.operations); }), -1);
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"getUsernameFromZoneAdmin", "getToken(alpha)",
                                                 "getUserID(zone-token, typed@acme.example)",
                                                 "deleteUser(zone-token, typed@acme.example, " +
                                                     std::string(kId) + ")"}));
}

TEST(RunDeleteUserTest, InvalidUtf8NameEndsBeforeTheToken) {
  // Each name breaks UTF-8 in its own way: 0xff occurs in no sequence, c0 af spells "/" in two
  // bytes instead of one, ed a0 80 encodes the surrogate U+D800, and e2 82 is a three-byte
  // sequence that lacks its last byte.
  const struct {
    const char* name;
    std::string usernameFlag;
    std::string typedUsername;
    std::vector<std::string> calls;
  } cases[] = {
      {"flag", "robot\xff@acme.example", "", {}},
      {"overlong slash", "robot\xc0\xaf@acme.example", "", {}},
      {"surrogate", "robot\xed\xa0\x80@acme.example", "", {}},
      {"typed", "", "robot@acme.example\xe2\x82", {"getUsernameFromZoneAdmin"}},
  };
  for (const auto& c : cases) {
    ActionRig rig;
    rig.typedUsername = c.typedUsername;
    // An empty flag leads to the prompt, so only the "typed" case records a call; the others end
    // with none.
    rig.state.deleteUsername = c.usernameFlag;
    EXPECT_EQ(rig.run([&] { runDeleteUser(rig.console, rig.state, rig.operations); }), 1) << c.name;
    EXPECT_EQ(rig.console.outText(), "Delete User\nThe user name is not valid UTF-8\n") << c.name;
    EXPECT_EQ(rig.calls, c.calls) << c.name;
    EXPECT_TRUE(rig.transport->requests.empty()) << c.name;
  }
}

TEST(RunDeleteUserTest, ValidUtf8NamePasses) {
  ActionRig rig;
  // Holds a two-byte and a four-byte character, so a check that let only ASCII through would fail
  // here.
  rig.state.deleteUsername = "bøt😀@acme.example";
  EXPECT_EQ(rig.run([&] { runDeleteUser(rig.console, rig.state, rig.operations); }), -1);
  EXPECT_EQ(rig.calls, (std::vector<std::string>{
                           "getToken(alpha)", "getUserID(zone-token, bøt😀@acme.example)",
                           "deleteUser(zone-token, bøt😀@acme.example, " + std::string(kId) + ")"}));
}

struct DeleteCase {
  const char* name;
  int status;  // of the answer; 0: the exchange fails
  std::string out;
  int endStatus;
  bool cut = false;  // the body breaks off after the headers (it is never read)
};

class DeleteUserTest : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(DeleteUserTest, PrintsTheOutcome) {
  const DeleteCase& c = GetParam();
  CmdRig rig;
  // Status 0 is no HTTP status, so it is free to select the failing exchange.
  if (c.status == 0) {
    rig.transport->fail("connection reset");
  } else if (c.cut) {
    // The status alone decides: a cut body gives the same text and end status as a complete one,
    // for 200 as well as for 404.
    rig.transport->replyCut(c.status, R"({"id")", "connection reset");
  } else {
    rig.transport->reply(c.status, R"({"id":"x"})");
  }
  EXPECT_EQ(rig.run([&] {
    deleteUser(rig.console, rig.uaa("zone-token"), "Bot@Acme.example", kId, rig.change());
  }),
            c.endStatus);
  EXPECT_EQ(rig.console.outText(), c.out);
}

// The expected text shows which outcomes end their line: the success line does, the failure
// messages do not. The name of each case becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, DeleteUserTest,
    ::testing::Values(
        DeleteCase{"Deleted", 200, "Deleted machine user Bot@Acme.example\n", 0},
        DeleteCase{"NoContent", 204, "Deleted machine user Bot@Acme.example\n", 0},
        DeleteCase{"NotFound", 404, "Could not Delete User. Status code from UAA 404", 1},
        DeleteCase{"DeletedBodyCut", 200, "Deleted machine user Bot@Acme.example\n", 0, true},
        DeleteCase{"NotFoundBodyCut", 404, "Could not Delete User. Status code from UAA 404", 1,
                   true},
        DeleteCase{"ExchangeFails", 0,
                   "Could not create user. Error Delete \"https://alpha.uaa.example/Users/" +
                       std::string(kId) + "\": connection reset",
                   1}),
    [](const ::testing::TestParamInfo<DeleteCase>& info) { return info.param.name; });

TEST(DeleteUserTest, SendsTheDeletion) {
  CmdRig rig;
  (void)rig.run([&] {
    deleteUser(rig.console, rig.uaa("zone-token"), "bot@acme.example", kId, rig.change());
  });
  // Stops the test when nothing was sent, since the next line would then read past the end.
  ASSERT_EQ(rig.transport->requests.size(), 1u);
  const auto& request = rig.transport->requests[0];
  EXPECT_EQ(request.method, "DELETE");
  EXPECT_EQ(request.url, "https://alpha.uaa.example/Users/" + std::string(kId));
  EXPECT_EQ(request.body, "");
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Authorization", "Bearer zone-token"},
      {"Content-Type", "application/json"},
      {"Accept", "application/json"},
      {"If-Match", "0"}};
  // The sizes must agree before the loop indexes both lists. The loop compares by position, so the
  // order of the headers is checked too, and an additional header fails the test.
  ASSERT_EQ(request.headers.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(request.headers[i].name, expected[i].first);
    EXPECT_EQ(request.headers[i].value, expected[i].second);
  }
}

struct IdCase {
  const char* name;
  std::string id;
  // What must follow the login URL in the request, with the id already escaped.
  std::string path;
};

class DeleteUrlTest : public ::testing::TestWithParam<IdCase> {};

// A braced id lets any character stand around the digits; it must not be
// able to change the path the deletion goes to.
TEST_P(DeleteUrlTest, IdStaysOnePathSegment) {
  const IdCase& c = GetParam();
  CmdRig rig;
  (void)rig.run(
      [&] { deleteUser(rig.console, rig.uaa("t"), "bot@acme.example", c.id, rig.change()); });
  ASSERT_EQ(rig.transport->requests.size(), 1u);
  EXPECT_EQ(rig.transport->requests[0].url, std::string(testing::kLoginURL) + c.path);
}

// Letters, digits and hyphens pass unchanged, while the characters around them are escaped: "{"
// becomes %7B and ":" becomes %3A. Left as they are, "/" would start a new segment, "?" a query
// and "#" a fragment. "%" becomes %25, so that it is not read as the start of an escape.
INSTANTIATE_TEST_SUITE_P(
    Ids, DeleteUrlTest,
    ::testing::Values(
        IdCase{"Canonical", kId, "/Users/" + std::string(kId)},
        IdCase{"HexOnly", "7d0e9a582f7c4b8ea1d35c6b7a8e9f01",
               "/Users/7d0e9a582f7c4b8ea1d35c6b7a8e9f01"},
        IdCase{"Braces", "{" + std::string(kId) + "}", "/Users/%7B" + std::string(kId) + "%7D"},
        IdCase{"Urn", "urn:uuid:" + std::string(kId), "/Users/urn%3Auuid%3A" + std::string(kId)},
        IdCase{"Slash", "/" + std::string(kId) + "?", "/Users/%2F" + std::string(kId) + "%3F"},
        IdCase{"Hash", "#" + std::string(kId) + "%", "/Users/%23" + std::string(kId) + "%25"}),
    [](const ::testing::TestParamInfo<IdCase>& info) { return info.param.name; });

TEST(DeleteUserTest, UnusableLoginURLSendsNothing) {
  CmdRig rig;
  // With this value no request can be built, so the run ends with 1 before the transport is used.
  rig.state.selectedZone->LoginURL = "alpha\n";
  EXPECT_EQ(rig.run([&] {
    deleteUser(rig.console, rig.uaa("t"), "bot@acme.example", kId, rig.change());
  }),
            1);
  EXPECT_EQ(rig.console.outText(), "Could not create request\n");
  EXPECT_TRUE(rig.transport->requests.empty());
}

}  // namespace
}  // namespace kestrel::cmd
