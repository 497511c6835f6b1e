// What of an exchange may be written to a trace: URLs and header values with
// every credential they could carry replaced by "***". Pure functions, so
// that the rules can be checked case by case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform::http {

// The mark that stands where a secret was.
inline constexpr std::string_view kRedacted = "***";

// Whether a query key carries a secret: mfa_token, password, client_secret,
// code, token, access_token, refresh_token, id_token, compared after
// percent-decoding ("+" as a space) and without regard to ASCII case.
bool isSecretQueryKey(std::string_view key);

// The URL with the user information of its authority replaced by "***"
// ("https://***@host/"), the value of every secret query key replaced by
// "***" (each occurrence of a repeated key; the key stays as written, a key
// without "=" stays as it is) and the fragment, which is never sent, left
// out. Text that is not a URL is treated the same way: whatever follows a
// "?" is a query.
std::string redactedUrl(std::string_view url);

// Whether a header carries a credential: Authorization, Proxy-Authorization,
// Cookie and Set-Cookie, in any letter case.
bool isSecretHeader(std::string_view name);

// The value as a trace may show it: "***" for a secret header, a Location
// (or Content-Location) as redactedUrl gives it, any other value unchanged.
std::string redactedHeaderValue(std::string_view name, std::string_view value);

// The secrets a proxy setting carries in its user information: the user
// name, the password and both joined by ":" (what Basic authentication
// encodes), each as written and percent-decoded. A password may hold "/",
// "?", "#" or "@", which no URL parser can be trusted to place: everything
// between the scheme and the last "@" counts. Empty when there is none.
std::vector<std::string> proxyCredentials(std::string_view proxy);

}  // namespace kestrel::platform::http
