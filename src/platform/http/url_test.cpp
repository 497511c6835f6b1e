#include "platform/http/url.h"

#include <gtest/gtest.h>

namespace kestrel::platform::http {
namespace {

TEST(UrlTest, Parts) {
  struct Case {
    std::string text;
    std::string scheme, host, hostname, port, path, query;
  };
  const Case cases[] = {
      {"https://login.example", "https", "login.example", "login.example", "", "", ""},
      {"HTTPS://u:p@Login.Example:8443/a/b?x=1#f", "https", "Login.Example:8443", "Login.Example",
       "8443", "/a/b", "x=1"},
      {"https://[::1]:443/", "https", "[::1]:443", "::1", "443", "/", ""},
      {"https://[fe80::1]", "https", "[fe80::1]", "fe80::1", "", "", ""},
      {"https://h:/p", "https", "h:", "h", "", "/p", ""},
      {"mailto:a@b", "mailto", "", "", "", "a@b", ""},
      {"/relative?q", "", "", "", "", "/relative", "q"},
  };
  for (const auto& c : cases) {
    auto url = parseUrl(c.text);
    ASSERT_TRUE(url.ok()) << c.text << ": " << url.error().text();
    EXPECT_EQ(url->scheme, c.scheme) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->hostname, c.hostname) << c.text;
    EXPECT_EQ(url->port, c.port) << c.text;
    EXPECT_EQ(url->path, c.path) << c.text;
    EXPECT_EQ(url->query, c.query) << c.text;
  }
}

TEST(UrlTest, Refusals) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://h/\n", "invalid control character in URL"},
      {"https://h/a b", "invalid space in URL"},
      {"https://h:80x/", "invalid port \":80x\" after host"},
      {"https://[::1/", "missing \"]\" in host"},
      {"https://[::1]x/", "invalid character after IPv6 host: \"x\""},
      {"://h", "missing protocol scheme"},
  };
  for (const auto& [text, error] : cases) {
    auto url = parseUrl(text);
    ASSERT_FALSE(url.ok()) << text;
    EXPECT_EQ(url.error().text(), error) << text;
  }
}

TEST(UrlTest, ResolvesReferences) {
  auto base = parseUrl("https://h.example/a/b/c?q=1");
  ASSERT_TRUE(base.ok());
  const std::pair<std::string, std::string> cases[] = {
      {"https://o.example/x", "https://o.example/x"},
      {"HTTP://o.example/x", "http://o.example/x"},
      {"//o.example/x", "https://o.example/x"},
      {"/x?y", "https://h.example/x?y"},
      {"d", "https://h.example/a/b/d"},
      {"../d", "https://h.example/a/d"},
      {"../../../../d", "https://h.example/d"},
      {"./", "https://h.example/a/b/"},
      {"?z", "https://h.example/a/b/c?z"},
      {"", "https://h.example/a/b/c?q=1"},
      {"#frag", "https://h.example/a/b/c?q=1"},
      {"/a/./b/../c", "https://h.example/a/c"},
  };
  for (const auto& [ref, want] : cases) {
    auto resolved = resolveReference(*base, ref);
    ASSERT_TRUE(resolved.ok()) << ref;
    EXPECT_EQ(*resolved, want) << ref;
  }
  auto bare = parseUrl("https://h.example");
  EXPECT_EQ(*resolveReference(*bare, "x"), "https://h.example/x");
}

TEST(UrlTest, UserInfoOf) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://u:p@proxy:3128", "u:p"},
      {"u:p@proxy:3128", "u:p"},
      {"http://u:p@ss@proxy", "u:p@ss"},
      {"socks5://token@[::1]:1080/x@y", "token"},
      {"http://proxy:3128", ""},
      {"proxy:3128/a@b", ""},
      {"", ""},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(userInfoOf(url), want) << url;
}

TEST(UrlTest, CredentialsAreNeverShown) {
  const struct {
    std::string text;
    std::string url;
    std::string want;
  } cases[] = {
      {"Unsupported proxy syntax in 'http://user:secret@proxy:99999'", "",
       "Unsupported proxy syntax in 'http://***@proxy:99999'"},
      {"Unsupported proxy scheme for 'gopher://user:secret@proxy'", "",
       "Unsupported proxy scheme for 'gopher://***@proxy'"},
      {"bad \"http://user:secret@[::1\" and https://a:b@h/x?u@v", "",
       "bad \"http://***@[::1\" and https://***@h/x?u@v"},
      {"http://us@er:p@ss@h:1", "", "http://***@h:1"},
      {"no credentials in https://h.example/a@b or user@h", "",
       "no credentials in https://h.example/a@b or user@h"},
      // Without a scheme, the setting's own user information is found.
      {"Unsupported proxy syntax in 'user:secret@proxy:99999'", "user:secret@proxy:99999",
       "Unsupported proxy syntax in '***@proxy:99999'"},
      {"user:secret@proxy and user:secret@proxy", "http://user:secret@proxy",
       "***@proxy and ***@proxy"},
      {"u names u@proxy", "u@proxy", "u names ***@proxy"},
      {"", "http://u:p@proxy", ""},
      // Cut short inside the password: what there is of it is hidden too.
      {"Unsupported proxy syntax in 'http://user:" + std::string(200, 's'),
       "http://user:" + std::string(300, 's') + "@proxy:99999",
       "Unsupported proxy syntax in 'http://***"},
      {"Unsupported proxy syntax in 'user:sec", "user:secret@proxy:99999",
       "Unsupported proxy syntax in '***"},
      {"ends with http://", "http://user:secret@proxy", "ends with http://"},
      {"not quoted, user", "user:secret@proxy", "not quoted, user"},
  };
  for (const auto& c : cases) EXPECT_EQ(withoutCredentials(c.text, c.url), c.want) << c.text;
}

}  // namespace
}  // namespace kestrel::platform::http
