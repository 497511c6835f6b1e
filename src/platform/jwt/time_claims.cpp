#include "platform/jwt/time_claims.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace kestrel::platform::jwt {
namespace {

enum class Claim { kAbsent, kNotANumber, kSeconds };

struct ClaimValue {
  Claim state;
  std::int64_t seconds;
};

ClaimValue read(const json::Value& claims, const char* name) {
  const auto* object = claims.if_object();
  if (object == nullptr) return {Claim::kAbsent, 0};
  const auto* claim = object->if_contains(name);
  if (claim == nullptr) return {Claim::kAbsent, 0};
  if (!claim->is_number()) return {Claim::kNotANumber, 0};
  // Claim values are read as double-precision numbers, as a generic JSON
  // reader gives them, then cut down to whole seconds.
  const double value = claim->to_number<double>();
  if (value == 0) return {Claim::kAbsent, 0};
  const double whole = std::floor(value);
  constexpr double kLimit = 9.2e18;  // inside the range of int64
  if (!(whole < kLimit)) return {Claim::kSeconds, std::numeric_limits<std::int64_t>::max()};
  if (!(whole > -kLimit)) return {Claim::kSeconds, std::numeric_limits<std::int64_t>::min()};
  return {Claim::kSeconds, static_cast<std::int64_t>(whole)};
}

// True when the claim passes: absent, or a number for which `passes` holds.
template <class Test>
bool holds(const ClaimValue& v, Test passes) {
  if (v.state == Claim::kAbsent) return true;
  if (v.state == Claim::kNotANumber) return false;
  return passes(v.seconds);
}

}  // namespace

platform::Status checkTimeClaims(const json::Value& claims, clock::TimePoint now) {
  const std::int64_t second =
      std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  // The last claim that fails names the error.
  platform::Status status;
  if (!holds(read(claims, "exp"), [&](std::int64_t exp) { return second < exp; })) {
    status = platform::Error("Token is expired");
  }
  if (!holds(read(claims, "iat"), [&](std::int64_t iat) { return second >= iat; })) {
    status = platform::Error("Token used before issued");
  }
  if (!holds(read(claims, "nbf"), [&](std::int64_t nbf) { return second >= nbf; })) {
    status = platform::Error("Token is not valid yet");
  }
  return status;
}

}  // namespace kestrel::platform::jwt
