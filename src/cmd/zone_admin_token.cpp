#include "cmd/zone_admin_token.h"

#include "cmd/new_request.h"
#include "cmd/program.h"
#include "platform/http/client.h"
#include "platform/process/run_end.h"
#include "platform/text/escape.h"
#include "platform/text/form.h"
#include "platform/text/quote.h"
#include "utils/oauth_token.h"

namespace kestrel::cmd {
namespace {

[[noreturn]] void fail(Program& program, const std::string& message) {
  program.services.console->out(message);
  platform::process::endRun(1);
}

// The JSON reader quotes the input it stopped at ("; last read: '...'"). In
// the credentials answer that input may be part of the secret, so the quote
// is cut off.
std::string withoutQuotedInput(const std::string& error) {
  return error.substr(0, error.find("; last read: "));
}

}  // namespace

std::string getToken(Program& program, const models::OrlanIdentityZone& zone) {
  const std::string secret = getUserAdminClientSecret(program, zone.ID);
  std::string token =
      getAccessToken(program, kUserAdminClientID, secret, zone.LoginURL + "/oauth/token");
  if (token.empty()) fail(program, "Could not get client token\n");
  return token;
}

std::string getUserAdminClientSecret(Program& program, const std::string& zoneID) {
  const std::string url = "https://" + program.state.zoneServiceHost + "/v1/orlan/zones/" +
                          platform::text::escapePathSegment(zoneID) +
                          "/credentials?clientID=" + kUserAdminClientID;
  auto request = newRequest("GET", url);
  if (!request) fail(program, "Could not get zones for user. Error " + request.error().text());
  request->headers.push_back({"Authorization", "Bearer " + program.state.userToken});

  platform::http::Client client(program.services.transport());
  auto response = client.send(*request);
  if (!response) {
    fail(program, "Could not get zones for the user. Error : " +
                      platform::text::visibleText(response.error().text()));
  }
  // The body is read whole before the status is looked at.
  if (response->bodyError) {
    fail(program, "Could not get zones for user. Error : " +
                      platform::text::visibleText(response->bodyError->text()));
  }
  if (response->status != 200) {
    fail(program, "Could not get zones for user. Error non 200 response: status code " +
                      std::to_string(response->status));
  }
  auto answer = platform::json::decode<userAdminClient>(response->body);
  if (!answer) {
    fail(program, "Could not get zones for user. Error unmarshalling response. Error : " +
                      platform::text::visibleText(withoutQuotedInput(answer.error().text())));
  }
  return std::move(answer->ClientSecret);
}

std::string getAccessToken(Program& program, const std::string& clientID,
                           const std::string& clientSecret, const std::string& url) {
  auto& console = *program.services.console;
  std::string body = platform::text::encodeForm({{"client_id", {clientID}},
                                                 {"client_secret", {clientSecret}},
                                                 {"grant_type", {"client_credentials"}}});
  auto request = newRequest("POST", url, std::move(body));
  if (!request) {
    console.out("Could not build request to get client credentials\n");
    return "";
  }
  request->headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
  request->headers.push_back({"Accept", "application/json"});

  platform::http::Client client(program.services.transport());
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
  auto token = platform::json::decode<utils::OAuthToken>(response->body);
  if (!token) {
    console.out("Could not unmarshal response body\n");
    return "";
  }
  return std::move(token->AccessToken);
}

}  // namespace kestrel::cmd
