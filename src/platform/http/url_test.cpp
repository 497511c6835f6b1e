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

}  // namespace
}  // namespace kestrel::platform::http
