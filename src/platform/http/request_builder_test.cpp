/*
 * Checks that both ways of building give the same request, and that they differ only in how they
 * treat a URL that does not parse. The first test chains headers and compares the two results
 * field by field. The second runs a table of URLs through the checked build, then confirms that
 * the unchecked one passes each through unaltered.
 */
#include "platform/http/request_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kestrel::platform::http {
namespace {

using NamesAndValues = std::vector<std::pair<std::string, std::string>>;

// Turns the headers into plain pairs, which compare as a whole, order and repeats included.
NamesAndValues namesAndValues(const Headers& headers) {
  NamesAndValues out;
  for (const auto& h : headers) out.emplace_back(h.name, h.value);
  return out;
}

TEST(RequestBuilderTest, HeadersGoOutInTheOrderAdded) {
  RequestBuilder builder("POST", "https://h.example/p?q=1", "a=b");
  // Two names differ only in case, so merging or replacing headers by name would lose one and fail
  // the comparison.
  builder.header("Content-Type", "text/plain").header("accept", "x").header("Accept", "y");
  for (const Request& request : {builder.build(), *builder.buildChecked()}) {
    EXPECT_EQ(request.method + " " + request.url + " " + request.body,
              "POST https://h.example/p?q=1 a=b");
    EXPECT_EQ(request.cancellation, nullptr);
    // Names as given, repeats kept.
    EXPECT_EQ(namesAndValues(request.headers),
              (NamesAndValues{{"Content-Type", "text/plain"}, {"accept", "x"}, {"Accept", "y"}}));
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
