/*
 * Feeds hand-made exchange records to the observer and reads back what a fake logger collected.
 * The first test compares the message and the set of field names at both trace levels, the second
 * the values of chosen fields. The last one swaps in a logger that ends the run on writing, to
 * show that the trace does not pass this on.
 */
#include "cmd/exchange_log.h"

#include <gtest/gtest.h>

#include <set>

#include "fake_context_logger.h"
#include "platform/process/process.h"

namespace kestrel::cmd {
namespace {

using platform::http::ExchangeDetail;
using platform::http::ExchangeRecord;
using testing::FakeContextLogger;

// Compared as a whole set, so an extra field fails the test just as a missing one does.
const std::set<std::string> kInfoFields = {"method", "url", "status", "bytes", "ms", "failure"};
// The info fields plus those of the detail; a field added to withDetail must be added here too.
const std::set<std::string> kDebugFields = {"method",
                                            "url",
                                            "status",
                                            "bytes",
                                            "ms",
                                            "failure",
                                            "dns_ms",
                                            "connect_ms",
                                            "proxy_connect_ms",
                                            "tls_ms",
                                            "first_byte_ms",
                                            "tls_version",
                                            "tls_cipher",
                                            "http_version",
                                            "proxy",
                                            "proxy_reason",
                                            "proxy_status",
                                            "reused",
                                            "opened_ahead",
                                            "redirect",
                                            "request_headers",
                                            "response_headers"};

// Drops the values, so that lines of different exchanges can be compared by their field names
// alone.
std::set<std::string> keysOf(const log::Fields& fields) {
  std::set<std::string> keys;
  for (const auto& [key, value] : fields) keys.insert(key);
  return keys;
}

// An answered exchange that leaves the detail unset, which at debug level exercises the defaults.
ExchangeRecord answered() {
  ExchangeRecord r;
  r.method = "POST";
  r.url = "https://login.example/oauth/token?mfa_token=***";
  r.status = 200;
  r.bytes = 1234;
  // Has more digits than the log keeps, so that the rounding shows.
  r.totalMs = 12.3456789;
  return r;
}

// An exchange that got no answer: status is not set here, and the proxy's own 403 goes into the
// detail, where it must not be taken for the exchange's status.
ExchangeRecord failedWithDetail() {
  ExchangeRecord r;
  r.method = "GET";
  r.url = "https://zones.example/v1/orlan/zones";
  r.failure = "CONNECT tunnel failed, response 403";
  ExchangeDetail d;
  d.proxy = "http://***@proxy:3128";
  d.proxyReason = "HTTPS_PROXY";
  d.proxyStatus = 403;
  d.connectMs = 0.5;
  // Two headers, to show that their order is kept. The values are masked before they reach the
  // log, which writes them as they are.
  d.requestHeaders = {{"Authorization", "***"}, {"Accept", "application/json"}};
  r.detail = d;
  return r;
}

// Crosses both levels with a record that has detail and one that has none: the level alone decides
// the fields, not what the record holds.
TEST(ExchangeLogTest, OneInfoLinePerExchangeWithTheSameFieldsInEach) {
  const struct {
    std::string name;
    TraceLevel level;
    ExchangeRecord record;
    std::string message;
    std::set<std::string> fields;
  } cases[] = {
      {"info, answered", TraceLevel::kInfo, answered(),
       "POST https://login.example/oauth/token?mfa_token=*** 200", kInfoFields},
      {"info, failed: the detail is left out", TraceLevel::kInfo, failedWithDetail(),
       "GET https://zones.example/v1/orlan/zones failed", kInfoFields},
      {"debug, answered without detail", TraceLevel::kDebug, answered(),
       "POST https://login.example/oauth/token?mfa_token=*** 200", kDebugFields},
      {"debug, failed", TraceLevel::kDebug, failedWithDetail(),
       "GET https://zones.example/v1/orlan/zones failed", kDebugFields},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh logger for each case, so that the count of one entry below holds.
    auto logger = std::make_shared<FakeContextLogger>();
    const auto observer = exchangeLog(logger, c.level);
    EXPECT_EQ(observer->wantsDetail(), c.level == TraceLevel::kDebug);
    observer->exchanged(c.record);
    // An assertion that stops the test, because the next line reads the first entry.
    ASSERT_EQ(logger->entries().size(), 1u);
    const auto& entry = logger->entries()[0];
    EXPECT_EQ(entry.level, log::Level::kInfo);
    EXPECT_EQ(entry.message, c.message);
    EXPECT_EQ(keysOf(entry.fields), c.fields);
    EXPECT_EQ(entry.fields.at("url"), log::FieldValue(c.record.url));
    EXPECT_EQ(entry.fields.at("status"), log::FieldValue(c.record.status));
    EXPECT_EQ(entry.fields.at("failure"), log::FieldValue(c.record.failure));
  }
}

TEST(ExchangeLogTest, ValuesOfTheFields) {
  auto logger = std::make_shared<FakeContextLogger>();
  exchangeLog(logger, TraceLevel::kDebug)->exchanged(answered());
  exchangeLog(logger, TraceLevel::kDebug)->exchanged(failedWithDetail());
  ASSERT_EQ(logger->entries().size(), 2u);
  const auto& ok = logger->entries()[0].fields;
  EXPECT_EQ(ok.at("bytes"), log::FieldValue(1234));
  // 12.3456789 times 1000 is 12345.6789, which rounds to 12346 and gives 12.346.
  EXPECT_EQ(ok.at("ms"), log::FieldValue(12.346));
  EXPECT_EQ(ok.at("reused"), log::FieldValue(false));
  EXPECT_EQ(ok.at("opened_ahead"), log::FieldValue(false));
  // The record had no detail, so an empty list is logged and the field is still there.
  EXPECT_EQ(ok.at("request_headers"), log::FieldValue(boost::json::array()));
  const auto& failed = logger->entries()[1].fields;
  EXPECT_EQ(failed.at("proxy"), log::FieldValue("http://***@proxy:3128"));
  EXPECT_EQ(failed.at("proxy_status"), log::FieldValue(403));
  EXPECT_EQ(failed.at("connect_ms"), log::FieldValue(0.5));
  EXPECT_EQ(failed.at("request_headers"), log::toFieldValue(std::vector<std::string>{
                                              "Authorization: ***", "Accept: application/json"}));
}

// A logger whose output fails the way the console's standard error does.
class EndingLogger final : public log::ContextLogger {
 protected:
  // The message does not matter; reaching this call is what ends the run.
  void write(log::Level, const log::Message&, log::SourceLocation) const override {
    // The test gets past this only because the call unwinds into the catch in exchanged.
    platform::process::endRun(1);
  }
  // Returns another EndingLogger, because the line is written through the last logger of the chain
  // and that one must fail too.
  std::shared_ptr<const log::ContextLogger> withField(std::string_view,
                                                      log::FieldValue) const override {
    return std::make_shared<EndingLogger>();
  }
  std::shared_ptr<const log::ContextLogger> withError(std::optional<std::string>) const override {
    return std::make_shared<EndingLogger>();
  }
};

// Both levels are tried, since the debug line takes the longer path through withDetail before it
// fails.
TEST(ExchangeLogTest, ALineThatCannotBeWrittenLeavesTheRunAsItIs) {
  for (const TraceLevel level : {TraceLevel::kInfo, TraceLevel::kDebug}) {
    EXPECT_NO_THROW(exchangeLog(std::make_shared<EndingLogger>(), level)->exchanged(answered()));
  }
}

}  // namespace
}  // namespace kestrel::cmd
