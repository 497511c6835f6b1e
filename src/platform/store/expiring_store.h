// An in-memory map whose entries expire. Each entry has its own lifetime; an
// entry is served up to and including its expiry instant and is missing after
// it, whether or not it has been removed yet. With a positive cleaning
// interval a background task removes expired entries; without one they stay
// in memory until replaced. Safe for use from several threads.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/clock/clock.h"
#include "platform/store/periodic_task.h"

namespace kestrel::platform::store {

using Lifetime = std::chrono::nanoseconds;

// Lifetimes given to set(): the store's default, or no expiry at all. Any
// other negative lifetime also means no expiry.
inline constexpr Lifetime kDefaultLifetime{0};
inline constexpr Lifetime kNoExpiry{-1};

template <class Value>
class ExpiringStore {
 public:
  // A `defaultLifetime` of 0 (or less) lets entries set with kDefaultLifetime
  // live forever. A `cleaningInterval` of 0 or less starts no cleaner.
  ExpiringStore(Lifetime defaultLifetime, std::chrono::nanoseconds cleaningInterval,
                std::shared_ptr<const clock::Clock> clock = std::make_shared<clock::SystemClock>())
      : defaultLifetime_(defaultLifetime), clock_(std::move(clock)) {
    if (cleaningInterval > std::chrono::nanoseconds::zero()) {
      cleaner_ = std::make_unique<PeriodicTask>(cleaningInterval, [this] { removeExpired(); });
    }
  }

  ExpiringStore(const ExpiringStore&) = delete;
  ExpiringStore& operator=(const ExpiringStore&) = delete;

  // Replaces any entry under `key`, value and lifetime alike.
  void set(std::string key, Value value, Lifetime lifetime) {
    if (lifetime == kDefaultLifetime) lifetime = defaultLifetime_;
    std::optional<clock::TimePoint> expiry;
    if (lifetime > Lifetime::zero()) expiry = expiryAfter(clock_->now(), lifetime);
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(std::move(key), Entry{std::move(value), expiry});
  }

  // The live value under `key`, if any.
  std::optional<Value> get(std::string_view key) const {
    const auto now = clock_->now();
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end() || it->second.expiredAt(now)) return std::nullopt;
    return it->second.value;
  }

  void removeExpired() {
    const auto now = clock_->now();
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [now](const auto& item) { return item.second.expiredAt(now); });
  }

  // Entries held, expired ones not yet removed included.
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  struct Entry {
    Value value;
    std::optional<clock::TimePoint> expiry;  // none: permanent

    bool expiredAt(clock::TimePoint now) const { return expiry && now > *expiry; }
  };

  // now + lifetime, held at the latest representable instant instead of wrapping.
  static clock::TimePoint expiryAfter(clock::TimePoint now, Lifetime lifetime) {
    const bool beforeEpoch = now < clock::TimePoint{};  // no overflow possible then
    if (!beforeEpoch && lifetime >= clock::TimePoint::max() - now) return clock::TimePoint::max();
    return now + std::chrono::duration_cast<clock::TimePoint::duration>(lifetime);
  }

  const Lifetime defaultLifetime_;
  const std::shared_ptr<const clock::Clock> clock_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
  // Last, so that it is stopped and joined before the entries it cleans go away.
  std::unique_ptr<PeriodicTask> cleaner_;
};

}  // namespace kestrel::platform::store
