#include "cmd/pages_ahead.h"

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
  threads_.reserve(static_cast<std::size_t>(threads));
  for (std::int64_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

PagesAhead::~PagesAhead() {
  {
    const std::lock_guard guard(lock_);
    stopped_ = true;
  }
  roomFree_.notify_all();
  for (auto& t : threads_) t.join();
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
    PageAnswer answer = fetch_(start);
    guard.lock();
    const bool awaited = start == expected_;
    ready_.emplace(start, std::move(answer));
    if (awaited) pageReady_.notify_one();
  }
}

std::optional<PageAnswer> PagesAhead::take(std::int64_t start) {
  std::unique_lock guard(lock_);
  if (stopped_ || start != expected_ || start > last_) {
    stopped_ = true;
    ready_.clear();
    roomFree_.notify_all();
    return std::nullopt;
  }
  pageReady_.wait(guard, [this, start] { return ready_.count(start) != 0; });
  auto found = ready_.find(start);
  PageAnswer answer = std::move(found->second);
  ready_.erase(found);
  expected_ += step_;
  // One more page may now be fetched.
  if (next_ <= last_) roomFree_.notify_one();
  return answer;
}

}  // namespace kestrel::cmd
