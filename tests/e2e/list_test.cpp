// The list command through the real binary against the sandbox: paging,
// the machine-user filter, the printed address, and failed pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "sandbox_fixture.h"

namespace kestrel::e2e {
namespace {

// A zone of `count` generated machine users named list-000001@acme.example
// and on, reached at https://<subdomain>.uaa.tarvex.example.
json::object generatedZone(const std::string& subdomain, int count) {
  return {{"id", "zone-" + subdomain},
          {"zoneId", subdomain},
          {"subdomain", subdomain},
          {"loginURL", "https://" + subdomain + ".uaa.tarvex.example"},
          {"clientSecret", subdomain + "-secret"},
          {"generateUsers", {{"count", count}, {"prefix", "list"}, {"domain", "acme.example"}}}};
}

json::value seedWith(const std::vector<json::object>& zones) {
  json::array ids;
  json::array zoneList;
  for (const auto& z : zones) {
    ids.push_back(z.at("id"));
    zoneList.push_back(z);
  }
  return {{"admins",
           {{{"userName", kAda.userName},
             {"password", kAda.password},
             {"domains", {"acme.example"}},
             {"zones", ids}}}},
          {"zones", zoneList}};
}

std::string generatedLines(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "list-%06d@acme.example\n", i);
    out += line;
  }
  return out;
}

constexpr char kHeader[] = "Machine users in the zone:\n";

class List : public SandboxTest {
 protected:
  // Seeds the sandbox with these zones, signs ada in, lists `subdomain`.
  RunResult listZone(const std::vector<json::object>& zones, const std::string& subdomain) {
    const std::string error = sandbox().reset(seedWith(zones));
    EXPECT_EQ(error, "");
    signedInAs(kAda);
    return kestrel({"list", "--zone", subdomain});
  }
  // The listing after the sign-in line, the zone printout and the flag line.
  static std::string listing(const RunResult& r) {
    const std::string flagLine = "Zone selected with flag: ";
    const auto at = r.out.find(flagLine);
    if (at == std::string::npos) return "<no flag line in: " + r.out + ">";
    return r.out.substr(r.out.find('\n', at) + 1);
  }
  // The start indices of the page requests to a zone, in order.
  std::vector<std::string> pageQueries(const std::string& subdomain) const {
    std::vector<std::string> queries;
    for (const auto& r : requestsTo(subdomain + ".uaa.tarvex.example", "/Users")) {
      queries.push_back(r.query);
    }
    return queries;
  }
  void pageFault(const std::string& subdomain, int after, int status,
                 std::optional<std::string> body) {
    sandbox::Fault f;
    f.host = subdomain + ".uaa.tarvex.example";
    f.path = "/Users";
    f.after = after;
    f.status = status;
    f.body = std::move(body);
    sandbox().addFault(f);
  }
};

TEST_F(List, PagesByTotals) {
  struct Case {
    int total;
    std::vector<std::string> queries;
  } cases[] = {
      {0, {"startIndex=1&count=100"}},
      {100, {"startIndex=1&count=100"}},
      {101, {"startIndex=1&count=100", "startIndex=101&count=100"}},
      {250, {"startIndex=1&count=100", "startIndex=101&count=100", "startIndex=201&count=100"}},
  };
  std::vector<json::object> zones;
  for (const auto& c : cases)
    zones.push_back(generatedZone("z" + std::to_string(c.total), c.total));
  for (const auto& c : cases) {
    const std::string subdomain = "z" + std::to_string(c.total);
    const RunResult r = listZone(zones, subdomain);
    EXPECT_EQ(listing(r), kHeader + generatedLines(1, c.total)) << c.total;
    EXPECT_EQ(r.status, 0) << c.total;
    // Pages after the first are fetched several at a time: the same
    // requests, in no fixed order.
    std::vector<std::string> queries = pageQueries(subdomain);
    std::sort(queries.begin(), queries.end());
    EXPECT_EQ(queries, c.queries) << c.total;
    // Every page carries the zone token and asks for JSON.
    for (const auto& page : requestsTo(subdomain + ".uaa.tarvex.example", "/Users")) {
      std::map<std::string, std::string> headers(page.headers.begin(), page.headers.end());
      EXPECT_EQ(headers["Accept"], "application/json");
      EXPECT_EQ(headers["Authorization"].rfind("Bearer ey", 0), 0u);
    }
  }
}

