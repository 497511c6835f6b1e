#include "cmd/list_users.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "cmd/cmd_test_rig.h"

namespace kestrel::cmd {
namespace {

using testing::CmdRig;

constexpr char kLoginURL[] = "https://alpha.uaa.example";
constexpr char kHeader[] = "Machine users in the zone:\n";

std::string user(const std::string& userName, const std::string& origin = "uaa",
                 const std::string& emails = "[]") {
  return R"({"userName":")" + userName + R"(","origin":")" + origin + R"(","emails":)" + emails +
         "}";
}

// A page holding users start..start+count-1 named "u<i>" (as far as the
// total goes), all of origin "uaa".
std::string generatedPage(std::int64_t start, std::int64_t count, std::int64_t total) {
  std::string resources;
  for (std::int64_t i = start; i < start + count && i <= total; ++i) {
    if (!resources.empty()) resources += ",";
    resources += user("u" + std::to_string(i));
  }
  return R"({"resources":[)" + resources + R"(],"startIndex":)" + std::to_string(start) +
         R"(,"totalResults":)" + std::to_string(total) + "}";
}

std::int64_t startIndexOf(const std::string& url) {
  const auto at = url.find("startIndex=");
  return std::stoll(url.substr(at + 11));
}

// The zone's pages: generated ones for `total` users, except where a start
// index has its own answer.
struct Answer {
  int status;
  std::string body;
  std::optional<std::string> cut = std::nullopt;  // set: the body breaks off, for this cause
};

struct Zone {
  std::int64_t total = 0;
  std::map<std::int64_t, Answer> answers;
};

struct Listing {
  std::string out;
  int status;
  std::vector<std::int64_t> starts;
};

Listing list(const Zone& zone) {
  CmdRig rig;
  rig.state.selectedZone = records::OrlanIdentityZone{};
  rig.state.selectedZone->LoginURL = kLoginURL;
  rig.operations.getToken = [](const records::OrlanIdentityZone& z) {
    return "token-for-" + z.LoginURL;
  };
  rig.transport->fallback = [&](const platform::http::Request& r) {
    const std::int64_t start = startIndexOf(r.url);
    const auto own = zone.answers.find(start);
    if (own != zone.answers.end()) {
      const Answer& a = own->second;
      std::optional<platform::Error> cut;
      if (a.cut) cut = platform::Error(*a.cut);
      return platform::Result<platform::http::Response>(
          platform::http::Response{a.status, {}, a.body, cut});
    }
    return platform::Result<platform::http::Response>(
        platform::http::Response{200, {}, generatedPage(start, 100, zone.total)});
  };
  Listing listing;
  listing.status = rig.run([&] { runListUsers(rig.services, rig.state, rig.operations); });
  listing.out = rig.console.outText();
  // Pages after the first are fetched several at a time, so the order in
  // which they were asked for is not fixed.
  for (const auto& r : rig.transport->requests) listing.starts.push_back(startIndexOf(r.url));
  std::sort(listing.starts.begin(), listing.starts.end());
  return listing;
}

// Pages after a full first one are fetched ahead: `starts` holds every page
// in `asked`, and beyond those only pages in `mayAsk` (fetched ahead of a
// failure or of a total that shrank, and never printed).
void expectAsked(const Listing& l, const std::vector<std::int64_t>& asked,
                 const std::vector<std::int64_t>& mayAsk = {}) {
  for (const auto start : asked) {
    EXPECT_EQ(std::count(l.starts.begin(), l.starts.end(), start), 1) << start;
  }
  for (const auto start : l.starts) {
    const bool known = std::count(asked.begin(), asked.end(), start) != 0 ||
                       std::count(mayAsk.begin(), mayAsk.end(), start) != 0;
    EXPECT_TRUE(known) << start;
  }
}

std::string lines(std::int64_t from, std::int64_t to) {
  std::string out;
  for (std::int64_t i = from; i <= to; ++i) out += "u" + std::to_string(i) + "\n";
  return out;
}

TEST(RunListUsersTest, PagesWhileTheNextStartIsWithinTheTotal) {
  struct Case {
    std::int64_t total;
    std::vector<std::int64_t> starts;
  };
  const std::vector<Case> cases = {
      {0, {1}},
      {1, {1}},
      {100, {1}},
      {101, {1, 101}},
      {200, {1, 101}},
      {250, {1, 101, 201}},
      // More pages than are fetched at once: each asked for once, printed in order.
      {1000, {1, 101, 201, 301, 401, 501, 601, 701, 801, 901}},
  };
  for (const auto& c : cases) {
    const Listing l = list({c.total, {}});
    EXPECT_EQ(l.starts, c.starts) << c.total;
    EXPECT_EQ(l.out, kHeader + lines(1, c.total)) << c.total;
    EXPECT_EQ(l.status, -1) << c.total;
  }
}

TEST(RunListUsersTest, AShortPageAdvancesByWhatItHeld) {
  // A server that caps its pages below the count asked for: the next page
  // starts after the last user received, so none is skipped.
  const Listing l = list({150,
                          {{1,
                            {200, R"({"resources":[)" + user("a") + "," + user("b", "ldap") +
                                      R"(],"totalResults":150})"}}}});
  EXPECT_EQ(l.starts, (std::vector<std::int64_t>{1, 3, 103}));
  EXPECT_EQ(l.out, kHeader + std::string("a\n") + lines(3, 150));
  EXPECT_EQ(l.status, -1);
}

TEST(RunListUsersTest, AnEmptyPageWithinTheTotalFails) {
  // Without this, a server that keeps answering nothing would be asked for
  // the same page for ever, or its users silently skipped.
  const Listing l = list({250, {{101, {200, R"({"resources":[],"totalResults":250})"}}}});
  expectAsked(l, {1, 101}, {201});
  EXPECT_EQ(l.out, kHeader + lines(1, 100) +
                       "Could not list machine users. Error UAA answered no users at start index "
                       "101 of 250\n");
  EXPECT_EQ(l.status, 1);
}

TEST(RunListUsersTest, TheLastPagesTotalDecides) {
  // The first page says 300, the second only 150: the listing ends there
  // (the third page may have been fetched ahead, but is not printed).
  const Listing l = list({150, {{1, {200, generatedPage(1, 100, 300)}}}});
  expectAsked(l, {1, 101}, {201});
  EXPECT_EQ(l.out, kHeader + lines(1, 150));
  EXPECT_EQ(l.status, -1);
}

TEST(RunListUsersTest, AShortPageAfterTheFirstLeavesThePagesFetchedAhead) {
  // The second page holds 50 users: the pages fetched ahead at 201 and 301
  // no longer fit, and the listing goes on from 151 one page at a time.
  const Listing l = list({350, {{101, {200, generatedPage(101, 50, 350)}}}});
  EXPECT_EQ(l.out, kHeader + lines(1, 350));
  EXPECT_EQ(l.status, -1);
  expectAsked(l, {1, 101, 151, 251}, {201, 301});
}

TEST(RunListUsersTest, AFailedPageEndsTheRunWithItsCause) {
  struct Case {
    std::string name;
    Answer answer;
    std::string line;
  };
  const std::string fail = "Could not list machine users. ";
  const std::string unmarshal = fail + "Error could not unmarshal response from UAA: ";
  const std::vector<Case> cases = {
      {"status 500", {500, "{}"}, fail + "Status code from UAA 500\n"},
      {"status 204", {204, ""}, fail + "Status code from UAA 204\n"},
      {"body cut short",
       {200, generatedPage(101, 100, 250), "connection reset"},
       fail + "Error Get \"https://alpha.uaa.example/Users?startIndex=101&count=100\": connection "
              "reset\n"},
      {"status 500, body cut short",
       {500, "", "connection reset"},
       fail + "Status code from UAA 500\n"},
      {"not JSON",
       {200, "<html>"},
       unmarshal + "json: syntax error at byte 1: unexpected character\n"},
      {"bad meta.created",
       {200,
        R"({"resources":[{"userName":"x","origin":"uaa","meta":{"created":"yesterday"}}],"totalResults":250})"},
       unmarshal +
           "json: cannot decode \"yesterday\" into field \"resources.meta.created\" of type "
           "date-time: not RFC 3339\n"},
      {"fractional total",
       {200, R"({"resources":[],"totalResults":250.5})"},
       unmarshal + "json: cannot decode number 250.5 into field \"totalResults\" of type int64\n"},
  };
  for (const auto& c : cases) {
    const Listing l = list({250, {{101, c.answer}}});
    expectAsked(l, {1, 101}, {201});
    EXPECT_EQ(l.out, kHeader + lines(1, 100) + c.line) << c.name;
    EXPECT_EQ(l.status, 1) << c.name;
  }
}

TEST(RunListUsersTest, OnlyOriginUaaInTheEmailsLetterCase) {
  const std::string users = user("plain@x.example") + "," + user("ldap@x.example", "ldap") + "," +
                            user("caps@x.example", "UAA") + "," +
                            user("Mixed@X.example", "uaa",
                                 R"([{"value":"other@x.example"},{"value":"mixed@x.EXAMPLE"}])");
  const Listing ok =
      list({3, {{1, {200, R"({"Resources":[)" + users + R"(],"TotalResults":3})"}}}});
  EXPECT_EQ(ok.out, std::string(kHeader) + "plain@x.example\nmixed@x.EXAMPLE\n");
  EXPECT_EQ(ok.starts, (std::vector<std::int64_t>{1}));

  // An e-mail that is not an object fails the whole page.
  const std::string bad = users + "," + user("none@x.example", "uaa", R"(["not-an-object"])");
  const Listing failed =
      list({3, {{1, {200, R"({"resources":[)" + bad + R"(],"totalResults":3})"}}}});
  EXPECT_EQ(failed.out, kHeader + std::string("Could not list machine users. Error could not "
                                              "unmarshal response from UAA: json: cannot decode "
                                              "string into field \"resources.emails\" of type "
                                              "object\n"));
  EXPECT_EQ(failed.status, 1);
}

TEST(RunListUsersTest, ServerTextShownAsEscapes) {
  const std::string users =
      user(R"(\u001b[2J\u001b]0;t\u0007@x.example)") + "," + user(R"(a@x.example\r\nb@x.example)") +
      "," + user(R"(\u202egnp.exe@x.example)") + "," +
      user(R"(m\u009b@x.example)", "uaa", R"([{"value":"M\u009b@X.example"}])") + "," +
      user(R"(t\tü \"q\" \\@x.example)");
  const Listing ok =
      list({5, {{1, {200, R"({"resources":[)" + users + R"(],"totalResults":5})"}}}});
  EXPECT_EQ(ok.out, std::string(kHeader) + R"(\x1b[2J\x1b]0;t\a@x.example)" + "\n" +
                        R"(a@x.example\r\nb@x.example)" + "\n" + R"(\u202egnp.exe@x.example)" +
                        "\n" + R"(M\u009b@X.example)" + "\n" + "t\tü \"q\" \\@x.example\n");
  EXPECT_EQ(ok.status, -1);

  // A cause made of the server's text too.
  const Listing failed = list({250, {{101, {200, "\x7f\xc2\x9b"}}}});
  EXPECT_EQ(failed.out.substr(failed.out.find("Could not")),
            "Could not list machine users. Error could not unmarshal response from UAA: json: "
            "syntax error at byte 1: unexpected character\n");
}

TEST(RunListUsersTest, ColourWrapsEveryLine) {
  CmdRig rig;
  rig.state.colorOn = true;
  rig.state.selectedZone = records::OrlanIdentityZone{};
  rig.state.selectedZone->LoginURL = kLoginURL;
  rig.operations.getToken = [](const records::OrlanIdentityZone&) { return "t"; };
  rig.transport->reply(200, generatedPage(1, 100, 1));
  EXPECT_EQ(rig.run([&] { runListUsers(rig.services, rig.state, rig.operations); }), -1);
  EXPECT_EQ(rig.console.outText(),
            "\x1b[36mMachine users in the zone:\n\x1b[0m\x1b[36mu1\n\x1b[0m");
}

TEST(RunListUsersTest, NoTokenEndsTheRunBeforeTheHeader) {
  CmdRig rig;
  rig.state.selectedZone = records::OrlanIdentityZone{};
  rig.operations.getToken = [&](const records::OrlanIdentityZone&) -> std::string {
    rig.console.out("Could not get client token\n");
    platform::process::endRun(1);
  };
  EXPECT_EQ(rig.run([&] { runListUsers(rig.services, rig.state, rig.operations); }), 1);
  EXPECT_EQ(rig.console.outText(), "Could not get client token\n");
  EXPECT_TRUE(rig.transport->requests.empty());
}

TEST(GetUsersTest, RequestAndErrors) {
  CmdRig rig;
  rig.state.selectedZone = records::OrlanIdentityZone{};
  rig.state.selectedZone->LoginURL = "https://gamma.uaa.example/uaa/";
  rig.transport->reply(404, "{}");
  rig.transport->reply(200, "[]");
  rig.transport->fail("connection refused");
  rig.transport->reply(200, R"({"totalResults":7,"itemsPerPage":0,"startIndex":201})");
  rig.transport->replyCut(500, "", "connection reset");
  rig.transport->replyCut(200, R"({"totalResults":7})", "connection reset");

  int status = 0;
  const auto notFound = getUsers(rig.uaa("tok"), 201, 100, &status);
  ASSERT_FALSE(notFound);
  EXPECT_EQ(status, 404);
  EXPECT_EQ(notFound.error().text(), "did not get a 200 response from UAA");
  const auto array = getUsers(rig.uaa("tok"), 1, 100);
  ASSERT_FALSE(array);
  EXPECT_EQ(array.error().text(),
            "could not unmarshal response from UAA: json: cannot decode array into value of type "
            "object");
  status = 0;
  const auto refused = getUsers(rig.uaa("tok"), 1, 100, &status);
  ASSERT_FALSE(refused);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(
      refused.error().text(),
      "Get \"https://gamma.uaa.example/uaa//Users?startIndex=1&count=100\": connection refused");
  const auto page = getUsers(rig.uaa("tok"), 201, 100);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->Page.TotalResults, 7);
  EXPECT_EQ(page->Page.StartIndex, 201);
  // The status is looked at before the body is read.
  const auto cutError = getUsers(rig.uaa("tok"), 1, 100);
  ASSERT_FALSE(cutError);
  EXPECT_EQ(cutError.error().text(), "did not get a 200 response from UAA");
  const auto cutPage = getUsers(rig.uaa("tok"), 1, 100);
  ASSERT_FALSE(cutPage);
  EXPECT_EQ(
      cutPage.error().text(),
      "Get \"https://gamma.uaa.example/uaa//Users?startIndex=1&count=100\": connection reset");

