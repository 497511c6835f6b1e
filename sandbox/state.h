// What the three peers know: administrators, zones and the zones' users.
//
// Seed and state file share one JSON format (see seed/demo.json):
//   {"admins": [{"userName", "password", "mfaCode", "id", "domains": [...],
//                "scopes": [...], "zones": [zone ids]}],
//    "zones": [{"id", "zoneId", "subdomain", "name", "description", "loginURL",
//               "clientSecret", "organizations": [...], "active", "created",
//               "modified", "users": [user...], "generateUsers": count or
//               {"count", "prefix", "domain", "origin"}}]}
//   user: {"id", "externalId", "userName", "password", "givenName",
//          "familyName", "emails": ["a@b" or {"value", "primary"}],
//          "groups": [{"value", "display", "type"}], "origin", "active",
//          "verified", "version", "created", "lastModified",
//          "passwordLastModified"}   (times in milliseconds since 1970)
// An admin's "domains" grant the scopes "machine_users.@<domain with @ for
// dots>.admin"; "scopes" are added verbatim.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/json/value.hpp>

namespace kestrel::sandbox {

struct Email {
  std::string value;
  bool primary = false;
};

struct Group {
  std::string value;
  std::string display;
  std::string type = "DIRECT";
};

struct User {
  std::string id;
  std::string externalId;
  std::string userName;
  std::string password;
  std::string givenName;
  std::string familyName;
  std::string origin = "uaa";
  std::vector<Email> emails;
  std::vector<Group> groups;
  bool active = true;
  bool verified = true;
  std::int64_t version = 0;
  std::int64_t created = 0;  // milliseconds since 1970
  std::int64_t lastModified = 0;
  std::int64_t passwordLastModified = 0;
  std::string scim;  // the SCIM record, rewritten on every change (see refreshScim)
};

struct Zone {
  std::string id;      // the zone service's id
  std::string zoneId;  // the id inside the zone's UAA server
  std::string subdomain;
  std::string name;
  std::string description;
  std::string loginURL;
  std::string clientSecret;  // of the zone's "useradmin" client
  std::vector<std::string> organizations;
  std::int64_t created = 0;
  std::int64_t modified = 0;
  bool active = true;

  std::string host;         // of loginURL, lower case
  std::string basePath;     // path of loginURL without a trailing "/"
  std::vector<User> users;  // in creation order, which is the listing order
  std::unordered_map<std::string, std::size_t> indexById;
};

struct Admin {
  std::string id;
  std::string userName;
  std::string password;
  std::string mfaCode;  // empty: no MFA
  std::vector<std::string> domains;
  std::vector<std::string> scopes;
  std::vector<std::string> zones;  // zone ids
};

struct State {
  std::vector<Admin> admins;
  std::vector<std::unique_ptr<Zone>> zones;

  Zone* zoneByHost(std::string_view lowerHost) const;
  Zone* zoneById(std::string_view id) const;
  // Login names compare without letter case, as the login service does.
  const Admin* adminByName(std::string_view userName) const;
};

struct ParsedState {
  State state;
  std::string error;  // empty on success
};

ParsedState parseState(const boost::json::value& seed);
boost::json::value serializeState(const State& state);

// The scopes an admin's token carries.
std::vector<std::string> scopesOf(const Admin& admin);

// The zone record the zone service lists.
boost::json::object zoneRecord(const Zone& zone);

void refreshScim(User& user, const Zone& zone);
void reindex(Zone& zone);
// A user of the same origin whose user name equals `userName` without regard
// to letter case, or nullptr.
const User* findUserByName(const Zone& zone, std::string_view userName, std::string_view origin);

std::string randomUuid(std::mt19937_64& random);

}  // namespace kestrel::sandbox
