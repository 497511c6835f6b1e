#include "cmd/login_client.h"

#include "build_settings.h"
#include "platform/text/base64url.h"
#include "platform/text/escape.h"

namespace kestrel::cmd {

std::string loginClientAuthorization() {
  // Assembled at the moment of the request, never kept.
  return "Basic " + platform::text::encodeBase64Url(std::string(settings::kLoginClientID) + ":" +
                                                    settings::kLoginClientSecret);
}

platform::text::Result<std::string> getPasswordToken(const LoginClient& client,
                                                     const std::string& username,
                                                     const std::string& password,
                                                     const std::string& mfaCode,
                                                     const std::string& loginHost) {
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
  return std::move(response->AccessToken);
}

}  // namespace kestrel::cmd
