// For in-process tests of the tool's routines: the services, run state and
// operation slots of a run as start-up makes them, over an in-memory console
// and a scripted transport, with the zone service host, the administrator's
// token and a selected zone set, and a way to run a routine to its end.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "cmd/bearer_client.h"
#include "cmd/environment_profile.h"
#include "cmd/operation_routines.h"
#include "fake_console.h"
#include "fake_transport.h"
#include "platform/clock/clock.h"
#include "run_status.h"

namespace kestrel::cmd::testing {

inline constexpr char kZoneServiceHost[] = "zones.example";
inline constexpr char kUserToken[] = "admin-token";
inline constexpr char kLoginURL[] = "https://alpha.uaa.example";

struct CmdRig {
  platform::clock::ManualClock clock;
  kestrel::testing::FakeConsole console;
  Services services;
  RunState state;
  Operations operations;
  kestrel::testing::FakeTransport* transport = nullptr;

  // `input` is what standard input holds; the zone selected is "alpha" at
  // kLoginURL.
  explicit CmdRig(std::string input = "", std::map<std::string, std::string> env = {})
      : console(std::move(input)) {
    const auto environment = platform::process::fixedEnvironment(std::move(env));
    setUpServices(services, clock, environment, console);
    state.loginHost = environmentProfile(environment).loginHost;
    operations = operationRoutines(services, state);
    auto fake = std::make_unique<kestrel::testing::FakeTransport>();
    transport = fake.get();
    services.transportInstance = std::move(fake);
    state.zoneServiceHost = kZoneServiceHost;
    state.userToken = kUserToken;
    records::OrlanIdentityZone zone;
    zone.Zone.Subdomain = "alpha";
    zone.LoginURL = kLoginURL;
    state.selectedZone = zone;
  }

  // The selected zone's UAA server, called with `token`.
  BearerClient uaa(const std::string& token) { return zoneUaaClient(services, state, token); }

  // Where the routines that change a user state the change: the rig's
  // results, in its selected zone.
  ChangeResult change() { return {*services.results, state.selectedZone->Zone.Subdomain}; }

  // The status the routine ended the run with, or -1 when it returned.
  int run(const std::function<void()>& routine) { return kestrel::testing::runStatus(routine); }
};

}  // namespace kestrel::cmd::testing
