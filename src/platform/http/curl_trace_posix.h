// What libcurl tells of one transfer beyond its answer, gathered for a
// detailed exchange record: the phases' times, the TLS session, the proxy's
// answer to CONNECT, connection reuse and the header lines (never the
// bodies), through libcurl's debug callback.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <optional>

#include "platform/http/exchange_observer.h"

namespace kestrel::platform::http {

class CurlTrace {
 public:
  // Before the transfer: turns the debug callback on for `handle`. The
  // trace must stay where it is until the transfer has ended.
  void attach(CURL* handle);
  // After the transfer, before the handle is reset: the times and facts
  // only the handle knows. The proxy fields are the caller's to fill.
  void finish(CURL* handle);

  // The transfer was started ahead of its request's turn.
  void markOpenedAhead() { detail_.openedAhead = true; }

  const ExchangeDetail& detail() const { return detail_; }

 private:
  static int onDebug(CURL* handle, curl_infotype type, char* data, size_t size, void* user);
  void sent(CURL* handle, std::string_view block);
  void received(std::string_view line);

  using Clock = std::chrono::steady_clock;
  Clock::time_point start_ = Clock::now();
  std::optional<Clock::time_point> tunnelAsked_;
  std::optional<Clock::time_point> tunnelAnswered_;
  bool inTunnel_ = false;     // header lines now are the proxy's answer to CONNECT
  bool requestSent_ = false;  // the request itself (not a CONNECT) went out
  int blockStatus_ = 0;       // status of the header block being read
  ExchangeDetail detail_;
};

}  // namespace kestrel::platform::http
