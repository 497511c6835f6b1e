/*
 * Runs canonicalHeaderName over a table of names in mixed forms, among them the edges: two dashes
 * in a row, a dash in front, and the empty name.
 */
#include "platform/http/header_name.h"

#include <gtest/gtest.h>

namespace kestrel::platform::http {
namespace {

TEST(CanonicalHeaderNameTest, LettersAfterDashesUpperCase) {
  const std::pair<std::string, std::string> cases[] = {
      {"content-type", "Content-Type"},
      {"USER-AGENT", "User-Agent"},
      {"authorization", "Authorization"},
      {"x-b3-traceid", "X-B3-Traceid"},
      {"a--b", "A--B"},
      {"-x", "-X"},
      {"", ""},
  };
  for (const auto& [name, canonical] : cases) EXPECT_EQ(canonicalHeaderName(name), canonical);
}

}  // namespace
}  // namespace kestrel::platform::http
