#include "cmd/pages_ahead.h"

#include <exception>
#include <new>
#include <system_error>

namespace kestrel::cmd {

PagesAhead::PagesAhead(Fetch fetch, std::int64_t first, std::int64_t step, std::int64_t last,
                       int width)
    : fetch_(std::move(fetch)),
      step_(step),
      last_(last),
      width_(width),
      next_(first),
      expected_(first) {
  const std::int64_t pages = first > last ? 0 : (last - first) / step + 1;
  const std::int64_t threads = std::min<std::int64_t>(width, pages);
  // A thread that cannot be started leaves the pages to the ones that
  // could; with none, to the reader.
  try {
    threads_.reserve(static_cast<std::size_t>(threads));
    for (std::int64_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  if (threads_.empty()) stopped_ = true;
}

PagesAhead::~PagesAhead() {
  {
    const std::lock_guard guard(lock_);
    stop();
  }
  for (auto& t : threads_) t.join();
}

void PagesAhead::stop() {
  stopped_ = true;
  ready_.clear();
  cancellation_.cancel();
  roomFree_.notify_all();
}

PageAnswer PagesAhead::fetchGuarded(std::int64_t start) {
  // Nothing may leave a thread's function: it would end the process.
  try {
    return fetch_(start, cancellation_);
  } catch (const std::bad_alloc&) {
    return PageAnswer{platform::Error("out of memory"), 0};
  } catch (const std::exception& e) {
    return PageAnswer{platform::Error(e.what()), 0};
  } catch (...) {
    return PageAnswer{platform::Error("unexpected error"), 0};
  }
}

void PagesAhead::work() {
  std::unique_lock guard(lock_);
  for (;;) {
    roomFree_.wait(
        guard, [this] { return stopped_ || next_ > last_ || next_ < expected_ + width_ * step_; });
    if (stopped_ || next_ > last_) return;
    const std::int64_t start = next_;
    next_ += step_;
    guard.unlock();
    PageAnswer answer = fetchGuarded(start);
    guard.lock();
    if (stopped_) continue;
    try {
      ready_.emplace(start, std::move(answer));
    } catch (const std::bad_alloc&) {
      // The page cannot be handed over: the reader fetches it itself.
      stop();
      pageReady_.notify_one();
      continue;
    }
    if (start == expected_) {
      // Signalled unlocked, so that the reader does not wake to a lock
      // still held; the condition lives as long as the threads.
      guard.unlock();
      pageReady_.notify_one();
      guard.lock();
    }
  }
}

std::optional<PageAnswer> PagesAhead::take(std::int64_t start) {
  std::unique_lock guard(lock_);
  if (stopped_ || start != expected_ || start > last_) {
    stop();
    return std::nullopt;
  }
  pageReady_.wait(guard, [this, start] { return stopped_ || ready_.count(start) != 0; });
  if (stopped_) return std::nullopt;
  auto found = ready_.find(start);
  PageAnswer answer = std::move(found->second);
  ready_.erase(found);
  expected_ += step_;
  // One more page may now be fetched.
  const bool room = next_ <= last_;
  guard.unlock();
  if (room) roomFree_.notify_one();
  return answer;
}

}  // namespace kestrel::cmd
