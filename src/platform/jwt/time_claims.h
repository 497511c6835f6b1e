// The registered time claims of a token: "exp", "iat", "nbf".
#pragma once

#include "platform/clock/clock.h"
#include "platform/json/value.h"
#include "platform/result.h"

namespace kestrel::platform::jwt {

// Tests the three claims against `now` taken in whole seconds, without
// tolerance for clock skew. Each claim is optional; a value of 0 counts as
// absent; a number is truncated to whole seconds; a present value that is
// not a number fails its test. Passes: "exp" when now is strictly before it,
// "iat" and "nbf" when now is at or after them. When several fail, the
// text is that of the last failing one in the order exp, iat, nbf:
//   "Token is expired", "Token used before issued", "Token is not valid yet".
platform::Status checkTimeClaims(const json::Value& claims, clock::TimePoint now);

}  // namespace kestrel::platform::jwt
