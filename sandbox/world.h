// Everything the three peers share while serving: the state, the signing key
// and the tokens handed out. Routes lock `mutex` for as long as they use it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>

#include "openssl_handles.h"
#include "state.h"

namespace kestrel::sandbox {

// A token issued by a zone's UAA server: good for that zone only.
struct ZoneToken {
  std::string zoneId;  // the zone service's id of the zone
  std::int64_t expires = 0;
};

struct World {
  std::mutex mutex;
  State state;
  std::int64_t tokenLifetime = 12 * 3600;  // seconds
  // Most users one page of a listing holds, whatever count asks for.
  std::int64_t pageLimit = 500;
  PKey signingKey;  // RSA; its public half is what "/token_key" publishes
  std::string signingKeyId = "sandbox-key";
  std::optional<std::string> nextPasswordToken;
  std::unordered_map<std::string, ZoneToken> zoneTokens;
  std::mt19937_64 random{std::random_device{}()};
  // Called, with the mutex held, after every change of `state`.
  std::function<void(const State&)> changed;
};

}  // namespace kestrel::sandbox
