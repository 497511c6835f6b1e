// Stopping exchanges under way, from any thread: a listing that fails
// while pages are being fetched ahead ends at once instead of waiting for
// them. A Request names the Cancellation it obeys (Request::cancellation).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace kestrel::platform::http {

class Cancellation {
 public:
  Cancellation() = default;
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;

  // From now on every exchange of a request naming this fails with
  // "cancelled": one not yet started before anything is sent, one under way
  // within about a second.
  void cancel();
  bool cancelled() const { return cancelled_.load(); }

  // For a transport whose calls block until the peer answers: while the
  // returned Watch lives, cancel() calls `stop` once (at once when cancel()
  // was called already). `stop` runs while the Watch's destructor waits, so
  // what it stops is still there; it must not call into this Cancellation.
  class Watch {
   public:
    Watch(Watch&& other) noexcept : owner_(other.owner_), id_(other.id_) { other.owner_ = nullptr; }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    Watch& operator=(Watch&&) = delete;
    ~Watch();

   private:
    friend class Cancellation;
    Watch(Cancellation* owner, std::uint64_t id) : owner_(owner), id_(id) {}
    Cancellation* owner_;
    std::uint64_t id_;
  };
  [[nodiscard]] Watch watch(std::function<void()> stop);

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex lock_;
  std::uint64_t nextId_ = 0;
  std::map<std::uint64_t, std::function<void()>> stops_;
};

}  // namespace kestrel::platform::http
