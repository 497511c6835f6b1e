// Asking for the pages of a listing ahead of the reader, a few at a time, so
// that a slow network costs one round trip per few pages rather than per
// page. The pages come back strictly in order, each exactly as a fetch made
// at that moment would have given it; the caller prints and checks them as
// it would sequential ones. The exchanges run beside the reader (see
// platform::http::Transport::start): no thread waits for each of them.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/http/cancellation.h"
#include "platform/result.h"

namespace kestrel::cmd {

// One page's answer: its body or the error, and the status code when an
// answer came (0 otherwise).
struct PageAnswer {
  platform::Result<std::string> body;
  int status = 0;
};

// A page asked for and not yet taken. Destroyed untaken, it waits for its
// exchange to end (cancelled first, it ends at once).
class PendingPage {
 public:
  virtual ~PendingPage() = default;
  // The page's answer, waiting for it. Called at most once.
  virtual PageAnswer wait() = 0;
};

class PagesAhead {
 public:
  // Asks for the page at `start` and returns at once; the exchange obeys
  // `cancellation`. What it throws becomes the page's error.
  using Ask = std::function<std::unique_ptr<PendingPage>(
      std::int64_t start, platform::http::Cancellation& cancellation)>;

  // Plans the pages at `first`, `first + step`, … up to `last`, and keeps
  // `width` of them asked for: never more than `width` exchanges under way,
  // nor pages beyond the reader's (so memory stays flat however long the
  // listing).
  PagesAhead(Ask ask, std::int64_t first, std::int64_t step, std::int64_t last, int width);
  // Cancels the pages under way and waits for their exchanges to end: a run
  // ending on a failed page or a failed write ends at once, not when the
  // slowest exchange gives up.
  ~PagesAhead();
  PagesAhead(const PagesAhead&) = delete;
  PagesAhead& operator=(const PagesAhead&) = delete;

  // The page at `start`, waiting for it, when it is the next planned page;
  // nothing otherwise; then the next page of the plan is asked for. After a
  // page that was not planned (a short page moved the reader off the plan,
  // or the total grew) the plan is given up: the pages under way are
  // cancelled, every later call gives nothing, and the caller fetches on
  // its own.
  std::optional<PageAnswer> take(std::int64_t start);

 private:
  void askNext();
  void stop();

  Ask ask_;
  platform::http::Cancellation cancellation_;
  const std::int64_t step_;
  const std::int64_t last_;
  std::int64_t next_;      // the next page not asked for yet
  std::int64_t expected_;  // the page the reader takes next
  bool stopped_ = false;
  // The pages from expected_ on, in order.
  std::deque<std::unique_ptr<PendingPage>> asked_;
};

}  // namespace kestrel::cmd
