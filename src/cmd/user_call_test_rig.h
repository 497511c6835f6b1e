// For tests of the create, delete and reset routines: a program made by
// startUp over an in-memory console and a scripted transport, with a zone
// selected, and a way to run a routine to its end.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "cmd/program.h"
#include "fake_console.h"
#include "fake_transport.h"
#include "platform/clock/clock.h"
#include "platform/process/run_end.h"

namespace kestrel::cmd::testing {

inline constexpr char kLoginURL[] = "https://alpha.uaa.example";

struct UserCallRig {
  platform::clock::ManualClock clock;
  kestrel::testing::FakeConsole console;
  std::unique_ptr<Program> program;
  kestrel::testing::FakeTransport* transport = nullptr;

  explicit UserCallRig(std::string input = "", std::map<std::string, std::string> env = {})
      : console(std::move(input)) {
    program = startUp(clock, platform::process::fixedEnvironment(std::move(env)), console);
    auto fake = std::make_unique<kestrel::testing::FakeTransport>();
    transport = fake.get();
    program->services.transportInstance = std::move(fake);
    models::OrlanIdentityZone zone;
    zone.Zone.Subdomain = "alpha";
    zone.LoginURL = kLoginURL;
    program->state.selectedZone = zone;
  }

  // The status the routine ended the run with, or -1 when it returned.
  int run(const std::function<void()>& routine) {
    try {
      routine();
    } catch (const platform::process::RunEnd& end) {
      return end.status;
    }
    return -1;
  }
};

}  // namespace kestrel::cmd::testing
