#include "cmd/shared_zone_token.h"

namespace kestrel::cmd {

SharedZoneToken::Held SharedZoneToken::current() const {
  std::lock_guard lock(mutex_);
  return {token_, generation_};
}

platform::Result<std::string> SharedZoneToken::renewedAfter(const Held& refused) {
  // The fetch runs under the lock: whoever meets a refusal meanwhile waits
  // for its outcome instead of asking for a token of its own.
  std::lock_guard lock(mutex_);
  if (!renewal_) {
    auto fetched = fetch_();
    if (!fetched) {
      renewal_.emplace(fetched.error());
      return fetched.error();
    }
    token_ = std::move(*fetched);
    ++generation_;
    renewal_.emplace(std::nullopt);
    return token_;
  }
  if (*renewal_) return **renewal_;
  if (refused.generation < generation_) return token_;
  return platform::Error("the zone administrator token was refused again after it was renewed");
}

}  // namespace kestrel::cmd
