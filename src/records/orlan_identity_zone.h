// The zone records as the zone service sends them. The tool reads only
// Subdomain, ID and LoginURL; the rest is carried along.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/json/record.h"

namespace kestrel::records {

struct CreateOrlanIdentityZone {
  std::string Name;
  std::string Description;
  std::string Subdomain;
};

// The descriptive keys stand at the top level of the zone's object, beside
// the others: the first member is embedded, not nested.
struct OrlanIdentityZone {
  CreateOrlanIdentityZone Zone;
  std::string ID;
  std::string UAAZoneID;
  std::int64_t CreatedAt = 0;
  std::int64_t ModifiedAt = 0;
  bool Active = false;
  std::vector<std::string> Organizations;
  std::string LoginURL;
};

struct OrlanIdentityZones {
  std::vector<OrlanIdentityZone> Zones;
};

constexpr auto jsonFields(platform::json::Tag<CreateOrlanIdentityZone>) {
  namespace json = platform::json;
  return json::fields(json::field("name", &CreateOrlanIdentityZone::Name),
                      json::field("description", &CreateOrlanIdentityZone::Description),
                      json::field("subdomain", &CreateOrlanIdentityZone::Subdomain));
}

constexpr auto jsonFields(platform::json::Tag<OrlanIdentityZone>) {
  namespace json = platform::json;
  return json::fields(json::embed(&OrlanIdentityZone::Zone),
                      json::field("id", &OrlanIdentityZone::ID),
                      json::field("zoneId", &OrlanIdentityZone::UAAZoneID),
                      json::field("created", &OrlanIdentityZone::CreatedAt),
                      json::field("modified", &OrlanIdentityZone::ModifiedAt),
                      json::field("active", &OrlanIdentityZone::Active),
                      json::field("organizations", &OrlanIdentityZone::Organizations),
                      json::field("loginURL", &OrlanIdentityZone::LoginURL));
}

constexpr auto jsonFields(platform::json::Tag<OrlanIdentityZones>) {
  namespace json = platform::json;
  return json::fields(json::field("zones", &OrlanIdentityZones::Zones));
}

}  // namespace kestrel::records
