// QuibCache: a named cache of text values under text keys over an expiring
// store. The store is made on first use from the two settings, counted in
// whole minutes: the default lifetime of entries (0: no expiry) and the
// interval between cleaning runs (0 or less: no cleaner). Set them before the
// first lookup or insertion; afterwards they change the fields only.
//
// A mutex serialises the lazy creation of the store and every lookup and
// insertion. The setters and getters do not take it: they are for set-up.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "log/logger.h"
#include "platform/clock/clock.h"
#include "platform/store/expiring_store.h"

namespace kestrel::caches {

using CacheStore = platform::store::ExpiringStore<std::string>;

// What a cache takes from its surroundings; tests replace both.
struct CacheServices {
  // The store's source of "now"; empty: the system clock.
  std::shared_ptr<const platform::clock::Clock> clock{};
  // The leveled logging facility that receives the setters' lines at info
  // level; empty: the lines are discarded.
  std::shared_ptr<const log::Logger> log{};
};

class QuibCache {
 public:
  explicit QuibCache(std::string name, CacheServices services = {});

  void SetCachePurgeTime(std::int64_t minutes);
  void SetCacheExpiryTime(std::int64_t minutes);
  const std::string& GetName() const { return name_; }
  std::int64_t GetCachePurgeTime() const { return cachePurgeTime_; }
  std::int64_t GetCacheExpiryTime() const { return cacheExpiryTime_; }
  // Whether the store has been made, which the first lookup or insertion
  // does.
  bool HasStore() const { return cache_ != nullptr; }

  // The live value under `key` and true, or an empty value and false. The
  // first use of a cache makes its store and misses without consulting it.
  std::pair<std::string, bool> CacheLookUp(std::string_view key);
  // Stores `value` under `key`, replacing any entry. A lifetime of 0 takes the
  // cache's default; a negative one never expires.
  void CachePopulate(std::string key, std::string value, platform::store::Lifetime lifetime);

 private:
  // Makes the store from the two settings. Only with mutex_ held.
  void StartCache();
  void logInfo(std::string message) const;

  std::string name_;                   // used only in log lines
  std::int64_t cachePurgeTime_ = 0;    // minutes between cleaning runs
  std::int64_t cacheExpiryTime_ = 0;   // default lifetime of an entry, minutes
  std::unique_ptr<CacheStore> cache_;  // none until first use
  std::mutex mutex_;
  CacheServices services_;
};

std::unique_ptr<QuibCache> NewQuibCache(std::string name, CacheServices services = {});

}  // namespace kestrel::caches
