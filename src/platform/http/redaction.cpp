#include "platform/http/redaction.h"

#include <array>

#include "platform/text/ascii.h"

namespace kestrel::platform::http {
namespace {

constexpr std::array<std::string_view, 8> kSecretQueryKeys = {
    "mfa_token", "password",     "client_secret", "code",
    "token",     "access_token", "refresh_token", "id_token"};

// Percent-decoding as a server would apply it, "+" as a blank in a form; a
// "%" that starts no escape stays as it is, as lenient servers keep it.
std::string percentDecoded(std::string_view key, bool plusAsBlank) {
  std::string out;
  out.reserve(key.size());
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (key[i] == '+' && plusAsBlank) {
      out += ' ';
      continue;
    }
    if (key[i] == '%' && i + 2 < key.size()) {
      const int high = text::asciiHexValue(key[i + 1]);
      const int low = text::asciiHexValue(key[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += key[i];
  }
  return out;
}

std::string_view trimmedSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The authority's user information gives way to the mark; without "://"
// the text may still be "user:password@host" (a proxy written bare).
std::string withoutUserInfo(std::string_view head) {
  const std::size_t separator = head.find("://");
  const std::size_t start = separator == std::string_view::npos ? 0 : separator + 3;
  const std::size_t end = std::min(head.find('/', start), head.size());
  const std::size_t at = head.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(head);
  return std::string(head.substr(0, start)) + std::string(kRedacted) +
         std::string(head.substr(start + at));
}

// Pairs are separated by "&" and, for servers that take it, ";".
std::string redactedQuery(std::string_view query) {
  std::string out;
  out.reserve(query.size());
  while (true) {
    const std::size_t end = query.find_first_of("&;");
    const std::string_view pair = query.substr(0, end);
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && isSecretQueryKey(pair.substr(0, equals))) {
      out += pair.substr(0, equals + 1);
      out += kRedacted;
    } else {
      out += pair;
    }
    if (end == std::string_view::npos) return out;
    out += query[end];
    query.remove_prefix(end + 1);
  }
}

}  // namespace

std::vector<std::string> proxyCredentials(std::string_view proxy) {
  const std::size_t separator = proxy.find("://");
  const std::size_t start = separator == std::string_view::npos ? 0 : separator + 3;
  const std::size_t at = proxy.rfind('@');
  if (at == std::string_view::npos || at <= start) return {};
  const std::string_view userInfo = proxy.substr(start, at - start);
  const std::size_t colon = userInfo.find(':');
  std::vector<std::string> out;
  for (const std::string_view part :
       {userInfo, userInfo.substr(0, colon),
        colon == std::string_view::npos ? std::string_view() : userInfo.substr(colon + 1)}) {
    if (part.empty()) continue;
    out.emplace_back(part);
    std::string decoded = percentDecoded(part, false);
    if (decoded != part) out.push_back(std::move(decoded));
  }
  return out;
}

bool isSecretQueryKey(std::string_view key) {
  const std::string decoded = percentDecoded(key, true);
  const std::string_view bare = trimmedSpaces(decoded);
  for (const std::string_view secret : kSecretQueryKeys) {
    if (text::asciiEqualsIgnoringCase(bare, secret)) return true;
  }
  return false;
}

std::string redactedUrl(std::string_view url) {
  url = url.substr(0, url.find('#'));
  const std::size_t question = url.find('?');
  std::string out = withoutUserInfo(url.substr(0, question));
  if (question == std::string_view::npos) return out;
  out += '?';
  out += redactedQuery(url.substr(question + 1));
  return out;
}

bool isSecretHeader(std::string_view name) {
  for (const std::string_view secret :
       {"Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie"}) {
    if (text::asciiEqualsIgnoringCase(name, secret)) return true;
  }
  return false;
}

std::string redactedHeaderValue(std::string_view name, std::string_view value) {
  if (isSecretHeader(name)) return std::string(kRedacted);
  if (text::asciiEqualsIgnoringCase(name, "Location") ||
      text::asciiEqualsIgnoringCase(name, "Content-Location")) {
    return redactedUrl(value);
  }
  return std::string(value);
}

}  // namespace kestrel::platform::http
