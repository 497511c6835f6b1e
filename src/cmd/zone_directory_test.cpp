/*
 * Runs the directory routines on a CmdRig with a scripted transport and a captured console. One
 * table takes getUserZones through the service's answers and checks output, end status and
 * returned list together; single tests cover the decoder's errors, the request sent and a host
 * that makes no URL. The selection tests replace the getUserZones and readZoneName slots, so they
 * need no scripted reply, and the recorded calls show which slots were asked.
 */
#include "cmd/zone_directory.h"

#include <gtest/gtest.h>

#include <optional>

#include "cmd/cmd_test_rig.h"

namespace kestrel::cmd {
namespace {

using testing::CmdRig;

// One scripted exchange and its expected outcome. status and cut together choose how the transport
// behaves.
struct DirectoryCase {
  std::string name;
  std::optional<int> status;  // none: the exchange fails with "connection refused"
  std::string body;
  std::string out;  // whole output; a failure message has no line end
  int endStatus;    // -1: the routine returned
  std::vector<std::string> subdomains;
  // Set: the body breaks off after `body` with this cause.
  std::optional<std::string> cut = std::nullopt;
};

std::string zonesBody(const std::vector<std::string>& subdomains) {
  std::string body = R"({"zones":[)";
  for (std::size_t i = 0; i < subdomains.size(); ++i) {
    if (i > 0) body += ",";
    body += R"({"subdomain":")" + subdomains[i] + R"(","id":"id-)" + std::to_string(i) + R"("})";
  }
  return body + "]}";
}

// Spelled out again rather than shared with the routine, so that a change to the message shows up
// as a failure.
constexpr char kFail[] = "Could not get zones for user. ";

TEST(GetUserZonesTest, AnswersOfTheZoneService) {
  // The successful cases give their zones unsorted where order matters. In the controls case the
  // first bytes decide: 0x1b, then "a" (0x61), then 0xc2, then 0xe2. Its tab is printed as it is,
  // while carriage return, line feed and U+0085 are shown as escapes. The split literals end the
  // hex escape: written in one piece, \x85 would take the following "c" as another hex digit.
  const std::vector<DirectoryCase> cases = {
      {"sorted by bytes, upper case first",
       200,
       zonesBody({"beta", "Alpha", "alpha"}),
       "User zones:\nAlpha\nalpha\nbeta\n",
       -1,
       {"Alpha", "alpha", "beta"}},
      {"a proper prefix first",
       200,
       zonesBody({"ab", "a", "B"}),
       "User zones:\nB\na\nab\n",
       -1,
       {"B", "a", "ab"}},
      {"bytes above 0x7f after ASCII",
       200,
       zonesBody({"\xc3\xa9t\xc3\xa9", "z"}),
       "User zones:\nz\n\xc3\xa9t\xc3\xa9\n",
       -1,
       {"z", "\xc3\xa9t\xc3\xa9"}},
      {"an empty subdomain gives an empty line",
       200,
       zonesBody({"b", ""}),
       "User zones:\n\nb\n",
       -1,
       {"", "b"}},
      {"controls shown as escapes, kept in the list",
       200,
       zonesBody({"\\u001b[2Jz", "a\\r\\nb", "\\u202eab", "\\u0085c\\t"}),
       "User zones:\n\\x1b[2Jz\na\\r\\nb\n\\u0085c\t\n\\u202eab\n",
       -1,
       {"\x1b[2Jz", "a\r\nb",
        "\xc2\x85"
        "c\t",
        "\xe2\x80\xae"
        "ab"}},
      {"empty list", 200, R"({"zones":[]})", "User zones:\n", -1, {}},
      {"null body", 200, "null", "User zones:\n", -1, {}},
      {"object without zones", 200, R"({"other":1})", "User zones:\n", -1, {}},
      {"key in other letter case",
       200,
       R"({"ZONES":[{"SubDomain":"x"}]})",
       "User zones:\nx\n",
       -1,
       {"x"}},
      {"created as a string",
       200,
       R"({"zones":[{"subdomain":"a","created":"1"}]})",
       std::string(kFail) + "Could not unmarshal body Error: json: cannot decode string into "
                            "field \"zones.created\" of type int64",
       1,
       {}},
      {"created with a fraction",
       200,
       R"({"zones":[{"subdomain":"a","created":1.5}]})",
       std::string(kFail) + "Could not unmarshal body Error: json: cannot decode number 1.5 into "
                            "field \"zones.created\" of type int64",
       1,
       {}},
      {"status 403",
       403,
       R"({"error":"access_denied"})",
       std::string(kFail) + "Got a non 200 response from Tarvex. response code: 403",
       1,
       {}},
      {"status checked before the body is decoded",
       500,
       "not json",
       std::string(kFail) + "Got a non 200 response from Tarvex. response code: 500",
       1,
       {}},
      {"body cut short",
       200,
       R"({"zones":[{"subd)",
       std::string(kFail) + "Could not read response from Tarvex. Error: Get "
                            "\"https://zones.example/v1/orlan/zones\": connection reset",
       1,
       {},
       "connection reset"},
      {"a body cut short wins over a bad status",
       503,
       "",
       std::string(kFail) + "Could not read response from Tarvex. Error: Get "
                            "\"https://zones.example/v1/orlan/zones\": connection reset",
       1,
       {},
       "connection reset"},
      {"transport failure",
       std::nullopt,
       "",
       std::string(kFail) + "Could not make request to get zones. Error: Get "
                            "\"https://zones.example/v1/orlan/zones\": connection refused",
       1,
       {}},
  };
  for (const auto& c : cases) {
    CmdRig rig;
    // A cut body still needs a status, since the status arrives before the body breaks off.
    // Without a status the whole exchange fails and cut is not looked at.
    if (c.status && c.cut) {
      rig.transport->replyCut(*c.status, c.body, *c.cut);
    } else if (c.status) {
      rig.transport->reply(*c.status, c.body);
    } else {
      rig.transport->fail("connection refused");
    }
    // When the routine ends the run, the assignment below is not reached and zones stays empty,
    // which is why the failure cases expect an empty list.
    std::vector<records::OrlanIdentityZone> zones;
    const int status = rig.run([&] { zones = getUserZones(rig.services, rig.state); });
    EXPECT_EQ(rig.console.outText(), c.out) << c.name;
    EXPECT_EQ(status, c.endStatus) << c.name;
    std::vector<std::string> subdomains;
    for (const auto& z : zones) subdomains.push_back(z.Zone.Subdomain);
    EXPECT_EQ(subdomains, c.subdomains) << c.name;
  }
}

TEST(GetUserZonesTest, NotJsonFailsWithTheDecodersText) {
  CmdRig rig;
  rig.transport->reply(200, "<html>");
  EXPECT_EQ(rig.run([&] { getUserZones(rig.services, rig.state); }), 1);
  // rfind from position 0 can match only at the very front, so 0 means the output starts with this
  // text. What the decoder says after "json: " is left open.
  EXPECT_EQ(
      rig.console.outText().rfind(std::string(kFail) + "Could not unmarshal body Error: json: ", 0),
      0u)
      << rig.console.outText();
}

TEST(GetUserZonesTest, AListOfEmptyZonesPastTheBoundFailsBeforeItIsMade) {
  // Three bytes a zone of text would make hundreds of bytes a zone of
  // records; past the reader's bound nothing is made.
  std::string body = R"({"zones":[{})";
  // The zone above and 100,000 from this loop make 100,001, one past the bound. The first 100,000
  // end at byte 10 + 2 + 99,999 * 3 = 300,009; a comma is byte 300,010, so the brace that opens
  // the extra zone is byte 300,011, counted from 1, as the message below says.
  for (int i = 1; i < 100'001; ++i) body += ",{}";
  body += "]}";
  CmdRig rig;
  rig.transport->reply(200, body);
  EXPECT_EQ(rig.run([&] { getUserZones(rig.services, rig.state); }), 1);
  EXPECT_EQ(rig.console.outText(),
            std::string(kFail) +
                "Could not unmarshal body Error: json: syntax error at byte 300011: more than "
                "100000 elements in an array");
}

TEST(GetUserZonesTest, SendsOneGetWithTheAdministratorsToken) {
  CmdRig rig;
  rig.transport->reply(200, zonesBody({"a"}));
  (void)getUserZones(rig.services, rig.state);
  // ASSERT stops the test here, because the lines below index the first request; the header count
  // is guarded in the same way.
  ASSERT_EQ(rig.transport->requests.size(), 1u);
  const auto& r = rig.transport->requests[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.url, "https://zones.example/v1/orlan/zones");
  ASSERT_EQ(r.headers.size(), 1u);
  EXPECT_EQ(r.headers[0].name, "Authorization");
  EXPECT_EQ(r.headers[0].value, "Bearer admin-token");
  EXPECT_EQ(r.body, "");
  // nullopt means that the request was sent without a deadline.
  EXPECT_EQ(rig.transport->deadlines[0], std::nullopt);
}

TEST(GetUserZonesTest, AnUnbuildableUrlGivesAnEmptyListAndTheRunGoesOn) {
  CmdRig rig;
  rig.state.zoneServiceHost = "zones example";
  // Starts with one zone in it, so that the empty list checked below must have come from the
  // routine.
  std::vector<records::OrlanIdentityZone> zones{records::OrlanIdentityZone{}};
  EXPECT_EQ(rig.run([&] { zones = getUserZones(rig.services, rig.state); }), -1);
  EXPECT_TRUE(zones.empty());
  EXPECT_TRUE(rig.transport->requests.empty());
  EXPECT_EQ(rig.console.outText(),
            std::string(kFail) +
                "Could not create request to get zones. Error: parse "
                "\"https://zones example/v1/orlan/zones\": invalid space in URL");
}

// One directory, one way of naming a zone and the expected choice. An empty flag leads to the
// prompt, and an empty selectedID means that no zone was selected.
struct SelectionCase {
  std::string name;
  std::vector<std::string> subdomains;  // as the directory gives them
  std::string flag;
  std::optional<std::string> typed;  // what readZoneName gives; none: it must not be asked
  std::string out;                   // after the directory's printout
  int endStatus;
  std::string selectedID;  // "id-<index in subdomains>"
};

TEST(ZoneInfoPreRunTest, SelectsByFlagOrPrompt) {
  const std::vector<std::string> mixed = {"Alpha", "alpha", "beta"};
  const std::vector<SelectionCase> cases = {
      {"flag matches exactly", mixed, "alpha", std::nullopt, "Zone selected with flag: alpha\n", -1,
       "id-1"},
      {"flag in other letter case", mixed, "ALPHA", std::nullopt,
       "Zone selected with flag: ALPHA\nZone ALPHA is not found. Provide a valid zone name.\n", 1,
       ""},
      {"trailing blank", mixed, "beta ", std::nullopt,
       "Zone selected with flag: beta \nZone beta  is not found. Provide a valid zone name.\n", 1,
       ""},
      {"prompt without flag", mixed, "", "Alpha", "", -1, "id-0"},
      {"empty answer", mixed, "", "", "Zone  is not found. Provide a valid zone name.\n", 1, ""},
      {"empty list with flag",
       {},
       "x",
       std::nullopt,
       "Zone selected with flag: x\nZone x is not found. Provide a valid zone name.\n",
       1,
       ""},
      {"empty list without flag",
       {},
       "",
       "x",
       "Zone x is not found. Provide a valid zone name.\n",
       1,
       ""},
      {"first of two equal subdomains",
       {"dup", "dup"},
       "dup",
       std::nullopt,
       "Zone selected with flag: dup\n",
       -1,
       "id-0"},
  };
  for (const auto& c : cases) {
    CmdRig rig;
    // Cleared first, so that a zone found afterwards was put there by the routine under test.
    rig.state.selectedZone.reset();
    std::vector<std::string> calls;
    // Gives the zones in the order of the case and numbers their ids, which tells equal subdomains
    // apart: "dup", "dup" become id-0 and id-1, and the first must win.
    rig.operations.getUserZones = [&] {
      calls.push_back("getUserZones");
      std::vector<records::OrlanIdentityZone> zones;
      for (std::size_t i = 0; i < c.subdomains.size(); ++i) {
        records::OrlanIdentityZone z;
        z.Zone.Subdomain = c.subdomains[i];
        z.ID = "id-" + std::to_string(i);
        zones.push_back(z);
      }
      return zones;
    };
    rig.operations.readZoneName = [&] {
      calls.push_back("readZoneName");
      // The fallback equals no subdomain in the table, so an unexpected prompt would also fail the
      // lookup.
      return c.typed.value_or("<not asked>");
    };
    const int status =
        rig.run([&] { zoneInfoPreRun(rig.console, rig.state, rig.operations, c.flag); });
    EXPECT_EQ(rig.console.outText(), c.out) << c.name;
    EXPECT_EQ(status, c.endStatus) << c.name;
    // Comparing whole lists checks the order and the number of calls too: the directory once, then
    // the prompt once if there was no flag.
    std::vector<std::string> expectedCalls = {"getUserZones"};
    if (c.typed) expectedCalls.push_back("readZoneName");
    EXPECT_EQ(calls, expectedCalls) << c.name;
    EXPECT_EQ(rig.state.selectedZone ? rig.state.selectedZone->ID : "", c.selectedID) << c.name;
  }
}

// The flag equals Name but not Subdomain, so a lookup by Name would select the zone and return -1
// instead of 1.
TEST(ZoneInfoPreRunTest, FindsByTheSubdomainNotTheName) {
  CmdRig rig;
  rig.state.selectedZone.reset();
  rig.operations.getUserZones = [] {
    records::OrlanIdentityZone z;
    z.Zone.Name = "alpha";
    z.Zone.Subdomain = "other";
    return std::vector<records::OrlanIdentityZone>{z};
  };
  EXPECT_EQ(rig.run([&] { zoneInfoPreRun(rig.console, rig.state, rig.operations, "alpha"); }), 1);
  EXPECT_FALSE(rig.state.selectedZone);
}

}  // namespace
}  // namespace kestrel::cmd
