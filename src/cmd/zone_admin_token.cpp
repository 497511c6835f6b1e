#include "cmd/zone_admin_token.h"

#include "cmd/bearer_client.h"
#include "cmd/finish.h"
#include "platform/http/client.h"
#include "platform/http/request_builder.h"
#include "platform/text/escape.h"
#include "platform/text/form.h"
#include "platform/text/quote.h"
#include "records/oauth_token.h"
#include "records/user_admin_client.h"

namespace kestrel::cmd {
namespace {

// The client-credentials grant as it is sent, and as its connection is
// opened ahead: both must name the same method, URL and headers.
platform::http::RequestBuilder clientCredentialsRequest(const std::string& url,
                                                        std::string body = {}) {
  platform::http::RequestBuilder builder("POST", url, std::move(body));
  builder.header("Content-Type", "application/x-www-form-urlencoded")
      .header("Accept", "application/json");
  return builder;
}

}  // namespace

std::string getToken(Services& services, const RunState& state,
                     const records::OrlanIdentityZone& zone) {
  const std::string tokenURL = zone.LoginURL + "/oauth/token";
  // The zone's server is the next host: its connection is set up while the
  // zone service answers for the secret.
  services.transport().openAhead(clientCredentialsRequest(tokenURL).build(), std::nullopt);
  const std::string secret = getUserAdminClientSecret(services, state, zone.ID);
  std::string token = getAccessToken(services, kUserAdminClientID, secret, tokenURL);
  if (token.empty()) finish(*services.console, "Could not get client token\n");
  return token;
}

std::string getUserAdminClientSecret(Services& services, const RunState& state,
                                     const std::string& zoneID) {
  auto& console = *services.console;
  const BearerClient zoneService = zoneServiceClient(services, state);
  const auto request =
      zoneService.request({.method = "GET",
                           .path = "/v1/orlan/zones/" + platform::text::escapePathSegment(zoneID) +
                                   "/credentials?clientID=" + kUserAdminClientID});
  if (!request) {
    finish(console, "Could not get zones for user. Error " +
                        platform::text::visibleText(request.error().text()));
  }
  auto response = zoneService.send(*request);
  if (!response) {
    finish(console, "Could not get zones for the user. Error : " +
                        platform::text::visibleText(response.error().text()));
  }
  // The body is read whole before the status is looked at.
  if (response->bodyError) {
    finish(console, "Could not get zones for user. Error : " +
                        platform::text::visibleText(response->bodyError->text()));
  }
  if (response->status != 200) {
    finish(console, "Could not get zones for user. Error non 200 response: status code " +
                        std::to_string(response->status));
  }
  auto answer = platform::json::decode<records::userAdminClient>(response->body);
  if (!answer) {
    finish(console, "Could not get zones for user. Error unmarshalling response. Error : " +
                        platform::text::visibleText(answer.error().text()));
  }
  keepSecret(services, answer->ClientSecret);
  return std::move(answer->ClientSecret);
}

std::string getAccessToken(Services& services, const std::string& clientID,
                           const std::string& clientSecret, const std::string& url) {
  auto& console = *services.console;
  std::string body = platform::text::encodeForm({{"client_id", {clientID}},
                                                 {"client_secret", {clientSecret}},
                                                 {"grant_type", {"client_credentials"}}});
  const auto request = clientCredentialsRequest(url, std::move(body)).buildChecked();
  if (!request) {
    console.out("Could not build request to get client credentials\n");
    return "";
  }

  platform::http::Client client(services.transport());
  auto response = client.send(*request);
  if (!response) {
    console.out("Could not make request to get client credentials. Error " +
                platform::text::visibleText(response.error().text()) + "\n");
    return "";
  }
  // The status decides before the body is read: a refusal's body is left
  // unread, however it ends.
  if (response->status != 200) {
    console.out("Non 200 response to get client token\n");
    return "";
  }
  if (response->bodyError) {
    console.out("Could not decode response body\n");
    return "";
  }
  auto token = platform::json::decode<records::OAuthToken>(response->body);
  if (!token) {
    console.out("Could not unmarshal response body\n");
    return "";
  }
  keepTokenSecret(services, token->AccessToken);
  return std::move(token->AccessToken);
}

}  // namespace kestrel::cmd
