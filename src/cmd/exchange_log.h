// The trace of a run's HTTPS exchanges: each exchange the transport reports
// becomes one line on the service logger, at info level whatever the trace
// level, with the same fields in every line of a run.
#pragma once

#include <memory>

#include "cmd/trace_level.h"
#include "log/context_logger.h"
#include "platform/http/exchange_observer.h"

namespace kestrel::cmd {

// Fields of every line: method, url, status (0: no answer), bytes, ms,
// failure ("" when none); the message is "<method> <url> <status>", or
// "... failed". At kDebug also dns_ms, connect_ms, proxy_connect_ms,
// tls_ms, first_byte_ms, tls_version, tls_cipher, http_version, proxy,
// proxy_reason, proxy_status, reused, opened_ahead, redirect, request_headers and
// response_headers (lists of "Name: value"). `level` must not be kOff.
std::shared_ptr<platform::http::ExchangeObserver> exchangeLog(
    std::shared_ptr<const log::ContextLogger> logger, TraceLevel level);

}  // namespace kestrel::cmd
