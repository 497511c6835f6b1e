/*
 * Keeps a named text cache over an expiring store that is made lazily. The setters only record
 * minutes; StartCache converts both to spans when the first lookup or insertion calls it under the
 * mutex, and the store keeps those values from then on.
 */
#include "caches/quib_cache.h"

#include <chrono>
#include <limits>

#include "log/entry.h"

namespace kestrel::caches {
namespace {

// Whole minutes as a span, held at the longest span instead of wrapping
// around, so that a huge setting still means "a very long time".
platform::store::Lifetime minutesSpan(std::int64_t minutes) {
  using Lifetime = platform::store::Lifetime;
  constexpr auto perMinute = std::chrono::duration_cast<Lifetime>(std::chrono::minutes(1)).count();
  // The largest count of minutes that can be multiplied out without overflow. If Lifetime counts
  // nanoseconds in 64 bits, this is 153722867, and one minute more gives Lifetime::max().
  constexpr auto most = std::numeric_limits<Lifetime::rep>::max() / perMinute;
  if (minutes > most) return Lifetime::max();
  if (minutes < -most) return Lifetime::min();
  return std::chrono::minutes(minutes);
}

}  // namespace

QuibCache::QuibCache(std::string name, CacheServices services)
    : name_(std::move(name)), services_(std::move(services)) {
  // Filled in here so that StartCache can hand on a clock without testing for one.
  if (!services_.clock) services_.clock = std::make_shared<const platform::clock::SystemClock>();
}

std::unique_ptr<QuibCache> NewQuibCache(std::string name, CacheServices services) {
  return std::make_unique<QuibCache>(std::move(name), std::move(services));
}

void QuibCache::StartCache() {
  cache_ = std::make_unique<CacheStore>(minutesSpan(cacheExpiryTime_), minutesSpan(cachePurgeTime_),
                                        services_.clock);
}

void QuibCache::SetCachePurgeTime(std::int64_t minutes) {
  cachePurgeTime_ = minutes;
  logInfo("Cache purge time set for cache: " + name_ + " has been set to " +
          std::to_string(minutes) + " minutes");
}

void QuibCache::SetCacheExpiryTime(std::int64_t minutes) {
  cacheExpiryTime_ = minutes;
  logInfo("Cache expiry time set for cache: " + name_ + " has been set to " +
          std::to_string(minutes) + " minutes");
}

std::pair<std::string, bool> QuibCache::CacheLookUp(std::string_view key) {
  std::unique_lock lock(mutex_);
  if (!cache_) {
    StartCache();
    return {"", false};
  }
  auto value = cache_->get(key);
  lock.unlock();
  if (!value) return {"", false};
  return {std::move(*value), true};
}

void QuibCache::CachePopulate(std::string key, std::string value,
                              platform::store::Lifetime lifetime) {
  std::lock_guard lock(mutex_);
  // Unlike a first lookup, a first insertion goes on to use the new store, so its value is kept.
  if (!cache_) StartCache();
  cache_->set(std::move(key), std::move(value), lifetime);
}

void QuibCache::logInfo(std::string message) const {
  if (!services_.log) return;
  // The lambda refers to the local message and moves out of it, so it yields the text once, and
  // only during this call.
  log::Entry(services_.log).log(log::Level::kInfo, [&message] { return std::move(message); });
}

}  // namespace kestrel::caches
