// One HTTP call: a new Client per call over the process-wide Transport.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "platform/http/message.h"
#include "platform/http/transport.h"
#include "platform/http/url.h"
#include "platform/result.h"

namespace kestrel::platform::http {

class Client;

// A call started by Client::start and not yet taken. Destroyed untaken, it
// waits for its first exchange to end (see PendingExchange).
class PendingCall {
 public:
  PendingCall(PendingCall&&) = default;
  PendingCall& operator=(PendingCall&&) = default;

  // What Client::send would have given: waits for the first answer and
  // follows its redirects (each further request in turn). At most once.
  platform::Result<Response> wait();

 private:
  friend class Client;
  PendingCall(Transport& transport, Request original, std::optional<Deadline> deadline)
      : transport_(&transport), original_(std::move(original)), deadline_(deadline) {}

  Transport* transport_;
  Request original_;
  std::optional<Deadline> deadline_;
  std::optional<platform::Error> failed_;  // the request's own fault: nothing was sent
  std::optional<Url> firstUrl_;
  std::unique_ptr<PendingExchange> first_;
};

class Client {
 public:
  // `timeout` bounds the whole call: connecting, sending, every redirect
  // and reading the last body. None: only the transport's own limits.
  explicit Client(Transport& transport,
                  std::optional<std::chrono::milliseconds> timeout = std::nullopt)
      : transport_(transport), timeout_(timeout) {}

  // Sends the request and follows redirects (301, 302, 303, 307, 308 with a
  // Location) while the call has made at most 10 requests. Safe forms:
  // - only https URLs are requested, the first and every redirect target;
  // - a header value holding CR, LF or another control character but tab
  //   fails the call before sending;
  // - "Authorization" and "Cookie" go to a redirect target only at the
  //   first request's origin: the same scheme, host (in any letter case)
  //   and port (443 when none is written);
  // - 301, 302, 303 turn a POST into a GET without body, and fail the call
  //   for any other method but GET and HEAD (a DELETE or PUT is never
  //   carried out as a GET);
  // - 307 and 308 repeat the method and body, and fail the call before
  //   sending when the target is not the first request's origin.
  // Any answer that is not followed is the result, whatever its status. A
  // failure's text names the method and URL: Get "https://h/p": <cause>; so
  // does the result's bodyError, set when its body could not be read whole
  // (a followed redirect's body is not looked at).
  platform::Result<Response> send(const Request& request);

  // The same call with its first request started now (see Transport::start)
  // and the rest left to PendingCall::wait. A request that fails the checks
  // above is not sent; wait() gives its error.
  PendingCall start(const Request& request);

 private:
  std::optional<Deadline> deadline() const;
  static platform::Result<Url> check(const Request& request);

  Transport& transport_;
  std::optional<std::chrono::milliseconds> timeout_;
};

}  // namespace kestrel::platform::http
