// For tests of the zone routines and the list command: a bare Program over an
// in-memory console and a scripted transport, with the zone service host and
// the administrator's token set, and a way to run a routine to its end.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "cmd/program.h"
#include "fake_console.h"
#include "fake_transport.h"
#include "platform/process/run_end.h"

namespace kestrel::cmd::testing {

inline constexpr char kZoneServiceHost[] = "zones.example";
inline constexpr char kUserToken[] = "admin-token";

struct ZoneRig {
  kestrel::testing::FakeConsole console;
  Program program;
  kestrel::testing::FakeTransport* transport = nullptr;

  ZoneRig() {
    program.services.console = &console;
    auto fake = std::make_unique<kestrel::testing::FakeTransport>();
    transport = fake.get();
    program.services.transportInstance = std::move(fake);
    program.state.zoneServiceHost = kZoneServiceHost;
    program.state.userToken = kUserToken;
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
