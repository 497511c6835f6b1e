#include "cmd/user_id.h"

#include <gtest/gtest.h>

#include <string>

#include "cmd/cmd_test_rig.h"

namespace kestrel::cmd {
namespace {

using testing::CmdRig;

constexpr char kId[] = "7d0e9a58-2f7c-4b8e-a1d3-5c6b7a8e9f01";

std::string answerWithId(const std::string& id) {
  return R"([{"origin":"uaa","id":")" + id +
         R"(","email":"bot@acme.example","identity_zone_id":"alpha"}])";
}

struct LookupCase {
  const char* name;
  int status;                 // of the answer; 0: the exchange fails
  std::string body;           // or the cause of the failure
  std::string out;            // printed
  int endStatus;              // -1: returned
  std::string id;             // given back when returned
  const char* cut = nullptr;  // set: the body breaks off after `body`, for this cause
};

class GetUserIDTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(GetUserIDTest, GivesTheFirstIdOrEndsTheRun) {
  const LookupCase& c = GetParam();
  CmdRig rig;
  if (c.status == 0) {
    rig.transport->fail(c.body);
  } else if (c.cut != nullptr) {
    rig.transport->replyCut(c.status, c.body, c.cut);
  } else {
    rig.transport->reply(c.status, c.body);
  }
  std::string id;
  const int status =
      rig.run([&] { id = getUserID(rig.console, rig.uaa("zone-token"), "bot@acme.example"); });
  EXPECT_EQ(status, c.endStatus);
  EXPECT_EQ(rig.console.outText(), c.out);
  EXPECT_EQ(id, c.id);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, GetUserIDTest,
    ::testing::Values(
        LookupCase{"Found", 200, answerWithId(kId), "", -1, kId},
        LookupCase{"EmptyList", 200, "[]", "User not found\n", 1, ""},
        LookupCase{"Null", 200, "null", "User not found\n", 1, ""},
        LookupCase{"FirstOfOriginUaaTaken", 200,
                   R"([{"origin":"ldap","id":"00000000-0000-0000-0000-000000000002"},)"
                   R"({"origin":"uaa","id":"00000000-0000-0000-0000-000000000003"},)"
                   R"({"origin":"uaa","id":"00000000-0000-0000-0000-000000000004"}])",
                   "", -1, "00000000-0000-0000-0000-000000000003"},
        LookupCase{"NoneOfOriginUaa", 200,
                   R"([{"origin":"ldap","id":"00000000-0000-0000-0000-000000000002"},)"
                   R"({"origin":"UAA","id":"00000000-0000-0000-0000-000000000003"},)"
                   R"({"id":"00000000-0000-0000-0000-000000000004"}])",
                   "User not found\n", 1, ""},
        LookupCase{"KeysInAnyCase", 200, R"([{"ORIGIN":"uaa","ID":")" + std::string(kId) + R"("}])",
                   "", -1, kId},
        LookupCase{"EmptyId", 200, answerWithId(""), "Invalid User\n", 1, ""},
        LookupCase{"IdMissing", 200, R"([{"origin":"uaa"}])", "Invalid User\n", 1, ""},
        LookupCase{"NotAUuid", 200, answerWithId("bot"), "Invalid User\n", 1, ""},
        LookupCase{"UpperCaseHex", 200, answerWithId("7D0E9A58-2F7C-4B8E-A1D3-5C6B7A8E9F01"), "",
                   -1, "7D0E9A58-2F7C-4B8E-A1D3-5C6B7A8E9F01"},
        LookupCase{"UrnPrefix", 200, answerWithId("urn:uuid:" + std::string(kId)), "", -1,
                   "urn:uuid:" + std::string(kId)},
        LookupCase{"UrnPrefixAnyCase", 200, answerWithId("URN:Uuid:" + std::string(kId)), "", -1,
                   "URN:Uuid:" + std::string(kId)},
        LookupCase{"Braces", 200, answerWithId("{" + std::string(kId) + "}"), "", -1,
                   "{" + std::string(kId) + "}"},
        LookupCase{"AnyCharactersAroundTheDigits", 200, answerWithId("/" + std::string(kId) + "?"),
                   "", -1, "/" + std::string(kId) + "?"},
        LookupCase{"HexOnly", 200, answerWithId("7d0e9a582f7c4b8ea1d35c6b7a8e9f01"), "", -1,
                   "7d0e9a582f7c4b8ea1d35c6b7a8e9f01"},
        LookupCase{"HyphenMisplaced", 200, answerWithId("7d0e9a582-f7c-4b8e-a1d3-5c6b7a8e9f01"),
                   "Invalid User\n", 1, ""},
        LookupCase{"OtherPrefix", 200, answerWithId("uri:uuid:" + std::string(kId)),
                   "Invalid User\n", 1, ""},
        LookupCase{"NotHex", 200, answerWithId("7d0e9a58-2f7c-4b8e-a1d3-5c6b7a8e9f0g"),
                   "Invalid User\n", 1, ""},
        LookupCase{"OneCharacterShort", 200, answerWithId("7d0e9a58-2f7c-4b8e-a1d3-5c6b7a8e9f0"),
                   "Invalid User\n", 1, ""},
        LookupCase{"Status500", 500, "[]", "Could not get UUID for user. Status code from UAA 500",
                   1, ""},
        LookupCase{"Status201", 201, answerWithId(kId),
                   "Could not get UUID for user. Status code from UAA 201", 1, ""},
        LookupCase{"ExchangeFails", 0, "connection refused",
                   "Could not get user. Error Post \"https://alpha.uaa.example/v2/ids/Users/"
                   "emails\": connection refused",
                   1, ""},
        LookupCase{"CutAfterAWholeList", 200, answerWithId(kId), "", -1, kId, "connection reset"},
        LookupCase{"CutMidList", 200, R"([{"origin":"uaa","id":"7d0e)",
                   "failed to unmarshal response: json: syntax error at byte 28: unexpected end "
                   "of input\n",
                   1, "", "connection reset"},
        LookupCase{"CutWithABadStatus", 500, "",
                   "Could not get UUID for user. Status code from UAA 500", 1, "",
                   "connection reset"},
        LookupCase{"NotAList", 200, "{}",
                   "failed to unmarshal response: json: cannot decode object into value of type "
                   "list of object\n",
                   1, ""}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return info.param.name; });