  const auto& r = rig.transport->requests[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.url, "https://gamma.uaa.example/uaa//Users?startIndex=201&count=100");
  ASSERT_EQ(r.headers.size(), 2u);
  EXPECT_EQ(r.headers[0].name, "Authorization");
  EXPECT_EQ(r.headers[0].value, "Bearer tok");
  EXPECT_EQ(r.headers[1].name, "Accept");
  EXPECT_EQ(r.headers[1].value, "application/json");
}

TEST(GetEmailTest, FirstEmailEqualUnderCaseFolding) {
  struct Case {
    std::string userName;
    std::vector<std::string> emails;
    std::string printed;
  };
  const std::vector<Case> cases = {
      {"bot@x.example", {}, "bot@x.example"},
      {"bot@x.example", {"other@x.example"}, "bot@x.example"},
      {"Bot@X.example", {"bot@x.example"}, "bot@x.example"},
      {"bot@x.example", {"other@x.example", "BOT@x.example", "bot@x.example"}, "BOT@x.example"},
      {"bot@x.example", {"bot@x.example "}, "bot@x.example"},
      // Simple folding: the Kelvin sign folds to k, "ß" does not become "ss".
      {"\u212A@x.example", {"k@x.example"}, "k@x.example"},
      {"stra\u00DFe@x.example", {"STRASSE@x.example"}, "stra\u00DFe@x.example"},
      {"\u00C9T\u00C9@x.example", {"\u00E9t\u00E9@x.example"}, "\u00E9t\u00E9@x.example"},
  };
  for (const auto& c : cases) {
    records::UaaUser u;
    u.UserName = c.userName;
    for (const auto& e : c.emails) u.Emails.push_back({e, false});
    EXPECT_EQ(getEmail(u), c.printed) << c.userName;
  }
}

}  // namespace
}  // namespace kestrel::cmd
