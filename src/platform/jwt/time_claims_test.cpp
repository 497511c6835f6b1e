/*
 * Runs checkTimeClaims() on small JSON objects against a fixed time, with claims just before, at
 * and just after the current second. Each table row gives the claims and the expected error text.
 * The whole table runs at the start and near the end of that second, and the results must be the
 * same.
 */
#include "platform/jwt/time_claims.h"

#include <gtest/gtest.h>

namespace kestrel::platform::jwt {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::int64_t kNow = 1675416030;

struct Case {
  std::string claims;
  std::string error;  // empty: passes
};

// Fractions are cut off before comparing: an exp of 1675416030.9 counts as 1675416030 and has
// expired, while an iat of 1675416030.99 passes. The huge 1e300 is capped at the largest int64, so
// it never expires here.
TEST(TimeClaimsTest, AtAndAroundTheCurrentSecond) {
  const Case cases[] = {
      {"{}", ""},
      {R"({"exp":1675416031})", ""},
      {R"({"exp":1675416030})", "Token is expired"},
      {R"({"exp":1675416029})", "Token is expired"},
      {R"({"exp":1675416030.9})", "Token is expired"},
      {R"({"exp":1675416031.0})", ""},
      {R"({"exp":0})", ""},
      {R"({"exp":"1675416031"})", "Token is expired"},
      {R"({"exp":null})", "Token is expired"},
      {R"({"exp":[1675416031]})", "Token is expired"},
      {R"({"exp":true})", "Token is expired"},
      {R"({"exp":1e300})", ""},
      {R"({"iat":1675416030})", ""},
      {R"({"iat":1675416029})", ""},
      {R"({"iat":1675416031})", "Token used before issued"},
      {R"({"iat":1675416030.99})", ""},
      {R"({"iat":"now"})", "Token used before issued"},
      {R"({"nbf":1675416030})", ""},
      {R"({"nbf":1675416031})", "Token is not valid yet"},
      {R"({"nbf":0})", ""},
      {R"({"nbf":-5})", ""},
      // the last failing claim in the order exp, iat, nbf names the error
      {R"({"exp":1,"iat":1675416099})", "Token used before issued"},
      {R"({"exp":1,"nbf":1675416099})", "Token is not valid yet"},
      {R"({"nbf":1675416099,"iat":1675416099,"exp":1})", "Token is not valid yet"},
      {R"({"exp":1,"iat":1,"nbf":1})", "Token is expired"},
  };
  // Within the second: the fraction of the current second plays no part.
  for (const auto offset : {milliseconds(0), milliseconds(999)}) {
    // Even at 999 ms the time is floored to kNow.
    const clock::TimePoint now{seconds(kNow) + offset};
    for (const auto& c : cases) {
      const Status checked = checkTimeClaims(*json::parse(c.claims), now);
      EXPECT_EQ(checked.ok() ? "" : checked.error().text(), c.error)
          << c.claims << " +" << offset.count();
    }
  }
}

}  // namespace
}  // namespace kestrel::platform::jwt
