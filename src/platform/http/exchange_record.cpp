/*
 * Builds what an observer is given of an exchange: the record itself, and the header and proxy
 * parts of its detail. Redaction comes first and visibleText second, so the redacting functions
 * see the URL or header value as it was given. A failed outcome and an answer whose body failed
 * both end up in the record's failure text.
 */
#include "platform/http/exchange_record.h"

#include "platform/http/proxy_choice.h"
#include "platform/http/redaction.h"
#include "platform/http/url.h"
#include "platform/text/quote.h"

namespace kestrel::platform::http {
namespace {

constexpr std::size_t kShownNameLimit = 256;

}  // namespace

double ExchangeTimer::elapsedMs() const {
  // Counted in microseconds so the fraction survives the division: 1500 of them give 1.5, where
  // whole milliseconds would give 1.
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start_);
  return static_cast<double>(elapsed.count()) / 1000.0;
}

ExchangeRecord exchangeRecord(const Request& request, const platform::Result<Response>& outcome,
                              const ExchangeTimer& timer) {
  ExchangeRecord record;
  record.totalMs = timer.elapsedMs();
  record.method = text::visibleText(request.method);
  record.url = text::visibleText(redactedUrl(request.url));
  // Without an answer, status and bytes keep their zeros.
  if (!outcome) {
    record.failure = text::visibleText(outcome.error().text());
    return record;
  }
  record.status = outcome->status;
  record.bytes = outcome->body.size();
  if (outcome->bodyError) record.failure = text::visibleText(outcome->bodyError->text());
  return record;
}

void addTracedHeader(Headers& headers, std::string_view name, std::string_view value) {
  // Later headers are dropped without a mark; the first ones stay.
  if (headers.size() >= kMaxTracedHeaders) return;
  headers.push_back({text::visibleText(name, kShownNameLimit),
                     text::visibleText(redactedHeaderValue(name, value))});
}

ExchangeDetail withProxyChoice(ExchangeDetail detail, const TransportSettings& settings,
                               const std::string& url) {
  const auto parsed = parseUrl(url);
  if (!parsed) {
    detail.proxy = "direct";
    detail.proxyReason = "URL not understood";
    return detail;
  }
  ProxyChoice choice = proxyChoiceFor(settings, *parsed);
  detail.proxy = text::visibleText(choice.proxy);
  detail.proxyReason = text::visibleText(choice.reason);
  return detail;
}

}  // namespace kestrel::platform::http
