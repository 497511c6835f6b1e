// The body of the zone service's answer with a zone's "useradmin" client
// credentials. Only ClientSecret is used.
#pragma once

#include <string>

#include "platform/json/record.h"

namespace kestrel::records {

struct userAdminClient {
  std::string ClientID;
  std::string ClientSecret;
};

constexpr auto jsonFields(platform::json::Tag<userAdminClient>) {
  namespace json = platform::json;
  return json::fields(json::field("clientId", &userAdminClient::ClientID),
                      json::field("clientSecret", &userAdminClient::ClientSecret));
}

}  // namespace kestrel::records
