// The values of one run that more than one part of the tool reads: written
// once, at start-up or while the command line is parsed or by the hook that
// owns them, and only read afterwards.
#pragma once

#include <optional>
#include <string>

#include "platform/result.h"
#include "records/orlan_identity_zone.h"

namespace kestrel::cmd {

struct RunState {
  // Environment profile (KESTREL_ENV).
  std::string loginHost;
  std::string zoneServiceHost;

  // Flag values, one per subcommand and flag; empty means not given.
  std::string createZone;
  std::string createUsername;
  std::string createPassword;
  std::string deleteZone;
  std::string deleteUsername;
  std::string listZone;
  std::string resetZone;
  std::string resetUsername;
  std::string resetPassword;
  // The extensions for scripts, local to each command that has them; only
  // the command that runs has its flags parsed, so they share one field
  // each. --output: "", "text" or "json".
  std::string output;
  bool generatePassword = false;  // --generate-password of create and reset
  // --file of create, delete and reset: many users in one run ("-":
  // standard input); --skip-existing of create, --skip-missing of delete
  // and reset.
  std::string file;
  bool skipExisting = false;
  bool skipMissing = false;
  // The bytes of --file, read by the sign-in hook before it asks or sends
  // anything.
  std::string batchText;

  // The administrator's access token, set by the sign-in hook.
  std::string userToken;

  // The zone the subcommand works on: a copy of one directory entry, set by
  // the zone hook.
  std::optional<records::OrlanIdentityZone> selectedZone;

  // The login service refused the credentials without saying why.
  platform::Error ErrInvalidCredentials{"Invalid Credentials"};

  // Whether prompts and listings are coloured, decided at start-up.
  bool colorOn = false;
};

}  // namespace kestrel::cmd
