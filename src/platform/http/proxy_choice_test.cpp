#include "platform/http/proxy_choice.h"

#include <gtest/gtest.h>

namespace kestrel::platform::http {
namespace {

TEST(ProxyChoiceTest, Choices) {
  const struct {
    std::string proxy, noProxy, url, chosen, reason;
  } cases[] = {
      {"", "", "https://login.example/", "direct", "no proxy set"},
      {"", "*", "https://login.example/", "direct", "no proxy set"},
      {"http://p:3128", "", "https://login.example/", "http://p:3128", "HTTPS_PROXY"},
      {"http://u:secret@p:3128", "", "https://h/", "http://***@p:3128", "HTTPS_PROXY"},
      {"http://u:se#c/r?et@p:3128", "", "https://h/", "http://***@p:3128", "HTTPS_PROXY"},
      {"http://p:3128", "*", "https://h/", "direct", "NO_PROXY \"*\""},
      {"http://p:3128", "login.example", "https://login.example/", "direct",
       "NO_PROXY \"login.example\""},
      {"http://p:3128", "LOGIN.example", "https://Login.Example/", "direct",
       "NO_PROXY \"LOGIN.example\""},
      {"http://p:3128", ".example", "https://login.example/", "direct", "NO_PROXY \".example\""},
      {"http://p:3128", "example", "https://login.example/", "direct", "NO_PROXY \"example\""},
      {"http://p:3128", "example", "https://loginexample/", "http://p:3128", "HTTPS_PROXY"},
      {"http://p:3128", "other.example, zones.example", "https://zones.example/p", "direct",
       "NO_PROXY \"zones.example\""},
      {"http://p:3128", "login.example:8443", "https://login.example/", "http://p:3128",
       "HTTPS_PROXY"},
      {"http://p:3128", "login.example:8443", "https://login.example:8443/", "direct",
       "NO_PROXY \"login.example\""},
      {"http://p:3128", "", "https://localhost:8443/", "direct", "loopback"},
      {"http://p:3128", "", "https://127.0.0.1/", "direct", "loopback"},
      {"http://p:3128", "", "https://[::1]/", "direct", "loopback"},
  };
  for (const auto& c : cases) {
    const auto url = parseUrl(c.url);
    ASSERT_TRUE(url.ok()) << c.url;
    TransportSettings settings;
    settings.proxy = c.proxy;
    settings.noProxy = c.noProxy;
    const ProxyChoice choice = proxyChoiceFor(settings, *url);
    EXPECT_EQ(choice.proxy, c.chosen) << c.proxy << " " << c.noProxy << " " << c.url;
    EXPECT_EQ(choice.reason, c.reason) << c.proxy << " " << c.noProxy << " " << c.url;
  }
}

}  // namespace
}  // namespace kestrel::platform::http
