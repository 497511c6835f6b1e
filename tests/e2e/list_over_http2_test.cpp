// The listing against a zone server that speaks HTTP/2: the zone token and
// every page, those fetched several at once included, go out as streams of
// one connection; against HTTP/1.1 the same listing comes out as before.
#include <gtest/gtest.h>

#include <cstdio>

#include "sandbox_fixture.h"

namespace kestrel::e2e {
namespace {

using Protocols = sandbox::HostSettings::Protocols;

// At the 100 users a page that the listing asks for, 450 make four full pages and one of 50. The
// page count expected below is tied to this number.
constexpr int kUsers = 450;  // five pages, four of them fetched at once
const std::string kHost = "paged.uaa.tarvex.example";

// One admin with one zone: the admin's "zones" entry must equal the zone's "id", while --zone
// takes the subdomain. The loginURL is built from kHost, so the requests counted below are those
// to this zone's server.
json::value seed() {
  return {
      {"admins",
       {{{"userName", kAda.userName},
         {"password", kAda.password},
         {"domains", {"acme.example"}},
         {"zones", {"zone-paged"}}}}},
      {"zones",
       {{{"id", "zone-paged"},
         {"zoneId", "paged"},
         {"subdomain", "paged"},
         {"loginURL", "https://" + kHost},
         {"clientSecret", "paged-secret"},
         {"generateUsers", {{"count", kUsers}, {"prefix", "list"}, {"domain", "acme.example"}}}}}}};
}

std::string expectedListing() {
  std::string out = "Machine users in the zone:\n";
  for (int i = 1; i <= kUsers; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "list-%06d@acme.example\n", i);
    out += line;
  }
  return out;
}

class ListOverHttp2 : public SandboxTest {};

TEST_F(ListOverHttp2, OneConnectionCarriesTheTokenAndEveryPage) {
  if (underWine()) {
    GTEST_SKIP() << "wine's WinHTTP opens a new tunnel through the proxy for every request";
  }
  struct Case {
    const char* name;
    Protocols protocols;
  } cases[] = {
      {"h2 alone", Protocols::kHttp2Only},
      {"h2 or else http/1.1", Protocols::kHttp2OrHttp1},
      {"http/1.1", Protocols::kHttp1},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(sandbox().reset(seed()), "") << c.name;
    signedInAs(kAda);
    // The protocol is set after the reset and for kHost alone. Clearing requests and counters next
    // leaves only what this case's run adds.
    sandbox().setHostSettings(kHost, {c.protocols, {}});
    sandbox().clearRequests();
    sandbox().clearCounters();
    const RunResult r = kestrel({"list", "--zone", "paged"});
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.name;
    // The sign-in and zone lines printed before the header are not compared.
    const auto at = r.out.find("Machine users in the zone:\n");
    ASSERT_NE(at, std::string::npos) << c.name << ": " << r.out;
    EXPECT_EQ(r.out.substr(at), expectedListing()) << c.name;

    const std::size_t pages = requestsTo(kHost, "/Users").size();
    EXPECT_EQ(pages, 5u) << c.name;
    // No path is given, so the token request counts along with the five pages.
    const std::size_t requests = requestsTo(kHost).size();
    const sandbox::HostCounters host = sandbox().counters()[kHost];
    if (c.protocols == Protocols::kHttp1) {
      // HTTP/1.1 carries one request at a time on a connection, so pages fetched together may open
      // several; only a lower bound holds.
      EXPECT_TRUE(host.http2Streams.empty()) << c.name;
      EXPECT_GE(host.connections, 1u) << c.name;
    } else {
      EXPECT_EQ(host.connections, 1u) << c.name;
      // A single entry equal to the request total means one connection had a stream for each
      // request.
      EXPECT_EQ(host.http2Streams, std::vector<std::uint64_t>{requests}) << c.name;
    }
  }
}

}  // namespace
}  // namespace kestrel::e2e
