/*
 * Reads the login URL and fetches the administrator token for the program's selected zone,
 * tolerating that none is selected.
 */
#include "cmd/user_call.h"

#include "cmd/program.h"

namespace kestrel::cmd {

std::string selectedLoginURL(const Program& program) {
  return program.state.selectedZone ? program.state.selectedZone->LoginURL : "";
}

std::string selectedZoneToken(Program& program) {
  return program.operations.getToken(
      program.state.selectedZone.value_or(models::OrlanIdentityZone{}));
}

}  // namespace kestrel::cmd
