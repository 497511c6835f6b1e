// The answer of a zone's UAA server to the id lookup by e-mail address: one
// element per user that lists the address.
#pragma once

#include <string>
#include <vector>

#include "platform/json/record.h"

namespace kestrel::records {

struct userResponseItem {
  std::string Origin;
  std::string ID;
  std::string Email;
  std::string IdentityZoneID;
};

constexpr auto jsonFields(platform::json::Tag<userResponseItem>) {
  namespace json = platform::json;
  return json::fields(json::field("origin", &userResponseItem::Origin),
                      json::field("id", &userResponseItem::ID),
                      json::field("email", &userResponseItem::Email),
                      json::field("identity_zone_id", &userResponseItem::IdentityZoneID));
}

// The whole answer: JSON null reads as an empty list.
using userResponse = std::vector<userResponseItem>;

}  // namespace kestrel::records
