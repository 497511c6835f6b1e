// The replaceable operations: the hooks and actions reach these routines only
// through one Operations object, so that a test can replace any of them.
// Start-up puts the real routines into every slot (program.cpp).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "records/orlan_identity_zone.h"

namespace kestrel::cmd {

struct Operations {
  // Zone administrator token, user name, password; ends the run.
  std::function<void(const std::string& token, const std::string& username,
                     const std::string& password)>
      createUser;
  // Zone administrator token, user name, user id; ends the run.
  std::function<void(const std::string& token, const std::string& username, const std::string& id)>
      deleteUser;
  // Asks for a new password twice; ends the run when the answers differ.
  std::function<std::string()> getNewPassword;
  // The zone administrator token for a zone; never empty, or the run ends.
  std::function<std::string(const records::OrlanIdentityZone& zone)> getToken;
  // Zone administrator token, user name; gives the user's id or ends the run.
  std::function<std::string(const std::string& token, const std::string& username)> getUserID;
  // The administrator's zones, fetched, sorted by subdomain and printed.
  std::function<std::vector<records::OrlanIdentityZone>()> getUserZones;
  std::function<std::string()> getUsernameFromZoneAdmin;
  std::function<std::string()> MachinePasswordPrompt;
  std::function<std::string()> MachineUsernamePrompt;
  std::function<std::string()> readZoneName;
  // Zone administrator token, user name, user id, new password; ends the run.
  std::function<void(const std::string& token, const std::string& username, const std::string& id,
                     const std::string& newPassword)>
      setNewPassword;
  // True when the address may name a new machine user.
  std::function<bool(const std::string& address)> validateEmail;
};

}  // namespace kestrel::cmd
