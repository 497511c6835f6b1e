/*
 * Builds the Operations object by giving each slot a closure that forwards to a routine with the
 * services, console or run state it needs. The closures refer to the services and the state rather
 * than copy them. The four user operations also make a client from the caller's token.
 */
#include "cmd/operation_routines.h"

#include "cmd/bearer_client.h"
#include "cmd/create_user.h"
#include "cmd/delete_user.h"
#include "cmd/domain_policy.h"
#include "cmd/prompts.h"
#include "cmd/reset_password.h"
#include "cmd/user_id.h"
#include "cmd/zone_admin_token.h"
#include "cmd/zone_directory.h"

namespace kestrel::cmd {

Operations operationRoutines(Services& services, const RunState& state) {
  // Capturing this local by reference binds a closure to the console itself, so it stays good
  // after the return. The services must already have their console here.
  platform::console::Console& console = *services.console;
  Operations ops;

  ops.getUserZones = [&services, &state] { return getUserZones(services, state); };
  ops.readZoneName = [&console, &state] { return readZoneName(console, state.colorOn); };
  ops.getToken = [&services, &state](const records::OrlanIdentityZone& zone) {
    return getToken(services, state, zone);
  };

  // One policy for the run, so that its token is verified once however many
  // addresses are checked.
  const DomainPolicy policy = domainPolicyOf(services, state);
  // Captured by value, because the local policy is gone once this function returns.
  ops.validateEmail = [policy](const std::string& address) {
    return validateEmail(policy, address);
  };
  ops.MachineUsernamePrompt = [&console, policy] { return MachineUsernamePrompt(console, policy); };
  // keepSecret gets the password before the caller does, so it comes ahead of any use of it.
  ops.MachinePasswordPrompt = [&services, &console] {
    std::string password = MachinePasswordPrompt(console);
    keepSecret(services, password);
    return password;
  };
  ops.getUsernameFromZoneAdmin = [&console, &state] {
    return getUsernameFromZoneAdmin(console, state.colorOn);
  };
  ops.getNewPassword = [&services, &console] {
    std::string password = getNewPassword(console);
    keepSecret(services, password);
    return password;
  };

  // The client is made inside the call, because the token is known only then and the state may
  // have changed since start-up.
  ops.createUser = [&services, &state](const std::string& token, const std::string& username,
                                       const std::string& password) {
    createUser(*services.console, zoneUaaClient(services, state, token), username, password);
  };
  ops.getUserID = [&services, &state](const std::string& token, const std::string& username) {
    return getUserID(*services.console, zoneUaaClient(services, state, token), username);
  };
  ops.deleteUser = [&services, &state](const std::string& token, const std::string& username,
                                       const std::string& id) {
    deleteUser(*services.console, zoneUaaClient(services, state, token), username, id);
  };
  ops.setNewPassword = [&services, &state](const std::string& token, const std::string& username,
                                           const std::string& id, const std::string& newPassword) {
    setNewPassword(*services.console, zoneUaaClient(services, state, token), username, id,
                   newPassword);
  };
  return ops;
}

}  // namespace kestrel::cmd
