// Connections opened ahead whose peer gives them up before their request is
// due: a host that closes connections idle for a second (a request-header
// timeout) while the step before its turn takes a second and a half. The run
// ends as it does when nothing is slow, and each host sees the requests it
// sees then, none twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "machine_user_runs.h"

namespace kestrel::e2e {
namespace {

using namespace std::chrono_literals;
using Protocols = sandbox::HostSettings::Protocols;

// The requests each host saw, in order, as "METHOD path -> status"; the pages
// after a listing's first come several at once, so they are sorted.
std::map<std::string, std::vector<std::string>> requestsByHost(
    const std::vector<sandbox::LoggedRequest>& log) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& r : log) {
    out[r.host].push_back(r.method + " " + r.path + "?" + r.query + " -> " +
                          std::to_string(r.status));
  }
  for (auto& [host, lines] : out) {
    const auto isPage = [](const std::string& line) { return line.starts_with("GET /Users?"); };
    auto first = std::find_if(lines.begin(), lines.end(), isPage);
    if (first == lines.end()) continue;
    std::sort(std::next(first), std::find_if_not(first, lines.end(), isPage));
  }
  return out;
}

struct Command {
  const char* name;
  std::vector<std::string> words;
  std::string input;
};

const std::vector<Command>& everyCommand() {
  static const std::vector<Command> commands = {
      {"list", {"list", "--zone", "alpha"}, ""},
      {"create",
       {"create", "--zone", "alpha", "--username", "held-bot@acme.example"},
       "held-password-1\nheld-password-1\n"},
      {"reset",
       {"reset", "--zone", "alpha", "--username", "build-bot@acme.example"},
       "held-password-2\nheld-password-2\n"},
      {"delete", {"delete", "--zone", "alpha", "--username", "build-bot@acme.example"}, ""},
  };
  return commands;
}

struct Scenario {
  const char* name;
  std::string idleHost;  // closes connections that bring no request for 1 s
  Protocols protocols;
  sandbox::Fault slowStep;  // the step before the idle host's turn: 1.5 s
  std::vector<Command> commands;
};

std::vector<Scenario> scenarios() {
  const auto slow = [](std::string host, std::string path) {
    sandbox::Fault fault;
    fault.host = std::move(host);
    fault.method = "GET";
    fault.path = std::move(path);
    fault.delay = 1500ms;
    return fault;
  };
  const std::vector<Command> list = {everyCommand().front()};
  return {
      {"the zone directory's GET beside a slow key fetch", sandbox::Sandbox::zoneServiceHost(false),
       Protocols::kHttp1, slow(sandbox::Sandbox::loginHost(false), "/token_key"), list},
      {"the zone token's POST beside a slow secret", kAlphaUAA, Protocols::kHttp1,
       slow(sandbox::Sandbox::zoneServiceHost(false), "/v1/orlan/zones/*"), list},
      // An idle HTTP/2 connection ends with a GOAWAY naming no stream.
      {"the zone token's POST over HTTP/2 beside a slow secret", kAlphaUAA, Protocols::kHttp2Only,
       slow(sandbox::Sandbox::zoneServiceHost(false), "/v1/orlan/zones/*"), everyCommand()},
  };
}

class HeldConnection : public MachineUserTest {
 protected:
  struct Observed {
    RunResult run;
    std::map<std::string, std::vector<std::string>> requests;
  };

  Observed observe(const Command& command, const Scenario* scenario) {
    EXPECT_EQ(sandbox().reset(), "");
    signedInAs(kAda);
    if (scenario != nullptr) {
      sandbox().setHostSettings(scenario->idleHost, {scenario->protocols, 1000ms});
      sandbox().addFault(scenario->slowStep);
    }
    sandbox().clearRequests();
    sandbox().clearCounters();
    Observed observed{kestrel(command.words, command.input), {}};
    observed.requests = requestsByHost(sandbox().requests());
    return observed;
  }
};

TEST_F(HeldConnection, AConnectionItsHostClosedIsReplacedNotUsed) {
  for (const Scenario& scenario : scenarios()) {
    for (const Command& command : scenario.commands) {
      const std::string name = std::string(scenario.name) + ", " + command.name;
      const Observed direct = observe(command, nullptr);
      ASSERT_EQ(direct.run.status, 0) << name << ": " << direct.run.out;
      const Observed held = observe(command, &scenario);
      EXPECT_EQ(held.run.out, direct.run.out) << name;
      EXPECT_EQ(held.run.err, direct.run.err) << name;
      EXPECT_EQ(held.run.status, 0) << name;
      EXPECT_EQ(held.requests, direct.requests) << name;
      // The scenario took place: the connection opened ahead was closed
      // for its idle time before its request was due.
      const sandbox::HostCounters counted = sandbox().counters()[scenario.idleHost];
      EXPECT_GE(counted.idleClosed, 1u) << name;
      EXPECT_GE(counted.connections, 2u) << name;
      if (scenario.protocols == Protocols::kHttp2Only) {
        ASSERT_GE(counted.http2Streams.size(), 2u) << name;
        EXPECT_EQ(counted.http2Streams.front(), 0u) << name << ": the one opened ahead";
      }
    }
  }
}

}  // namespace
}  // namespace kestrel::e2e
