// The body of a machine user's password change at a zone's UAA server.
#pragma once

#include <string>

#include "platform/json/record.h"

namespace kestrel::records {

struct passwordInput {
  std::string Password;
};

constexpr auto jsonFields(platform::json::Tag<passwordInput>) {
  namespace json = platform::json;
  return json::fields(json::field("password", &passwordInput::Password));
}

}  // namespace kestrel::records
