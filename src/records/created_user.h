// The part of a zone's UAA server's answer to a creation that the tool
// reads: the new user's id. The rest of the user is not looked at.
#pragma once

#include <string>

#include "platform/json/record.h"

namespace kestrel::records {

struct CreatedUser {
  std::string ID;
};

constexpr auto jsonFields(platform::json::Tag<CreatedUser>) {
  namespace json = platform::json;
  return json::fields(json::field("id", &CreatedUser::ID));
}

}  // namespace kestrel::records