TEST_F(List, ConnectionsKeptAndBounded) {
  if (underWine()) {
    GTEST_SKIP() << "wine's WinHTTP opens a new tunnel through the proxy for every request "
                    "(one TLS handshake each); Windows keeps them for reuse";
  }
  const RunResult r = listZone({generatedZone("many", 1000)}, "many");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(pageQueries("many").size(), 10u);
  const auto counters = sandbox().counters();
  // One connection to the zone service; to the zone's server, the first
  // page's and at most four for the pages fetched at once, each with one
  // handshake and kept for page after page.
  const std::string zoneService = sandbox::Sandbox::zoneServiceHost(false);
  ASSERT_EQ(counters.count(zoneService), 1u);
  EXPECT_EQ(counters.at(zoneService).handshakes, 1u);
  EXPECT_EQ(counters.at(zoneService).connections, 1u);
  const std::string uaa = "many.uaa.tarvex.example";
  ASSERT_EQ(counters.count(uaa), 1u);
  EXPECT_GE(counters.at(uaa).connections, 1u);
  EXPECT_LE(counters.at(uaa).connections, 4u);
  EXPECT_EQ(counters.at(uaa).handshakes, counters.at(uaa).connections);
}

TEST_F(List, AShortPageWithALargerTotal) {
  const std::string error = sandbox().reset(seedWith({generatedZone("short", 150)}));
  ASSERT_EQ(error, "");
  pageFault("short", 0, 200,
            R"({"resources":[{"userName":"only@acme.example","origin":"uaa"}],)"
            R"("startIndex":1,"itemsPerPage":1,"totalResults":150})");
  signedInAs(kAda);
  const RunResult r = kestrel({"list", "--zone", "short"});
  // The next page starts after the one user received: none is skipped.
  EXPECT_EQ(listing(r), kHeader + std::string("only@acme.example\n") + generatedLines(2, 150));
  EXPECT_EQ(pageQueries("short"),
            (std::vector<std::string>{"startIndex=1&count=100", "startIndex=2&count=100",
                                      "startIndex=102&count=100"}));
  EXPECT_EQ(r.status, 0);
}

TEST_F(List, AServerCappingItsPagesListsEveryUserOnce) {
  ASSERT_EQ(sandbox().reset(seedWith({generatedZone("capped", 100)})), "");
  sandbox().setPageLimit(30);
  signedInAs(kAda);
  const RunResult r = kestrel({"list", "--zone", "capped"});
  EXPECT_EQ(listing(r), kHeader + generatedLines(1, 100));
  EXPECT_EQ(pageQueries("capped"),
            (std::vector<std::string>{"startIndex=1&count=100", "startIndex=31&count=100",
                                      "startIndex=61&count=100", "startIndex=91&count=100"}));
  EXPECT_EQ(r.status, 0);
}

