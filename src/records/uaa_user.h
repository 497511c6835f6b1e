// A SCIM user as a zone's UAA server returns it. The text listing reads only
// UserName, the Value of each e-mail and Origin, the JSON listing also ID,
// Active, Verified and the three date-times, passed on as written; the other
// members are decoded all the same, so that a malformed one fails the whole
// page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/json/date_time.h"
#include "platform/json/record.h"
#include "platform/json/value.h"

namespace kestrel::records {

struct UserMeta {
  std::int64_t Version = 0;
  platform::json::DateTimeText Created;
  platform::json::DateTimeText LastModified;
};

struct UserFullName {
  std::string FamilyName;
  std::string GivenName;
};

struct UserEmail {
  std::string Value;
  bool Primary = false;
};

struct UserGroup {
  std::string Value;
  std::string Display;
  std::string Type;
};

struct UaaUser {
  std::string ID;
  std::string ExternalID;
  UserMeta Meta;
  std::string UserName;
  UserFullName Name;
  std::vector<UserEmail> Emails;
  std::vector<UserGroup> Groups;
  std::vector<platform::json::Value> Approvals;
  bool Active = false;
  bool Verified = false;
  std::string Origin;
  std::string ZoneID;
  platform::json::DateTimeText PasswordLastModified;
  std::vector<std::string> Schemas;
};

constexpr auto jsonFields(platform::json::Tag<UserMeta>) {
  namespace json = platform::json;
  return json::fields(json::field("version", &UserMeta::Version),
                      json::field("created", &UserMeta::Created),
                      json::field("lastModified", &UserMeta::LastModified));
}

constexpr auto jsonFields(platform::json::Tag<UserFullName>) {
  namespace json = platform::json;
  return json::fields(json::field("familyName", &UserFullName::FamilyName),
                      json::field("givenName", &UserFullName::GivenName));
}

constexpr auto jsonFields(platform::json::Tag<UserEmail>) {
  namespace json = platform::json;
  return json::fields(json::field("value", &UserEmail::Value),
                      json::field("primary", &UserEmail::Primary));
}

constexpr auto jsonFields(platform::json::Tag<UserGroup>) {
  namespace json = platform::json;
  return json::fields(json::field("value", &UserGroup::Value),
                      json::field("display", &UserGroup::Display),
                      json::field("type", &UserGroup::Type));
}

constexpr auto jsonFields(platform::json::Tag<UaaUser>) {
  namespace json = platform::json;
  return json::fields(
      json::field("id", &UaaUser::ID), json::field("externalId", &UaaUser::ExternalID),
      json::field("meta", &UaaUser::Meta), json::field("userName", &UaaUser::UserName),
      json::field("name", &UaaUser::Name), json::field("emails", &UaaUser::Emails),
      json::field("groups", &UaaUser::Groups), json::field("approvals", &UaaUser::Approvals),
      json::field("active", &UaaUser::Active), json::field("verified", &UaaUser::Verified),
      json::field("origin", &UaaUser::Origin), json::field("zoneId", &UaaUser::ZoneID),
      json::field("passwordLastModified", &UaaUser::PasswordLastModified),
      json::field("schemas", &UaaUser::Schemas));
}

}  // namespace kestrel::records
