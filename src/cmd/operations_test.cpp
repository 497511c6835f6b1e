/*
 * Calls each slot of unavailableOperations and checks that it names itself on standard output and
 * ends the run with status 1. The end of the run arrives as a RunEnd exception, so the loop can go
 * on to the next slot.
 */
#include "cmd/operations.h"

#include <gtest/gtest.h>

#include "fake_console.h"
#include "platform/process/run_end.h"

namespace kestrel::cmd {
namespace {

TEST(UnavailableOperationsTest, EverySlotReportsAndEndsTheRun) {
  // Written by hand: a slot added to Operations is checked only once it has a row here.
  const struct {
    std::string name;
    std::function<void(Operations&)> call;
  } cases[] = {
      {"createUser", [](Operations& o) { o.createUser("t", "u", "p"); }},
      {"deleteUser", [](Operations& o) { o.deleteUser("t", "u", "id"); }},
      {"getNewPassword", [](Operations& o) { o.getNewPassword(); }},
      {"getToken", [](Operations& o) { o.getToken(models::OrlanIdentityZone{}); }},
      {"getUserID", [](Operations& o) { o.getUserID("t", "u"); }},
      {"getUserZones", [](Operations& o) { o.getUserZones(); }},
      {"getUsernameFromZoneAdmin", [](Operations& o) { o.getUsernameFromZoneAdmin(); }},
      {"MachinePasswordPrompt", [](Operations& o) { o.MachinePasswordPrompt(); }},
      {"MachineUsernamePrompt", [](Operations& o) { o.MachineUsernamePrompt(); }},
      {"readZoneName", [](Operations& o) { o.readZoneName(); }},
      {"setNewPassword", [](Operations& o) { o.setNewPassword("t", "u", "id", "p"); }},
      {"validateEmail", [](Operations& o) { o.validateEmail("a@b.c"); }},
  };
  for (const auto& c : cases) {
    // A fresh console for each row keeps earlier messages out of the exact comparison below.
    testing::FakeConsole console;
    Operations ops = unavailableOperations(console);
    try {
      c.call(ops);
      // Reached only when a slot comes back to its caller; the failure is noted and the remaining
      // slots still run.
      ADD_FAILURE() << c.name << " returned";
    } catch (const platform::process::RunEnd& end) {
      EXPECT_EQ(end.status, 1) << c.name;
    }
    EXPECT_EQ(console.outText(), c.name + " is not available in this build\n");
    EXPECT_EQ(console.errText(), "");
  }
}

}  // namespace
}  // namespace kestrel::cmd
