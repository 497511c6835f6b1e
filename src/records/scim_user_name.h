// What the id lookup's candidate check reads of a SCIM user record: its id
// and its user name. The other members are left unread, so that an odd one
// cannot stop a deletion.
#pragma once

#include <string>

#include "platform/json/record.h"

namespace kestrel::records {

struct scimUserName {
  std::string ID;
  std::string UserName;
};

constexpr auto jsonFields(platform::json::Tag<scimUserName>) {
  namespace json = platform::json;
  return json::fields(json::field("id", &scimUserName::ID),
                      json::field("userName", &scimUserName::UserName));
}

}  // namespace kestrel::records
