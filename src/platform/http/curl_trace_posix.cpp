#include "platform/http/curl_trace_posix.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <string>

#include "platform/http/exchange_record.h"
#include "platform/http/redaction.h"
#include "platform/text/quote.h"

namespace kestrel::platform::http {
namespace {

double millisecondsOf(curl_off_t microseconds) {
  return static_cast<double>(std::max<curl_off_t>(microseconds, 0)) / 1000.0;
}

curl_off_t timeOf(CURL* handle, CURLINFO info) {
  curl_off_t value = 0;
  curl_easy_getinfo(handle, info, &value);
  return value;
}

std::string_view withoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// A "Name: value" line into the trace's headers; a line without a colon
// is no header.
void addHeader(Headers& headers, std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  addTracedHeader(headers, line.substr(0, colon), value);
}

std::string httpVersionText(long version) {
  switch (version) {
    case CURL_HTTP_VERSION_1_0:
      return "1.0";
    case CURL_HTTP_VERSION_1_1:
      return "1.1";
    case CURL_HTTP_VERSION_2_0:
      return "2";
    default:
      return version == 0 ? "" : std::to_string(version);
  }
}

}  // namespace

void CurlTrace::attach(CURL* handle) {
  start_ = Clock::now();
  curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, &CurlTrace::onDebug);
  curl_easy_setopt(handle, CURLOPT_DEBUGDATA, this);
  curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
}

// Called from C: nothing may be thrown through it.
int CurlTrace::onDebug(CURL* handle, curl_infotype type, char* data, size_t size, void* user) {
  auto* trace = static_cast<CurlTrace*>(user);
  try {
    if (type == CURLINFO_HEADER_OUT) trace->sent(handle, std::string_view(data, size));
    if (type == CURLINFO_HEADER_IN) trace->received(withoutLineEnd(std::string_view(data, size)));
  } catch (...) {
    // A trace that cannot be kept whole is no reason to fail the exchange.
  }
  return 0;
}

// libcurl hands over a request's header block whole, request line first.
// The request line is left out: its path holds the query, secrets and all,
// and the record's URL shows it redacted.
void CurlTrace::sent(CURL* handle, std::string_view block) {
  if (block.substr(0, 8) == "CONNECT ") {
    if (!tunnelAsked_) tunnelAsked_ = Clock::now();
    inTunnel_ = true;
    return;
  }
  inTunnel_ = false;
  requestSent_ = true;
  detail_.requestHeaders.clear();
  std::size_t lineEnd = block.find('\n');
  while (lineEnd != std::string_view::npos) {
    block.remove_prefix(lineEnd + 1);
    lineEnd = block.find('\n');
    const std::string_view line = withoutLineEnd(block.substr(0, lineEnd));
    if (!line.empty()) addHeader(detail_.requestHeaders, line);
  }
  // The request goes out once the TLS session stands: its version and
  // cipher can be read now, on the transfer's own thread.
  curl_tlssessioninfo* session = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || !session ||
      session->backend != CURLSSLBACKEND_OPENSSL || !session->internals) {
    return;
  }
  const auto* ssl = static_cast<const SSL*>(session->internals);
  if (const char* version = SSL_get_version(ssl)) detail_.tlsVersion = version;
  if (const char* cipher = SSL_get_cipher_name(ssl)) detail_.tlsCipher = cipher;
}

void CurlTrace::received(std::string_view line) {
  if (line.substr(0, 5) == "HTTP/") {
    const std::size_t space = line.find(' ');
    blockStatus_ = 0;
    if (space != std::string_view::npos && line.size() >= space + 4) {
      for (const char c : line.substr(space + 1, 3)) {
        blockStatus_ = c >= '0' && c <= '9' ? blockStatus_ * 10 + (c - '0') : -1000;
      }
    }
    if (!inTunnel_) detail_.responseHeaders.clear();
    return;
  }
  if (line.empty()) {
    if (inTunnel_ && blockStatus_ >= 200) tunnelAnswered_ = Clock::now();
    return;
  }
  if (!inTunnel_) addHeader(detail_.responseHeaders, line);
}

void CurlTrace::finish(CURL* handle) {
  const curl_off_t lookup = timeOf(handle, CURLINFO_NAMELOOKUP_TIME_T);
  const curl_off_t connect = timeOf(handle, CURLINFO_CONNECT_TIME_T);
  const curl_off_t secured = timeOf(handle, CURLINFO_APPCONNECT_TIME_T);
  const curl_off_t firstByte = timeOf(handle, CURLINFO_STARTTRANSFER_TIME_T);
  using std::chrono::duration_cast;
  using std::chrono::microseconds;
  detail_.nameLookupMs = millisecondsOf(lookup);
  // libcurl counts the connection as made only once a tunnel through the
  // proxy stands; for a refused tunnel, the CONNECT's start tells instead.
  if (connect > 0) {
    detail_.connectMs = millisecondsOf(connect - lookup);
  } else if (tunnelAsked_) {
    detail_.connectMs =
        millisecondsOf(duration_cast<microseconds>(*tunnelAsked_ - start_).count() - lookup);
  }
  curl_off_t tunnelled = 0;
  if (tunnelAsked_ && tunnelAnswered_) {
    detail_.proxyConnectMs =
        millisecondsOf(duration_cast<microseconds>(*tunnelAnswered_ - *tunnelAsked_).count());
    tunnelled = duration_cast<microseconds>(*tunnelAnswered_ - start_).count();
  }
  if (secured > 0) detail_.tlsMs = millisecondsOf(secured - std::max(connect, tunnelled));
  detail_.firstByteMs = millisecondsOf(firstByte);

  long version = 0;
  curl_easy_getinfo(handle, CURLINFO_HTTP_VERSION, &version);
  if (blockStatus_ > 0 && !inTunnel_) detail_.httpVersion = httpVersionText(version);
  long proxyStatus = 0;
  curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &proxyStatus);
  detail_.proxyStatus = static_cast<int>(proxyStatus);
  long connections = 0;
  curl_easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &connections);
  detail_.reused = requestSent_ && connections == 0;
  // libcurl counts the search for a kept connection as its name lookup.
  if (detail_.reused) detail_.nameLookupMs = 0;
  char* target = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target) {
    detail_.redirectTo = text::visibleText(redactedUrl(target));
  }
}

}  // namespace kestrel::platform::http
