/*
 * Keeps the stop callbacks in a map under one lock: watch() adds one, or runs it at once after a
 * cancellation, cancel() runs and drops them, and a Watch's destructor removes its own.
 */
#include "platform/http/cancellation.h"

namespace kestrel::platform::http {

void Cancellation::cancel() {
  const std::lock_guard guard(lock_);
  if (cancelled_.exchange(true)) return;
  for (auto& [id, stop] : stops_) stop();
  stops_.clear();
}

Cancellation::Watch Cancellation::watch(std::function<void()> stop) {
  const std::lock_guard guard(lock_);
  // Tested under lock_, so that no cancel() can come between the test and the emplace and leave
  // this callback uncalled.
  if (cancelled_.load()) {
    stop();
    return Watch(nullptr, 0);
  }
  const std::uint64_t id = nextId_++;
  stops_.emplace(id, std::move(stop));
  return Watch(this, id);
}

Cancellation::Watch::~Watch() {
  if (owner_ == nullptr) return;
  const std::lock_guard guard(owner_->lock_);
  owner_->stops_.erase(id_);
}

}  // namespace kestrel::platform::http
