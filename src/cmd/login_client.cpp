/*
 * Trades a user name, password and MFA code for an access token. getPasswordToken builds the URL,
 * form and headers; makeTokenRequest passes them to makeRequest and decodes the body that comes
 * back; makeRequest does the exchange and turns its outcome into a body and a status. An error
 * found lower down goes up unchanged, so the text composed in makeRequest is the one the caller
 * sees, which is why the URL is masked there.
 */
#include "cmd/login_client.h"

#include <algorithm>

#include "build_settings.h"
#include "platform/http/client.h"
#include "platform/http/header_name.h"
#include "platform/http/request_builder.h"
#include "platform/text/base64url.h"
#include "platform/text/escape.h"
#include "platform/text/quote.h"

namespace kestrel::cmd {

using platform::Error;

namespace {

// The MFA code rides in the URL's query; messages show the URL with the code
// replaced, so a refused or failed sign-in never prints it.
std::string shownUrl(const std::string& url) {
  static const std::string kKey = "mfa_token=";
  const auto query = url.find('?');
  if (query == std::string::npos) return url;
  std::size_t at = query + 1;
  while (at < url.size()) {
    // The last parameter has no "&" after it; find then gives npos, which min turns into the end
    // of the string.
    const std::size_t end = std::min(url.find('&', at), url.size());
    // Comparing at the start of a parameter keeps a longer name that merely ends in "mfa_token"
    // from matching. An empty code has nothing to hide, so "?mfa_token=" stays as it is, while
    // "?mfa_token=246810" becomes "?mfa_token=xxxxx".
    if (url.compare(at, kKey.size(), kKey) == 0 && end > at + kKey.size()) {
      return url.substr(0, at + kKey.size()) + "xxxxx" + url.substr(end);
    }
    at = end + 1;
  }
  return url;
}

// The client's error names the URL it was sent to; show it without the code.
Error withShownUrl(const Error& error, const std::string& url, const std::string& shown) {
  // Equal strings mean nothing was masked, so the error can go back untouched.
  if (url == shown) return error;
  std::string text = error.text();
  for (std::size_t at = text.find(url); at != std::string::npos; at = text.find(url, at)) {
    text.replace(at, url.size(), shown);
    // Resuming after the inserted text keeps the loop finite: with the code "x", the masked URL
    // ending in "=xxxxx" itself begins with the real one and would match again forever.
    at += shown.size();
  }
  return Error(std::move(text));
}

}  // namespace

LoginReply makeRequest(const LoginClient& client, const std::string& url,
                       const LoginHeaders& headers, const platform::text::FormFields& form) {
  platform::http::RequestBuilder request("POST", url, platform::text::encodeForm(form));
  for (const auto& [name, value] : headers) {
    request.header(platform::http::canonicalHeaderName(name), value);
  }

  const std::string shown = shownUrl(url);
  auto response = platform::http::Client(client.transport).send(request.build());
  if (!response) return {{}, withShownUrl(response.error(), url, shown)};
  // Checked before the status, so a 200 answer whose body broke off is an error and its fragment
  // is not decoded.
  if (response->bodyError) return {{}, withShownUrl(*response->bodyError, url, shown)};

  std::string body = std::move(response->body);
  if (response->status == 200) return {std::move(body), {}};
  if (response->status == 401) {
    auto refusal = platform::json::decode<records::errorResponse>(body);
    if (refusal && !refusal->Description.empty()) {
      return {std::move(body), Error(refusal->Description)};
    }
    return {std::move(body), client.ErrInvalidCredentials};
  }
  // The body may be anything, of any length: a message shows a safe start.
  Error error(
      "url: " + shown + ", Status: " + std::to_string(response->status) +
      " and Response: " + platform::text::visibleText(body, platform::text::kShownBodyLimit));
  // The message above reads body, so body may be moved out only after it is built.
  return {std::move(body), std::move(error)};
}

platform::Result<records::tarvexSsoResponse> makeTokenRequest(
    const LoginClient& client, const std::string& url, const LoginHeaders& headers,
    const platform::text::FormFields& form) {
  LoginReply reply = makeRequest(client, url, headers, form);
  // Past this check the status was 200, since makeRequest sets an error for the others.
  if (!reply.error.ok()) return reply.error.error();
  return platform::json::decode<records::tarvexSsoResponse>(reply.body);
}

std::string loginClientAuthorization() {
  // Assembled at the moment of the request, never kept.
  return "Basic " + platform::text::encodeBase64Url(std::string(settings::kLoginClientID) + ":" +
                                                    settings::kLoginClientSecret);
}

platform::Result<std::string> getPasswordToken(const LoginClient& client,
                                               const std::string& username,
                                               const std::string& password,
                                               const std::string& mfaCode,
                                               const std::string& loginHost) {
  // Escaping keeps a "&" or "#" typed in the code from ending the parameter early.
  const std::string url = "https://" + loginHost +
                          "/oauth/token?mfa_token=" + platform::text::escapeQueryComponent(mfaCode);
  const platform::text::FormFields form{
      {"grant_type", {"password"}}, {"username", {username}}, {"password", {password}}};
  const LoginHeaders headers{
      {"Content-Type", "application/x-www-form-urlencoded"},
      {"Authorization", loginClientAuthorization()},
      {"User-Agent", std::string("kestrel_cli/") + settings::kVersionText},
  };
  auto response = makeTokenRequest(client, url, headers, form);
  if (!response) return response.error();
  return std::move(response->Token.AccessToken);
}

}  // namespace kestrel::cmd
