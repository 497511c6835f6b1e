/*
 * Turns each HTTP exchange reported to it into one structured log line. exchangeLog hands out an
 * ExchangeLog as an observer; its wantsDetail tells whether the costlier detail is of use, and
 * exchanged passes the record to write. There the line grows field by field from the shared logger
 * and is sent once at the end. The shared logger itself is never replaced, so no field carries
 * over to the next exchange.
 */
#include "cmd/exchange_log.h"

#include <cmath>
#include <string>
#include <vector>

namespace kestrel::cmd {
namespace {

using platform::http::ExchangeDetail;
using platform::http::ExchangeRecord;
using platform::http::Headers;
using Logger = std::shared_ptr<const log::ContextLogger>;

// Times to the microsecond: finer is noise, coarser hides a fast exchange.
double rounded(double ms) { return std::round(ms * 1000.0) / 1000.0; }

std::vector<std::string> headerLines(const Headers& headers) {
  std::vector<std::string> lines;
  lines.reserve(headers.size());
  for (const auto& h : headers) lines.push_back(h.name + ": " + h.value);
  return lines;
}

// Each WithField returns the logger to go on with, so a result that is not assigned loses its
// field. Nothing is skipped when blank, which keeps the keys the same in every debug line.
Logger withDetail(Logger logger, const ExchangeDetail& d) {
  logger = logger->WithField("dns_ms", rounded(d.nameLookupMs));
  logger = logger->WithField("connect_ms", rounded(d.connectMs));
  logger = logger->WithField("proxy_connect_ms", rounded(d.proxyConnectMs));
  logger = logger->WithField("tls_ms", rounded(d.tlsMs));
  logger = logger->WithField("first_byte_ms", rounded(d.firstByteMs));
  logger = logger->WithField("tls_version", d.tlsVersion);
  logger = logger->WithField("tls_cipher", d.tlsCipher);
  logger = logger->WithField("http_version", d.httpVersion);
  logger = logger->WithField("proxy", d.proxy);
  logger = logger->WithField("proxy_reason", d.proxyReason);
  logger = logger->WithField("proxy_status", d.proxyStatus);
  logger = logger->WithField("reused", d.reused);
  logger = logger->WithField("opened_ahead", d.openedAhead);
  logger = logger->WithField("redirect", d.redirectTo);
  logger = logger->WithField("request_headers", headerLines(d.requestHeaders));
  return logger->WithField("response_headers", headerLines(d.responseHeaders));
}

class ExchangeLog final : public platform::http::ExchangeObserver {
 public:
  ExchangeLog(Logger logger, TraceLevel level) : logger_(std::move(logger)), level_(level) {}

  // At info level write ignores the detail even if a record carries one.
  bool wantsDetail() const override { return level_ == TraceLevel::kDebug; }

  void exchanged(const ExchangeRecord& record) override {
    // The trace only watches the run: a line that cannot be made or written
    // (standard error closed, memory short) must not change how it ends,
    // nor leave a thread that fetches pages ahead.
    try {
      write(record);
    } catch (...) {
    }
  }

 private:
  void write(const ExchangeRecord& record) const {
    Logger line = logger_->WithField("method", record.method);
    line = line->WithField("url", record.url);
    line = line->WithField("status", record.status);
    line = line->WithField("bytes", static_cast<std::uint64_t>(record.bytes));
    line = line->WithField("ms", rounded(record.totalMs));
    line = line->WithField("failure", record.failure);
    if (level_ == TraceLevel::kDebug) {
      // A record without detail logs the defaults, such as empty header lists, instead of dropping
      // the fields.
      line = withDetail(line, record.detail.value_or(ExchangeDetail{}));
    }
    // A status of 0 means that no answer came. An error status is still an answer: a 404 ends the
    // message with "404", not "failed".
    const std::string outcome = record.status != 0 ? std::to_string(record.status) : "failed";
    line->Info(record.method + " " + record.url + " " + outcome);
  }

  // Shared ownership keeps the logger alive for as long as the observer is.
  Logger logger_;
  TraceLevel level_;
};

}  // namespace

std::shared_ptr<platform::http::ExchangeObserver> exchangeLog(
    std::shared_ptr<const log::ContextLogger> logger, TraceLevel level) {
  return std::make_shared<ExchangeLog>(std::move(logger), level);
}

}  // namespace kestrel::cmd
