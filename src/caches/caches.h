// The two caches this module makes at start-up, "customer" and "token".
// Nothing in the tool reads or writes them; they exist for the service code
// that shares this module. (The "publicKey" cache belongs to token verification.)
#pragma once

#include <memory>

#include "caches/quib_cache.h"
#include "log/logger.h"
#include "log/sink.h"

namespace kestrel::caches {

struct Caches {
  std::unique_ptr<QuibCache> customerCache;
  std::unique_ptr<QuibCache> tokenCache;
};

Caches makeCaches(const CacheServices& services = {});

// A leveled logger for the caches' setter lines: one key=value text line per
// entry to `out`, info level and above.
std::shared_ptr<const log::Logger> makeCacheLog(log::Sink out);

}  // namespace kestrel::caches
