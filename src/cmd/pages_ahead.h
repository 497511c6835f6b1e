// Fetching the pages of a listing ahead of the reader, a few at a time, so
// that a slow network costs one round trip per few pages rather than per
// page. The pages come back strictly in order, each exactly as a fetch made
// at that moment would have given it; the caller prints and checks them as
// it would sequential ones.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/cancellation.h"
#include "platform/result.h"

namespace kestrel::cmd {

// One page's answer: its body or the error, and the status code when an
// answer came (0 otherwise). Bodies are decoded by the reader, not on the
// fetching threads: each thread would otherwise keep a heap of its own the
// size of a decoded page, and the records would be freed on another thread
// than the one that made them.
struct PageAnswer {
  platform::Result<std::string> body;
  int status = 0;
};

class PagesAhead {
 public:
  // Fetches the page at `start`; the exchange obeys `cancellation`. What
  // it throws becomes the page's error.
  using Fetch =
      std::function<PageAnswer(std::int64_t start, platform::http::Cancellation& cancellation)>;

  // Plans the pages at `first`, `first + step`, … up to `last`, and fetches
  // them on `width` threads, never more than `width` pages beyond the one
  // the reader waits for (so memory stays flat however long the listing).
  // `fetch` is called on those threads. When not even one thread can be
  // started (a limit on processes, or on memory), nothing is planned and
  // the reader fetches on its own.
  PagesAhead(Fetch fetch, std::int64_t first, std::int64_t step, std::int64_t last, int width);
  // Cancels the fetches under way, starts no new one, and waits for the
  // threads: a run ending on a failed page or a failed write ends at once,
  // not when the slowest fetch gives up.
  ~PagesAhead();
  PagesAhead(const PagesAhead&) = delete;
  PagesAhead& operator=(const PagesAhead&) = delete;

  // The page at `start`, waiting for it, when it is the next planned page;
  // nothing otherwise. After a page that was not planned (a short page moved
  // the reader off the plan, or the total grew) the plan is given up: the
  // fetches under way are cancelled, every later call gives nothing, and the
  // caller fetches on its own.
  std::optional<PageAnswer> take(std::int64_t start);

 private:
  void work();
  PageAnswer fetchGuarded(std::int64_t start);
  void stop();  // with lock_ held

  Fetch fetch_;
  platform::http::Cancellation cancellation_;
  const std::int64_t step_;
  const std::int64_t last_;
  const std::int64_t width_;

  std::mutex lock_;
  // Two conditions, so that each wake-up reaches only a thread that can go
  // on: the reader waits for its page, the fetching threads for room.
  std::condition_variable pageReady_;
  std::condition_variable roomFree_;
  std::int64_t next_;      // the next page no thread has taken yet
  std::int64_t expected_;  // the page the reader takes next
  bool stopped_ = false;
  std::map<std::int64_t, PageAnswer> ready_;
  std::vector<std::thread> threads_;
};

}  // namespace kestrel::cmd
