// Every command over a slow link: with the sandbox delaying each chunk of
// bytes both ways, a run prints, asks and ends as without the delay, and
// each host sees the same requests in the same order, although the
// connections to the next hosts are opened ahead of their turns. A host
// that refuses connections changes nothing before its turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "machine_user_runs.h"

namespace kestrel::e2e {
namespace {

using namespace std::chrono_literals;

// The requests each host saw, in order, as "METHOD path?query -> status".
using Sequences = std::map<std::string, std::vector<std::string>>;

// The pages after a listing's first are fetched several at once, so among
// themselves they arrive in any order, with or without a delay: each run of
// them is sorted.
Sequences sequencesOf(const std::vector<sandbox::LoggedRequest>& log) {
  Sequences out;
  for (const auto& r : log) {
    out[r.host].push_back(r.method + " " + r.path + "?" + r.query + " -> " +
                          std::to_string(r.status));
  }
  const auto isPage = [](const std::string& line) { return line.starts_with("GET /Users?"); };
  for (auto& [host, lines] : out) {
    auto first = std::find_if(lines.begin(), lines.end(), isPage);
    if (first == lines.end()) continue;
    auto end = std::find_if_not(first, lines.end(), isPage);
    std::sort(std::next(first), end);
  }
  return out;
}

struct Observed {
  RunResult run;
  Sequences requests;
};

struct CommandRow {
  const char* name;
  bool cachedToken;
  std::vector<std::string> words;
  std::string input;
};

const std::vector<CommandRow>& commandRows() {
  static const std::vector<CommandRow> rows = {
      {"list of one page", true, {"list", "--zone", "alpha"}, ""},
      {"list of three pages", true, {"list", "--zone", "beta"}, ""},
      {"create",
       true,
       {"create", "--zone", "alpha", "--username", "slow-bot@acme.example"},
       "slow-password-1\nslow-password-1\n"},
      {"reset",
       true,
       {"reset", "--zone", "alpha", "--username", "build-bot@acme.example"},
       "slow-password-2\nslow-password-2\n"},
      {"delete", true, {"delete", "--zone", "alpha", "--username", "build-bot@acme.example"}, ""},
      {"a zone that is not there", true, {"list", "--zone", "omega"}, ""},
      {"sign-in at the login service", false, {}, "ada@acme.example\nada-password\n\n"},
      {"a command without a cached token", false, {"list", "--zone", "alpha"}, ""},
  };
  return rows;
}

class NetworkDelay : public MachineUserTest {
 protected:
  void TearDown() override {
    sandbox().setLinkDelay(0ms);
    MachineUserTest::TearDown();
  }

  // The run from the seed, with the cache file as the row wants it.
  Observed observe(const CommandRow& row, std::chrono::milliseconds delay) {
    EXPECT_EQ(sandbox().reset(), "");
    std::remove(credentialsPath().c_str());
    if (row.cachedToken) signedInAs(kAda);
    sandbox().clearRequests();
    sandbox().clearCounters();
    sandbox().setLinkDelay(delay);
    Observed observed{kestrel(row.words, row.input), sequencesOf(sandbox().requests())};
    sandbox().setLinkDelay(0ms);
    return observed;
  }
};

TEST_F(NetworkDelay, EveryCommandRunsAsWithoutTheDelay) {
  for (const CommandRow& row : commandRows()) {
    const Observed direct = observe(row, 0ms);
    const Observed slow = observe(row, 3ms);
    EXPECT_EQ(slow.run.out, direct.run.out) << row.name;
    EXPECT_EQ(slow.run.err, direct.run.err) << row.name;
    EXPECT_EQ(slow.run.status, direct.run.status) << row.name;
    EXPECT_EQ(slow.requests, direct.requests) << row.name;
    EXPECT_FALSE(direct.requests.empty()) << row.name;
    if (underWine()) continue;  // WinHTTP keeps sessions and connections its own way
    for (const auto& [host, counted] : sandbox().counters()) {
      EXPECT_LE(counted.fullHandshakes, 1u) << row.name << ": " << host;
      EXPECT_EQ(counted.resumedHandshakes + counted.fullHandshakes, counted.handshakes)
          << row.name << ": " << host;
    }
  }
}

// A host whose first connection (or every one) is refused: the listing
// prints what it prints up to that host's turn, the hosts before it are asked
// the same, and the request due there fails with the line it fails with when
// its connection is made at its turn.
TEST_F(NetworkDelay, AHostThatRefusesConnectionsChangesNothingBeforeItsTurn) {
  const CommandRow list{"list", true, {"list", "--zone", "alpha"}, ""};
  const Observed baseline = observe(list, 3ms);
  ASSERT_EQ(baseline.run.status, 0) << baseline.run.out;
  const struct {
    std::string host;
    std::vector<std::string> hostsBefore;
    std::string printedBefore;
    std::string failure;  // the lines of the request that meets the refusal
  } rows[] = {
      {sandbox::Sandbox::zoneServiceHost(false),
       {sandbox::Sandbox::loginHost(false)},
       fileLine(),
       "Could not get zones for user. Could not make request to get zones. Error: Get "
       "\"https://zones.tarvex.example/v1/orlan/zones\": CONNECT tunnel failed, response 502"},
      {kAlphaUAA,
       {sandbox::Sandbox::loginHost(false), sandbox::Sandbox::zoneServiceHost(false)},
       adaPreamble(),
       "Could not make request to get client credentials. Error Post "
       "\"https://alpha.uaa.tarvex.example/oauth/token\": CONNECT tunnel failed, response "
       "502\nCould not get client token\n"},
  };
  for (const auto& row : rows) {
    for (const int refusals : {1, 0}) {  // 0: every one
      EXPECT_EQ(baseline.run.out.rfind(row.printedBefore, 0), 0u) << row.host;
      sandbox::Fault refusal;
      refusal.host = row.host;
      refusal.refuseConnect = true;
      refusal.times = refusals;
      EXPECT_EQ(sandbox().reset(), "");
      signedInAs(kAda);
      sandbox().addFault(refusal);
      sandbox().clearRequests();
      sandbox().setLinkDelay(3ms);
      const RunResult run = kestrel(list.words);
      sandbox().setLinkDelay(0ms);
      const Sequences seen = sequencesOf(sandbox().requests());

      EXPECT_EQ(run.status, 1) << row.host << " " << refusals;
      ASSERT_EQ(run.out.rfind(row.printedBefore, 0), 0u) << row.host << ": " << run.out;
      EXPECT_EQ(run.out.substr(row.printedBefore.size()), row.failure)
          << row.host << " " << refusals;
      EXPECT_EQ(seen.count(row.host), 0u) << row.host << " " << refusals;
      for (const std::string& before : row.hostsBefore) {
        ASSERT_TRUE(seen.count(before)) << row.host << " " << refusals << ": " << before;
        // Every request of the hosts before comes before the refusing host's
        // turn in a listing, so each is asked all it was asked without it.
        EXPECT_EQ(seen.at(before), baseline.requests.at(before))
            << row.host << " " << refusals << ": " << before;
      }
    }
  }
}

}  // namespace
}  // namespace kestrel::e2e