TEST(GetUserIDTest, SendsTheAddressAsAOneElementList) {
  CmdRig rig;
  rig.transport->reply(200, answerWithId(kId));
  (void)rig.run([&] { getUserID(rig.console, rig.uaa("zone-token"), "a<b>&c@acme.example"); });
  ASSERT_EQ(rig.transport->requests.size(), 1u);
  const auto& request = rig.transport->requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "https://alpha.uaa.example/v2/ids/Users/emails");
  EXPECT_EQ(request.body, R"(["a\u003cb\u003e\u0026c@acme.example"])");
  ASSERT_EQ(request.headers.size(), 2u);
  EXPECT_EQ(request.headers[0].name, "Authorization");
  EXPECT_EQ(request.headers[0].value, "Bearer zone-token");
  EXPECT_EQ(request.headers[1].name, "Content-Type");
  EXPECT_EQ(request.headers[1].value, "application/json");
}

TEST(GetUserIDTest, UnusableLoginURLSendsNothing) {
  CmdRig rig;
  rig.state.selectedZone->LoginURL = "https://alpha uaa.example";
  EXPECT_EQ(rig.run([&] { getUserID(rig.console, rig.uaa("t"), "bot@acme.example"); }), 1);
  EXPECT_EQ(rig.console.outText(), "Could not create request\n");
  EXPECT_TRUE(rig.transport->requests.empty());
}

}  // namespace
}  // namespace kestrel::cmd
