#include "platform/http/redaction.h"

#include <gtest/gtest.h>

namespace kestrel::platform::http {
namespace {

TEST(RedactionTest, SecretQueryKeys) {
  const std::pair<std::string, bool> cases[] = {
      {"mfa_token", true},     {"password", true},    {"client_secret", true},
      {"code", true},          {"token", true},       {"access_token", true},
      {"refresh_token", true}, {"id_token", true},    {"PASSWORD", true},
      {"Client_Secret", true}, {"mfa%5Ftoken", true}, {"%70%61%73%73%77%6F%72%64", true},
      {"%63ode", true},        {"+token", true},      {"password%20", true},
      {"clientID", false},     {"startIndex", false}, {"tokens", false},
      {"codes", false},        {"pass", false},       {"mfa_token_hint", false},
      {"%zzcode", false},      {"", false},
  };
  for (const auto& [key, secret] : cases) {
    EXPECT_EQ(isSecretQueryKey(key), secret) << key;
  }
}

TEST(RedactionTest, Urls) {
  const std::pair<std::string, std::string> cases[] = {
      // Every secret key, and keys that are not secret.
      {"https://h/oauth/token?mfa_token=123456", "https://h/oauth/token?mfa_token=***"},
      {"https://h/p?password=pw", "https://h/p?password=***"},
      {"https://h/p?client_secret=s3cr3t", "https://h/p?client_secret=***"},
      {"https://h/cb?code=abc&state=xyz", "https://h/cb?code=***&state=xyz"},
      {"https://h/p?token=t", "https://h/p?token=***"},
      {"https://h/p?access_token=t&x=1", "https://h/p?access_token=***&x=1"},
      {"https://h/Users?startIndex=1&count=500", "https://h/Users?startIndex=1&count=500"},
      {"https://h/v1/z/credentials?clientID=useradmin",
       "https://h/v1/z/credentials?clientID=useradmin"},
      // An empty secret value still shows as the mark; a key alone stays.
      {"https://h/oauth/token?mfa_token=", "https://h/oauth/token?mfa_token=***"},
      {"https://h/p?password", "https://h/p?password"},
      {"https://h/p?", "https://h/p?"},
      // Percent-encoded and differently cased keys, written as they were.
      {"https://h/p?mfa%5Ftoken=1&PassWord=2", "https://h/p?mfa%5Ftoken=***&PassWord=***"},
      {"https://h/p?%63%6F%64%65=1", "https://h/p?%63%6F%64%65=***"},
      // Repeated keys: every occurrence.
      {"https://h/p?code=1&code=2&a=b&code=3", "https://h/p?code=***&code=***&a=b&code=***"},
      {"https://h/p?token=1;token=2", "https://h/p?token=***;token=***"},
      // A value holding "=" or an encoded "&" is hidden whole.
      {"https://h/p?password=a=b%26password%3Dc", "https://h/p?password=***"},
      // User information in the authority.
      {"https://user:pw@h/p", "https://***@h/p"},
      {"https://user@h:8443/p?x=1", "https://***@h:8443/p?x=1"},
      {"http://proxy-user:pr0xy@127.0.0.1:3128", "http://***@127.0.0.1:3128"},
      {"https://a@b:c@h/", "https://***@h/"},
      {"proxy-user:pr0xy@proxy:3128", "***@proxy:3128"},
      {"https://h/p/a@b", "https://h/p/a@b"},
      {"https://h?x=a@b", "https://h?x=a@b"},
      // The fragment is never sent, and may hold a token.
      {"https://h/p#access_token=t", "https://h/p"},
      {"https://h/p?x=1#frag", "https://h/p?x=1"},
      {"https://u:p@h/p?code=1#f", "https://***@h/p?code=***"},
      // Nothing to hide.
      {"https://h/", "https://h/"},
      {"", ""},
  };
  for (const auto& [url, redacted] : cases) {
    EXPECT_EQ(redactedUrl(url), redacted) << url;
  }
}

TEST(RedactionTest, HeaderValues) {
  const struct {
    std::string name, value, shown;
  } cases[] = {
      {"Authorization", "Bearer eyJ.a.b", "***"},
      {"authorization", "Basic a2VzdHJlbDpzZWNyZXQ=", "***"},
      {"AUTHORIZATION", "x", "***"},
      {"Proxy-Authorization", "Basic dTpw", "***"},
      {"proxy-authorization", "Basic dTpw", "***"},
      {"Cookie", "session=abc", "***"},
      {"cookie", "", "***"},
      {"Set-Cookie", "session=abc; HttpOnly", "***"},
      {"SET-COOKIE", "a=b", "***"},
      {"Location", "https://u:p@h/cb?code=abc#f", "https://***@h/cb?code=***"},
      {"location", "/next?token=t", "/next?token=***"},
      {"Content-Location", "/x?password=p", "/x?password=***"},
      {"Content-Type", "application/json", "application/json"},
      {"WWW-Authenticate", "Bearer realm=\"x\"", "Bearer realm=\"x\""},
      {"Authorization-Hint", "x", "x"},
      {"X-Cookie", "y", "y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redactedHeaderValue(c.name, c.value), c.shown) << c.name << ": " << c.value;
  }
}

}  // namespace
}  // namespace kestrel::platform::http

namespace kestrel::platform::http {
namespace {

TEST(RedactionTest, ProxyCredentials) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"http://127.0.0.1:3128", {}},
      {"", {}},
      {"http://u:p%40ss@proxy:3128", {"u:p%40ss", "u:p@ss", "u", "p%40ss", "p@ss"}},
      // Bytes a URL parser would take for the end of the authority.
      {"http://proxy-user:pa#ss/w?rd@proxy:3128",
       {"proxy-user:pa#ss/w?rd", "proxy-user", "pa#ss/w?rd"}},
      {"http://us@er:pa@ss@proxy", {"us@er:pa@ss", "us@er", "pa@ss"}},
      {"proxy-user:secret@proxy:3128", {"proxy-user:secret", "proxy-user", "secret"}},
      {"http://only-user@proxy", {"only-user", "only-user"}},
      {"http://:pw+d@proxy", {":pw+d", "pw+d"}},
  };
  for (const auto& [proxy, secrets] : cases) {
    EXPECT_EQ(proxyCredentials(proxy), secrets) << proxy;
  }
}

}  // namespace
}  // namespace kestrel::platform::http
