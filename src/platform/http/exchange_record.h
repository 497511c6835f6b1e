// The parts of an exchange record that every transport makes the same way:
// what the request and its outcome show, redacted and made visible.
#pragma once

#include <chrono>

#include "platform/http/exchange_observer.h"
#include "platform/http/message.h"
#include "platform/http/transport.h"
#include "platform/result.h"

namespace kestrel::platform::http {

// Started when the exchange is.
class ExchangeTimer {
 public:
  double elapsedMs() const;

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Method, redacted URL, status, body size, time and the failure text (the
// exchange's error, or its answer's bodyError), made visible and cut as
// other text from elsewhere is.
ExchangeRecord exchangeRecord(const Request& request, const platform::Result<Response>& outcome,
                              const ExchangeTimer& timer);

// Header lines a trace keeps of one request or answer: at most this many,
// the peer's being its text.
inline constexpr std::size_t kMaxTracedHeaders = 100;

// Appends the header as a trace shows it (its value redacted, name and value
// made visible and cut), unless `headers` holds kMaxTracedHeaders already.
void addTracedHeader(Headers& headers, std::string_view name, std::string_view value);

// `detail` with the proxy the transport chose for `url` and why.
ExchangeDetail withProxyChoice(ExchangeDetail detail, const TransportSettings& settings,
                               const std::string& url);

}  // namespace kestrel::platform::http
