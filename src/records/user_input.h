// The body of a machine user's creation at a zone's UAA server: its user
// name, password and one e-mail, written compact in this key order.
#pragma once

#include <string>
#include <vector>

#include "platform/json/record.h"

namespace kestrel::records {

struct emails {
  std::string Value;
};

struct userInput {
  std::string UserName;
  std::string Password;
  std::vector<emails> Emails;
};

constexpr auto jsonFields(platform::json::Tag<emails>) {
  namespace json = platform::json;
  return json::fields(json::field("value", &emails::Value));
}

constexpr auto jsonFields(platform::json::Tag<userInput>) {
  namespace json = platform::json;
  return json::fields(json::field("userName", &userInput::UserName),
                      json::field("password", &userInput::Password),
                      json::field("emails", &userInput::Emails));
}

}  // namespace kestrel::records
