#include "cmd/pages_ahead.h"

#include <exception>

#include "platform/thrown.h"

namespace kestrel::cmd {
namespace {

// A page whose asking failed: its answer is that failure.
class FailedPage final : public PendingPage {
 public:
  explicit FailedPage(platform::Error error) : error_(std::move(error)) {}
  PageAnswer wait() override { return PageAnswer{error_, 0}; }

 private:
  platform::Error error_;
};

}  // namespace

PagesAhead::PagesAhead(Ask ask, std::int64_t first, std::int64_t step, std::int64_t last, int width)
    : ask_(std::move(ask)), step_(step), last_(last), next_(first), expected_(first) {
  for (int i = 0; i < width && next_ <= last_; ++i) askNext();
}

PagesAhead::~PagesAhead() { stop(); }

void PagesAhead::askNext() {
  std::unique_ptr<PendingPage> page;
  try {
    page = ask_(next_, cancellation_);
  } catch (...) {
    page = std::make_unique<FailedPage>(platform::errorOfThrown(std::current_exception()));
  }
  asked_.push_back(std::move(page));
  next_ += step_;
}

void PagesAhead::stop() {
  stopped_ = true;
  cancellation_.cancel();
  // Each waits for its exchange, which the cancellation has ended.
  asked_.clear();
}

std::optional<PageAnswer> PagesAhead::take(std::int64_t start) {
  if (stopped_ || start != expected_ || asked_.empty()) {
    stop();
    return std::nullopt;
  }
  PageAnswer answer = [this] {
    try {
      return asked_.front()->wait();
    } catch (...) {
      return PageAnswer{platform::errorOfThrown(std::current_exception()), 0};
    }
  }();
  asked_.pop_front();
  expected_ += step_;
  // Asked for once this one has come, so that no more than `width`
  // exchanges (connections, over HTTP/1.1) are ever under way.
  if (next_ <= last_) askNext();
  return answer;
}

}  // namespace kestrel::cmd
