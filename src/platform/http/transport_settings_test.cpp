#include <gtest/gtest.h>

#include "platform/http/transport.h"

namespace kestrel::platform::http {
namespace {

TEST(NoProxyListTest, FromNoProxyForThePortOfTheRequest) {
  const std::string loopback = "localhost,127.0.0.0/8,::1";
  struct Case {
    std::string noProxy;
    std::string port;
    std::string list;
  } cases[] = {
      {"", "", loopback},
      {"*", "", "*"},
      {" * ", "8443", "*"},
      {"a.example,.b.example", "", "a.example,.b.example," + loopback},
      {" a.example , ,b.example ", "", "a.example,b.example," + loopback},
      // An entry with a port counts for requests to that port only.
      {"a.example:443,b.example:8443", "", "a.example," + loopback},
      {"a.example:443,b.example:8443", "8443", "b.example," + loopback},
      {"[::2]:443,::3,10.0.0.0/8", "", "::2,::3,10.0.0.0/8," + loopback},
      {"a.example:x", "", "a.example:x," + loopback},
      // "*" among other entries is a host name to libcurl, as written.
      {"*,a.example", "", "*,a.example," + loopback},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(noProxyListFor(c.noProxy, c.port), c.list) << c.noProxy << " port " << c.port;
  }
}

}  // namespace
}  // namespace kestrel::platform::http
