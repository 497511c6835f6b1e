/*
 * Gets a zone administrator token in two exchanges: the zone service gives the client secret for a
 * zone, then the zone's token endpoint trades that secret for an access token. The fetch functions
 * do the work and return failures as values, while the get functions wrap them and print the
 * failure or end the run. getToken and fetchZoneToken both chain the two exchanges, and the second
 * cannot start before the first has given the secret its form body needs.
 */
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
  // Built once, so that the connection opened ahead and the grant sent later name the same URL.
  const std::string tokenURL = zone.LoginURL + "/oauth/token";
  // The zone's server is the next host: its connection is set up while the
  // zone service answers for the secret.
  services.transport().openAhead(clientCredentialsRequest(tokenURL).build(), std::nullopt);
  // Ends the run itself on failure, so the grant below is reached only with an answer from the
  // zone service. That answer may still hold an empty secret, which is sent as it is.
  const std::string secret = getUserAdminClientSecret(services, state, zone.ID);
  std::string token = getAccessToken(services, kUserAdminClientID, secret, tokenURL);
  // Empty covers two cases. After a failed grant, such as a 401, getAccessToken has already
  // printed its own line and this one follows it; after a 200 with no token in it, this is the
  // only line printed.
  if (token.empty()) finish(*services.console, "Could not get client token\n");
  return token;
}

platform::Result<std::string> fetchUserAdminClientSecret(Services& services, const RunState& state,
                                                         const std::string& zoneID) {
  using platform::text::visibleText;
  const BearerClient zoneService = zoneServiceClient(services, state);
  const auto request =
      zoneService.request({.method = "GET",
                           .path = "/v1/orlan/zones/" + platform::text::escapePathSegment(zoneID) +
                                   "/credentials?clientID=" + kUserAdminClientID});
  // A URL that cannot be built, for example from a host with a space in it, stops here before
  // anything is sent.
  if (!request) {
    return platform::Error("Could not get zones for user. Error " +
                           visibleText(request.error().text()));
  }
  auto response = zoneService.send(*request);
  if (!response) {
    return platform::Error("Could not get zones for the user. Error : " +
                           visibleText(response.error().text()));
  }
  // The body is read whole before the status is looked at.
  if (response->bodyError) {
    return platform::Error("Could not get zones for user. Error : " +
                           visibleText(response->bodyError->text()));
  }
  if (response->status != 200) {
    return platform::Error("Could not get zones for user. Error non 200 response: status code " +
                           std::to_string(response->status));
  }
  // A missing clientSecret or a body of null decodes to an empty secret, not to an error. A value
  // of the wrong type, such as the number 5, does fail.
  auto answer = platform::json::decode<records::userAdminClient>(response->body);
  if (!answer) {
    return platform::Error("Could not get zones for user. Error unmarshalling response. Error : " +
                           visibleText(answer.error().text()));
  }
  // Has to come before the return, which moves the secret out of the answer.
  keepSecret(services, answer->ClientSecret);
  return std::move(answer->ClientSecret);
}

std::string getUserAdminClientSecret(Services& services, const RunState& state,
                                     const std::string& zoneID) {
  auto secret = fetchUserAdminClientSecret(services, state, zoneID);
  // The text is printed as it stands, without a line end, unlike in getAccessToken, which adds
  // one.
  if (!secret) finish(*services.console, secret.error().text());
  return std::move(*secret);
}

platform::Result<std::string> fetchAccessToken(Services& services, const std::string& clientID,
                                               const std::string& clientSecret,
                                               const std::string& url) {
  // Form encoding keeps a secret inside its own field: "a b&c" is sent as a+b%26c, so its
  // ampersand cannot start another field.
  std::string body = platform::text::encodeForm({{"client_id", {clientID}},
                                                 {"client_secret", {clientSecret}},
                                                 {"grant_type", {"client_credentials"}}});
  const auto request = clientCredentialsRequest(url, std::move(body)).buildChecked();
  if (!request) return platform::Error("Could not build request to get client credentials");

  platform::http::Client client(services.transport());
  auto response = client.send(*request);
  if (!response) {
    return platform::Error("Could not make request to get client credentials. Error " +
                           platform::text::visibleText(response.error().text()));
  }
  // The status decides before the body is read: a refusal's body is left
  // unread, however it ends.
  if (response->status != 200) return platform::Error("Non 200 response to get client token");
  // A body that broke off is refused even when the bytes that did arrive form complete JSON.
  if (response->bodyError) return platform::Error("Could not decode response body");
  auto token = platform::json::decode<records::OAuthToken>(response->body);
  if (!token) return platform::Error("Could not unmarshal response body");
  // Comes before the move in the return, while the token is still in place.
  keepTokenSecret(services, token->AccessToken);
  return std::move(token->AccessToken);
}

std::string getAccessToken(Services& services, const std::string& clientID,
                           const std::string& clientSecret, const std::string& url) {
  auto token = fetchAccessToken(services, clientID, clientSecret, url);
  if (!token) {
    // Prints and goes on, so the empty string is the only sign of failure the caller gets.
    services.console->out(token.error().text() + "\n");
    return "";
  }
  return std::move(*token);
}

platform::Result<std::string> fetchZoneToken(Services& services, const RunState& state,
                                             const records::OrlanIdentityZone& zone) {
  auto secret = fetchUserAdminClientSecret(services, state, zone.ID);
  // Passed on unchanged, so the message keeps its own wording about zones and gets no client token
  // prefix.
  if (!secret) return secret.error();
  auto token =
      fetchAccessToken(services, kUserAdminClientID, *secret, zone.LoginURL + "/oauth/token");
  // A 401 from the token endpoint reads "Could not get client token: Non 200 response to get
  // client token".
  if (!token) return platform::Error("Could not get client token: " + token.error().text());
  // fetchAccessToken counts a 200 without a token as success. Turning it into an error here means
  // that a value from this function is never empty.
  if (token->empty()) return platform::Error("Could not get client token");
  return token;
}

}  // namespace kestrel::cmd