TEST_F(List, AnEmptyPageWithinTheTotalFails) {
  ASSERT_EQ(sandbox().reset(seedWith({generatedZone("hollow", 150)})), "");
  pageFault("hollow", 1, 200, R"({"resources":[],"startIndex":101,"totalResults":150})");
  signedInAs(kAda);
  const RunResult r = kestrel({"list", "--zone", "hollow"});
  EXPECT_EQ(listing(r), kHeader + generatedLines(1, 100) +
                            "Could not list machine users. Error UAA answered no users at start "
                            "index 101 of 150\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(pageQueries("hollow").size(), 2u);
}

TEST_F(List, AUserDeletedBetweenPagesEndsTheListingAsChanged) {
  // Another administrator deletes the 42nd user just as the second page is
  // asked for: every later user moves up one index, and the one at 101
  // would be on no page. It exists before and after the run.
  ASSERT_EQ(sandbox().reset(seedWith({generatedZone("changing", 250)})), "");
  sandbox::Fault f;
  f.host = "changing.uaa.tarvex.example";
  f.method = "GET";
  f.path = "/Users";
  f.query = "startIndex=101&count=100";
  f.removesUser = "list-000042@acme.example";
  sandbox().addFault(f);
  signedInAs(kAda);
  const RunResult r = kestrel({"list", "--zone", "changing"});
  EXPECT_EQ(listing(r), kHeader + generatedLines(1, 100) +
                            "Could not list machine users. Error the zone changed during the "
                            "listing (totalResults 250 at start index 1, 249 at start index 101); "
                            "list it again\n");
  EXPECT_EQ(r.status, 1);

  // Listed again, the zone holds still: every user of it, the 101st too.
  const RunResult again = kestrel({"list", "--zone", "changing"});
  EXPECT_EQ(listing(again), kHeader + generatedLines(1, 41) + generatedLines(43, 250));
  EXPECT_EQ(again.status, 0);
}

TEST_F(List, AFailingPageEndsTheRunWithItsCause) {
  const std::string fail = "Could not list machine users. ";
  const std::string unmarshal = fail + "Error could not unmarshal response from UAA: ";
  struct Case {
    std::string name;
    int status;
    std::optional<std::string> body;
    std::string line;
  } cases[] = {
      {"500", 500, R"({"error":"server_error"})", fail + "Status code from UAA 500\n"},
      {"bad meta.created", 200,
       R"({"resources":[{"userName":"x@acme.example","origin":"uaa","meta":{"created":"3 Feb 2023"}}],"totalResults":250})",
       unmarshal +
           "json: cannot decode \"3 Feb 2023\" into field \"resources.meta.created\" of type "
           "date-time: not RFC 3339\n"},
      {"not JSON", 200, "<html>",
       unmarshal + "json: syntax error at byte 1: unexpected character\n"},
  };
  for (const auto& c : cases) {
    // Two pages, so that the second request is the second page, whatever
    // the order of the pages fetched at once.
    ASSERT_EQ(sandbox().reset(seedWith({generatedZone("fails", 150)})), "");
    pageFault("fails", 1, c.status, c.body);
    signedInAs(kAda);
    const RunResult r = kestrel({"list", "--zone", "fails"});
    // The lines of the first page stand; the failure line follows them.
    EXPECT_EQ(listing(r), kHeader + generatedLines(1, 100) + c.line) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(pageQueries("fails").size(), 2u) << c.name;
  }
}

TEST_F(List, AFailingFirstPageFollowsTheHeader) {
  ASSERT_EQ(sandbox().reset(seedWith({generatedZone("first", 5)})), "");
  pageFault(
      "first", 0, 200,
      R"({"resources":[{"userName":"x@acme.example","origin":"uaa","meta":{"created":"2023-02-03"}}],"totalResults":1})");
  signedInAs(kAda);
  const RunResult r = kestrel({"list", "--zone", "first"});
  EXPECT_EQ(listing(r), kHeader + std::string("Could not list machine users. Error could not "
                                              "unmarshal response from UAA: json: cannot decode "
                                              "\"2023-02-03\" into field "
                                              "\"resources.meta.created\" of type date-time: "
                                              "not RFC 3339\n"));
  EXPECT_EQ(r.status, 1);
}

TEST_F(List, OriginsAndTheAddressPrinted) {
  json::object zone = generatedZone("mixed", 0);
  zone["users"] = json::array{
      {{"userName", "plain@acme.example"}, {"emails", {"plain@acme.example"}}},
      {{"userName", "Upper@Acme.example"},
       {"emails", {"other@acme.example", "upper@ACME.example", "UPPER@acme.example"}}},
      {{"userName", "nomail@acme.example"}, {"emails", json::array()}},
      {{"userName", "unrelated@acme.example"}, {"emails", {"someone@acme.example"}}},
      {{"userName", "ldap@acme.example"}, {"origin", "ldap"}},
      {{"userName", "caps@acme.example"}, {"origin", "UAA"}},
      {{"userName", "k\u212Aelvin@acme.example"}, {"emails", {"kkelvin@acme.example"}}},
  };
  const RunResult r = listZone({zone}, "mixed");
  EXPECT_EQ(listing(r), std::string(kHeader) +
                            "plain@acme.example\n"
                            "upper@ACME.example\n"
                            "nomail@acme.example\n"
                            "unrelated@acme.example\n"
                            "kkelvin@acme.example\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(List, KeySpellingsOfThePage) {
  ASSERT_EQ(sandbox().reset(seedWith({generatedZone("keys", 150)})), "");
  pageFault("keys", 0, 200,
            R"({"Resources":[{"UserName":"a@acme.example","Origin":"uaa"}],"TotalResults":150})");
  signedInAs(kAda);
  const RunResult r = kestrel({"list", "--zone", "keys"});
  EXPECT_EQ(listing(r), kHeader + std::string("a@acme.example\n") + generatedLines(2, 150));
  EXPECT_EQ(pageQueries("keys").size(), 3u);
}

TEST_F(List, UnknownHugeNumbersAndLongFractionsDoNotFailThePage) {
  // Members the tool does not know are skipped whatever number they hold,
  // and a date-time may carry any number of fraction digits.
  ASSERT_EQ(sandbox().reset(seedWith({generatedZone("lenient", 2)})), "");
  pageFault("lenient", 0, 200,
            R"({"resources":[{"userName":"a@acme.example","origin":"uaa","x":1e999,)"
            R"("meta":{"created":"2024-01-02T03:04:05.123456789012Z","extra":[-1e999]},)"
            R"("passwordLastModified":"2024-01-02T03:04:05.000000000000000001+01:00"},)"
            R"({"userName":"b@acme.example","origin":"uaa"}],"totalResults":2,"big":1e400})");
  signedInAs(kAda);
  const RunResult r = kestrel({"list", "--zone", "lenient"});
  EXPECT_EQ(listing(r), kHeader + std::string("a@acme.example\nb@acme.example\n"));
  EXPECT_EQ(r.status, 0);
}

TEST_F(List, ColouredOnATerminal) {
  ASSERT_EQ(sandbox().reset(seedWith({generatedZone("tty", 1)})), "");
  signedInAs(kAda);
  RunOptions o = kestrelOptions({"list", "--zone", "tty"});
  o.inputTerminal = true;
  o.outputTerminal = true;
  o.env["TERM"] = "xterm";
  const RunResult r = runProgram(o);
  EXPECT_NE(screenText(r.out).find("\x1b[36mMachine users in the "
                                   "zone:\r\n\x1b[0m\x1b[36mlist-000001@acme.example\r\n\x1b[0m"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace kestrel::e2e
