#include <exception>
#include <system_error>
#include <thread>

#include "platform/http/transport.h"
#include "platform/thrown.h"

namespace kestrel::platform::http {
namespace {

// An exchange run by exchange() on a thread of its own.
class ThreadedExchange final : public PendingExchange {
 public:
  ThreadedExchange(Transport& transport, Request request, std::optional<Deadline> deadline)
      : transport_(transport), request_(std::move(request)), deadline_(deadline) {
    try {
      thread_ = std::thread([this] { result_ = guarded(); });
    } catch (const std::system_error&) {
      // No thread to be had: wait() runs the exchange itself.
    }
  }
  ~ThreadedExchange() override {
    if (thread_.joinable()) thread_.join();
  }
  ThreadedExchange(const ThreadedExchange&) = delete;
  ThreadedExchange& operator=(const ThreadedExchange&) = delete;

  platform::Result<Response> wait() override {
    if (thread_.joinable()) {
      thread_.join();
    } else {
      result_ = guarded();
    }
    return std::move(result_);
  }

 private:
  // Nothing may leave a thread's function: it would end the process.
  platform::Result<Response> guarded() {
    try {
      return transport_.exchange(request_, deadline_);
    } catch (...) {
      return platform::errorOfThrown(std::current_exception());
    }
  }

  Transport& transport_;
  const Request request_;
  const std::optional<Deadline> deadline_;
  platform::Result<Response> result_ = platform::Error("not run");
  std::thread thread_;
};

}  // namespace

std::unique_ptr<PendingExchange> Transport::start(const Request& request,
                                                  std::optional<Deadline> deadline) {
  return std::make_unique<ThreadedExchange>(*this, request, deadline);
}

}  // namespace kestrel::platform::http
