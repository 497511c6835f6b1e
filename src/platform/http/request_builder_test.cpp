#include "platform/http/request_builder.h"

#include <gtest/gtest.h>

namespace kestrel::platform::http {
namespace {

TEST(RequestBuilderTest, HeadersGoOutInTheOrderAdded) {
  RequestBuilder builder("POST", "https://h.example/p?q=1", "a=b");
  builder.header("Content-Type", "text/plain").header("accept", "x").header("Accept", "y");
  for (const Request& request : {builder.build(), *builder.buildChecked()}) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "https://h.example/p?q=1");
    EXPECT_EQ(request.body, "a=b");
    EXPECT_EQ(request.cancellation, nullptr);
    ASSERT_EQ(request.headers.size(), 3u);
    EXPECT_EQ(request.headers[0].name, "Content-Type");
    EXPECT_EQ(request.headers[0].value, "text/plain");
    EXPECT_EQ(request.headers[1].name, "accept");
    EXPECT_EQ(request.headers[2].name, "Accept");
    EXPECT_EQ(request.headers[2].value, "y");
  }
}

TEST(RequestBuilderTest, CheckedBuildRefusesUrlsThatDoNotParse) {
  const struct {
    std::string url;
    std::string error;  // empty: accepted
  } cases[] = {
      {"https://h.example/Users/%41", ""},
      // Only parsing is checked here; the client refuses other schemes.
      {"http://h.example/", ""},
      {"https://h.example/a b", "parse \"https://h.example/a b\": invalid space in URL"},
      {"https://h.example/\x01",
       "parse \"https://h.example/\x01\": invalid control character in URL"},
      {"://h.example", "parse \"://h.example\": missing protocol scheme"},
      {"https://h.example:8x/", "parse \"https://h.example:8x/\": invalid port \":8x\" after host"},
  };
  for (const auto& c : cases) {
    const RequestBuilder builder("GET", c.url);
    const auto request = builder.buildChecked();
    ASSERT_EQ(request.ok(), c.error.empty()) << c.url;
    if (!request) {
      EXPECT_EQ(request.error().text(), c.error) << c.url;
    }
    // Unchecked, the URL is left for the client to judge.
    EXPECT_EQ(builder.build().url, c.url);
  }
}

}  // namespace
}  // namespace kestrel::platform::http
