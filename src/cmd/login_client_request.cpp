/*
 * Sends one form POST and sorts the outcome into a body and an optional error, where an empty
 * optional means status 200. makeTokenRequest builds on makeRequest and decodes the body only when
 * that optional is empty.
 */
#include "cmd/login_client_request.h"

#include "cmd/login_client_header_name.h"
#include "platform/http/client.h"

namespace kestrel::cmd {

using platform::text::Error;

LoginReply makeRequest(const LoginClient& client, const std::string& url,
                       const LoginHeaders& headers, const platform::text::FormFields& form) {
  platform::http::Request request{"POST", url, {}, platform::text::encodeForm(form)};
  for (const auto& [name, value] : headers) {
    // Names are rewritten while copying, so the headers go out in the order of the map's original
    // keys.
    request.headers.push_back({canonicalHeaderName(name), value});
  }

  auto response = platform::http::Client(client.transport).send(request);
  if (!response) return {{}, response.error()};
  // A body that broke off counts as a failed exchange whatever the status, so this comes before
  // the status is looked at.
  if (response->bodyError) return {{}, *response->bodyError};

  std::string body = std::move(response->body);
  if (response->status == 200) return {std::move(body), std::nullopt};
  if (response->status == 401) {
    auto refusal = platform::json::decode<errorResponse>(body);
    // An undecodable body and an empty description both fall through to the caller's fallback
    // error.
    if (refusal && !refusal->Description.empty()) {
      return {std::move(body), Error(refusal->Description)};
    }
    return {std::move(body), client.ErrInvalidCredentials};
  }
  Error error("url: " + url + ", Status: " + std::to_string(response->status) +
              " and Response: " + body);
  return {std::move(body), std::move(error)};
}

platform::text::Result<tarvexSsoResponse> makeTokenRequest(const LoginClient& client,
                                                           const std::string& url,
                                                           const LoginHeaders& headers,
                                                           const platform::text::FormFields& form) {
  LoginReply reply = makeRequest(client, url, headers, form);
  if (reply.error) return *reply.error;
  return platform::json::decode<tarvexSsoResponse>(reply.body);
}

}  // namespace kestrel::cmd
