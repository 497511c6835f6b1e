// A Transport that records every request and answers from a script, for
// tests of anything that makes HTTP calls. Exchanges may come from several
// threads at once (a listing fetches pages ahead); `fallback` must then
// allow that too.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/transport.h"

namespace kestrel::testing {

class FakeTransport final : public platform::http::Transport {
 public:
  using Request = platform::http::Request;
  using Response = platform::http::Response;
  using Result = platform::Result<Response>;

  // Answers are used in order; when they run out, `fallback` answers, and
  // without one every request gets 200 with an empty body.
  void reply(int status, std::string body = {}, platform::http::Headers headers = {}) {
    answers_.push_back(Response{status, std::move(headers), std::move(body)});
  }
  void fail(std::string cause) { answers_.push_back(platform::Error(std::move(cause))); }
  // An answer whose headers arrived but whose body broke off after `partBody`.
  void replyCut(int status, std::string partBody, std::string cause,
                platform::http::Headers headers = {}) {
    answers_.push_back(Response{status, std::move(headers), std::move(partBody),
                                platform::Error(std::move(cause))});
  }

  std::function<Result(const Request&)> fallback;

  Result exchange(const Request& request,
                  std::optional<platform::http::Deadline> deadline) override {
    {
      const std::lock_guard guard(lock_);
      requests.push_back(request);
      deadlines.push_back(deadline);
      if (!answers_.empty()) {
        Result next = std::move(answers_.front());
        answers_.pop_front();
        return next;
      }
    }
    if (fallback) return fallback(request);
    return Response{200, {}, {}};
  }

  std::vector<Request> requests;
  std::vector<std::optional<platform::http::Deadline>> deadlines;

 private:
  std::mutex lock_;
  std::deque<Result> answers_;
};

}  // namespace kestrel::testing
