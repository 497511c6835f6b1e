// What the id lookup's candidate check reads of a SCIM user record: its user
// name. The other members are left unread, so that an odd one cannot stop a
// deletion.
#pragma once

#include <string>

#include "platform/json/record.h"

namespace kestrel::records {

struct scimUserName {
  std::string UserName;
};

constexpr auto jsonFields(platform::json::Tag<scimUserName>) {
  namespace json = platform::json;
  return json::fields(json::field("userName", &scimUserName::UserName));
}

}  // namespace kestrel::records
