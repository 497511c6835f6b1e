// The zone administrator token of a run of many users: fetched once before
// the first user, and fetched again at most once for the whole run when the
// server turns it away (it expired mid-run). Every thread of the run shares
// it; those that meet the refusal while the new one is fetched wait for it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/result.h"

namespace kestrel::cmd {

class SharedZoneToken {
 public:
  using Fetch = std::function<platform::Result<std::string>()>;

  SharedZoneToken(std::string token, Fetch fetch)
      : token_(std::move(token)), fetch_(std::move(fetch)) {}

  // A token and which one it is, to hand back to renewedAfter.
  struct Held {
    std::string token;
    std::uint64_t generation = 0;
  };
  Held current() const;

  // After the server refused `refused`: the token to repeat the request with.
  // The first caller fetches it (the others wait); a caller that held the
  // old token gets the new one. An error when the renewal failed, or when
  // `refused` was the renewed token already: a second refusal is not fixed
  // by a third fetch.
  platform::Result<std::string> renewedAfter(const Held& refused);

 private:
  mutable std::mutex mutex_;
  std::string token_;
  std::uint64_t generation_ = 0;
  // Set once the one renewal of the run was tried: its error, if it failed.
  std::optional<std::optional<platform::Error>> renewal_;
  Fetch fetch_;
};

}  // namespace kestrel::cmd
