/*
 * Checks that an exchange or a decode either gives its value back or ends the run with the
 * caller's words. Each test walks a table of cases and makes a new rig for each, so that no output
 * or request carries over. The routine goes through the rig's run, which gives the status of an
 * ended run, or -1 for a plain return.
 */
#include "cmd/checked_exchange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/cmd_test_rig.h"

namespace kestrel::cmd {
namespace {

using testing::CmdRig;

struct Named {
  std::string Name;
};

// The member is a string, which is what makes {"name":1} an error of type rather than of syntax.
constexpr auto jsonFields(platform::json::Tag<Named>) {
  namespace json = platform::json;
  return json::fields(json::field("name", &Named::Name));
}

// The "|" shows where lineEnd was added. The message for an unusable URL is expected without it,
// since that one takes none of these words.
const ExchangeMessages kWords{.failed = "Failed: ", .status = "Status: ", .lineEnd = "|\n"};

TEST(ExchangeOrFinishTest, EndsTheRunWithTheCallersWords) {
  const struct {
    const char* name;
    std::string loginURL;
    bool exchangeFails;
    int status;
    int runStatus;  // -1: the answer is given back
    std::string out;
    std::size_t sent;
  } cases[] = {
      {"expected", testing::kLoginURL, false, 204, -1, "", 1},
      {"other expected", testing::kLoginURL, false, 200, -1, "", 1},
      {"unexpected status", testing::kLoginURL, false, 201, 1, "Status: 201|\n", 1},
      {"exchange fails", testing::kLoginURL, true, 0, 1,
       "Failed: Post \"https://alpha.uaa.example/p\": refused\\x1b|\n", 1},
      {"URL does not parse", "https://alpha uaa", false, 200, 1, "Could not create request\n", 0},
  };
  for (const auto& c : cases) {
    CmdRig rig;
    // Only the URL with a space fails to build. Its 200 reply is scripted but not fetched, hence 0
    // requests sent.
    rig.state.selectedZone->LoginURL = c.loginURL;
    if (c.exchangeFails) {
      rig.transport->fail("refused\x1b");
    } else {
      rig.transport->reply(c.status, "{}");
    }
    const BearerClient uaa = rig.uaa("t");
    platform::http::Response response;
    EXPECT_EQ(rig.run([&] {
      response = exchangeOrFinish(rig.console, uaa,
                                  {.method = "POST", .path = "/p", .body = "b", .sendsJson = true},
                                  {200, 204}, kWords);
    }),
              c.runStatus)
        << c.name;
    EXPECT_EQ(rig.console.outText(), c.out) << c.name;
    // ASSERT leaves the test when the count is off, because requests[0] below needs at least one
    // entry.
    ASSERT_EQ(rig.transport->requests.size(), c.sent) << c.name;
    if (c.runStatus == -1) {
      EXPECT_EQ(response.status, c.status) << c.name;
      EXPECT_EQ(response.body, "{}") << c.name;
      EXPECT_EQ(rig.transport->requests[0].body, "b") << c.name;
    }
  }
}

TEST(DecodeOrFinishTest, DecodesOrEndsTheRun) {
  const struct {
    const char* name;
    std::string body;
    bool cut;
    bool checkCut;
    int runStatus;
    std::string outStart;  // the whole message, but for the decoder's own words
    std::string decoded;
  } cases[] = {
      {"whole", R"({"name":"n"})", false, true, -1, "", "n"},
      {"not the record", R"({"name":1})", false, false, 1,
       "Bad: json: cannot decode number 1 into field \"name\" of type string\n", ""},
      {"not JSON", "{", false, false, 1, "Bad: ", ""},
      {"cut and checked", R"({"name":"n"})", true, true, 1, "Cut: broken\\a\n", ""},
      {"cut, the part read decodes", R"({"name":"n"})", true, false, -1, "", "n"},
      {"cut, the part read does not", R"({"na)", true, false, 1, "Bad: ", ""},
  };
  for (const auto& c : cases) {
    CmdRig rig;
    platform::http::Response response{200, {}, c.body};
    // The error is set beside the body, not in place of it: the same whole record decodes when
    // cutShort is unset and ends the run when it is set.
    if (c.cut) response.bodyError = platform::Error("broken\a");
    DecodeMessages words{.undecodable = "Bad: "};
    if (c.checkCut) words.cutShort = "Cut: ";
    Named named;
    EXPECT_EQ(rig.run([&] { named = decodeOrFinish<Named>(rig.console, response, words); }),
              c.runStatus)
        << c.name;
    const std::string& out = rig.console.outText();
    // Searching back from position 0 can match only at the start, so this is a prefix test. An
    // empty outStart matches any output, which is why the cases that return also check that
    // nothing was printed.
    EXPECT_EQ(out.rfind(c.outStart, 0), 0u) << c.name << ": " << out;
    if (c.runStatus == -1) {
      EXPECT_EQ(out, "") << c.name;
      EXPECT_EQ(named.Name, c.decoded) << c.name;
    } else {
      EXPECT_TRUE(out.ends_with("\n")) << c.name << ": " << out;
    }
  }
}

}  // namespace
}  // namespace kestrel::cmd
