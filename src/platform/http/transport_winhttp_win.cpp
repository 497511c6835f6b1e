// The transport over WinHTTP. Session handles hold the pools of connections
// (one per origin, see sessionFor), so connections and TLS sessions are
// reused within a run; each exchange opens its own connection and request
// handles on them.
//
// Certificates: against the Windows store by default. With SSL_CERT_FILE,
// the bundle is the only set of roots: WinHTTP is told to accept an unknown
// root, and before the request goes out (in the SENDING_REQUEST callback, so
// no header or body reaches an unverified server) the chain is built here
// against the bundle and its error status, its root and the SSL policy with
// the host name are all checked.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: the WinHTTP and crypt32 headers rely on its types.
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http/ca_bundle.h"
#include "platform/http/exchange_record.h"
#include "platform/http/low_speed.h"
#include "platform/http/redaction.h"
#include "platform/http/transport.h"
#include "platform/http/url.h"
#include "platform/text/pem_block.h"
#include "platform/text/quote.h"
#include "platform/text/utf16.h"

#ifndef WINHTTP_OPTION_DECOMPRESSION
#define WINHTTP_OPTION_DECOMPRESSION 118
#define WINHTTP_DECOMPRESSION_FLAG_GZIP 0x00000001
#endif
#ifndef WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL
#define WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL 133
#define WINHTTP_PROTOCOL_FLAG_HTTP2 0x1
#endif

namespace kestrel::platform::http {
namespace {

constexpr int kConnectTimeoutMs = 30000;
// Waiting for an answer's headers, an exchange that receives nothing for
// this long fails (WinHTTP's receive timeout counts per read). Its body is
// read under the low-speed rule: each read waits no longer than the rule
// allows, so a trickle in bursts fails at the end of its first short window.
constexpr int kStallMs = 60000;
// No real answer comes near this; a bigger one is refused rather than held.
constexpr std::size_t kMaxBodyBytes = std::size_t{64} << 20;
constexpr std::size_t kInitialBodyBuffer = 512;
constexpr const wchar_t* kDefaultUserAgent = L"kestrel";
// Loopback is never reached through a proxy, whatever NO_PROXY says.
constexpr const char* kAlwaysDirect[] = {"localhost", "127.*", "[::1]", "<local>"};

class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET h = nullptr) : h_(h) {}
  ~InternetHandle() {
    if (h_ != nullptr) WinHttpCloseHandle(h_);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HINTERNET h_;
};

// A request handle, closed exactly once: by the exchange when it ends, by
// the certificate check before anything is sent, or by a cancellation on
// another thread (closing the handle is WinHTTP's way to stop a call that
// waits for the peer).
class RequestHandle {
 public:
  explicit RequestHandle(HINTERNET h) : h_(h) {}
  ~RequestHandle() { close(); }
  RequestHandle(const RequestHandle&) = delete;
  RequestHandle& operator=(const RequestHandle&) = delete;
  HINTERNET get() const { return h_; }
  void close() {
    const std::lock_guard guard(lock_);
    if (closed_) return;
    closed_ = true;
    WinHttpCloseHandle(h_);
  }

 private:
  HINTERNET h_;
  std::mutex lock_;
  bool closed_ = false;
};

class CertStore {
 public:
  explicit CertStore(HCERTSTORE s = nullptr) : s_(s) {}
  ~CertStore() {
    if (s_ != nullptr) CertCloseStore(s_, 0);
  }
  CertStore(const CertStore&) = delete;
  CertStore& operator=(const CertStore&) = delete;
  HCERTSTORE get() const { return s_; }

 private:
  HCERTSTORE s_;
};

struct CertContextFree {
  void operator()(const CERT_CONTEXT* c) const { CertFreeCertificateContext(c); }
};
struct ChainFree {
  void operator()(const CERT_CHAIN_CONTEXT* c) const { CertFreeCertificateChain(c); }
};

std::wstring wide(std::string_view s) { return text::utf8ToWide(s); }

// The cause of a failed WinHTTP call, worded like the POSIX transport's.
std::string describe(DWORD code, const Url& url) {
  const std::string where = url.hostname + " port " + (url.port.empty() ? "443" : url.port);
  switch (code) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "Could not resolve host: " + url.hostname;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "Failed to connect to " + where + ": Couldn't connect to server";
    case ERROR_WINHTTP_TIMEOUT:
      return "Operation timed out";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "Connection to " + where + " was reset or closed";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "Invalid or empty reply from server";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
      return "SSL certificate problem: the server's certificate is not trusted for " + url.hostname;
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return "SSL connect error: the TLS handshake with " + url.hostname +
             " failed (an untrusted certificate, or no common protocol)";
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      return "Operation cancelled";
    default:
      break;
  }
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                     FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 GetModuleHandleW(L"winhttp.dll"), code, 0,
                                 reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string reason =
      n != 0 ? text::wideToUtf8(std::wstring_view(buffer, n)) : "error " + std::to_string(code);
  if (buffer != nullptr) LocalFree(buffer);
  while (!reason.empty() && std::string_view("\r\n .").find(reason.back()) != std::string::npos) {
    reason.pop_back();
  }
  return reason;
}

std::string tooLargeText() {
  return "the answer's body is larger than " + std::to_string(kMaxBodyBytes >> 20) + " MiB";
}

// WinHTTP's bypass list from NO_PROXY: "example.com" also covers its
// subdomains, as the POSIX transport reads it; "*" sends nothing through the
// proxy.
std::string bypassList(const std::string& noProxy) {
  std::string list;
  const auto add = [&list](std::string_view entry) {
    if (!list.empty()) list += ';';
    list += entry;
  };
  std::string_view rest = noProxy;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    std::string_view entry = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
    while (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
    if (entry.empty()) continue;
    if (entry == "*") return "*";
    add(entry);
    add("*." + std::string(entry));
  }
  for (const char* direct : kAlwaysDirect) add(direct);
  return list;
}

// "host:port" of a proxy URL, as WinHTTP names a proxy.
std::string proxyServer(const std::string& proxy) {
  std::string_view s = proxy;
  if (const auto scheme = s.find("://"); scheme != std::string_view::npos) {
    s.remove_prefix(scheme + 3);
  }
  if (const auto at = s.rfind('@'); at != std::string_view::npos) s.remove_prefix(at + 1);
  if (const auto slash = s.find('/'); slash != std::string_view::npos) s = s.substr(0, slash);
  return std::string(s);
}

// The certificates of SSL_CERT_FILE's bundle in a store of their own. The
// file is read as the POSIX transport reads it: a regular file of bounded
// size, or an error naming the variable.
HCERTSTORE loadBundle(const std::string& path, std::string& error) {
  const auto read = readCaFile(path);
  if (!read) {
    error = read.error().text();
    return nullptr;
  }
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  if (store == nullptr) {
    error = "cannot create a certificate store";
    return nullptr;
  }
  std::string_view rest = *read;
  int added = 0;
  for (;;) {
    const auto block = text::firstPemBlock(rest);
    if (!block) break;
    if (block->label == "CERTIFICATE" &&
        CertAddEncodedCertificateToStore(
            store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(block->bytes.data()),
            static_cast<DWORD>(block->bytes.size()), CERT_STORE_ADD_USE_EXISTING, nullptr)) {
      ++added;
    }
    const std::string endLine = "-----END " + block->label + "-----";
    const auto end = rest.find(endLine);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + endLine.size());
  }
  if (added == 0) {
    CertCloseStore(store, 0);
    error = "SSL_CERT_FILE " + path + ": no certificates in it";
    return nullptr;
  }
  return store;
}

// What the SENDING_REQUEST callback found about the server's certificate.
struct Verification {
  HCERTSTORE roots = nullptr;
  std::wstring host;
  bool checked = false;
  std::string failure;
  RequestHandle* handle = nullptr;
};

std::string checkChain(HINTERNET request, const Verification& v) {
  const CERT_CONTEXT* raw = nullptr;
  DWORD size = sizeof raw;
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &raw, &size) ||
      raw == nullptr) {
    return "SSL certificate problem: no certificate from the server";
  }
  const std::unique_ptr<const CERT_CONTEXT, CertContextFree> cert(raw);

  // The server's own intermediates come in the certificate's store.
  CertStore extra(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
  if (extra.get() == nullptr) return "SSL certificate problem: cannot create a store";
  CertAddStoreToCollection(extra.get(), v.roots, 0, 0);
  if (cert->hCertStore != nullptr) CertAddStoreToCollection(extra.get(), cert->hCertStore, 0, 0);

  char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
  char* usages[] = {serverAuth};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  const CERT_CHAIN_CONTEXT* rawChain = nullptr;
  if (!CertGetCertificateChain(nullptr, cert.get(), nullptr, extra.get(), &para, 0, nullptr,
                               &rawChain)) {
    return "SSL certificate problem: cannot build the certificate chain";
  }
  const std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree> chain(rawChain);

  // The bundle's roots are unknown to the system; every other fault counts.
  const DWORD errors = chain->TrustStatus.dwErrorStatus & ~CERT_TRUST_IS_UNTRUSTED_ROOT;
  if (errors != CERT_TRUST_NO_ERROR || chain->cChain == 0 || chain->rgpChain[0]->cElement == 0) {
    return "SSL certificate problem: unable to get local issuer certificate";
  }
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
  const CERT_CONTEXT* root = simple->rgpElement[simple->cElement - 1]->pCertContext;
  const CERT_CONTEXT* known =
      CertFindCertificateInStore(v.roots, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr);
  if (known == nullptr) return "SSL certificate problem: unable to get local issuer certificate";
  CertFreeCertificateContext(known);

  HTTPSPolicyCallbackData ssl{};
  ssl.cbStruct = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
  ssl.pwszServerName = const_cast<wchar_t*>(v.host.c_str());
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.dwFlags = CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status) ||
      status.dwError != 0) {
    return "SSL: certificate subject name does not match target host name '" +
           text::wideToUtf8(v.host) + "'";
  }
  return {};
}

void CALLBACK onStatus(HINTERNET request, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
  if (status != WINHTTP_CALLBACK_STATUS_SENDING_REQUEST || context == 0) return;
  auto* v = reinterpret_cast<Verification*>(context);
  if (v->checked) return;  // once per connection is enough; the handle is per exchange
  v->checked = true;
  v->failure = checkChain(request, *v);
  // Closing the request now stops it before anything is sent.
  if (!v->failure.empty()) v->handle->close();
}

// Wine's WinHTTP keeps one pool of connections for the whole process, keyed
// by the server it connects to, which through a proxy is the proxy: a tunnel
// opened to one host would carry requests for another. There, proxied
// connections are not kept for reuse.
bool poolsTunnelsByProxy() {
  static const bool wine =
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

void setDword(HINTERNET h, DWORD option, DWORD value) {
  WinHttpSetOption(h, option, &value, sizeof value);
}

std::vector<Header> parseHeaders(const std::wstring& raw) {
  std::vector<Header> headers;
  const std::string all = text::wideToUtf8(raw);
  std::string_view rest = all;
  bool statusLine = true;
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
    if (statusLine) {
      statusLine = false;
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  return headers;
}

class WinHttpTransport final : public Transport {
 public:
  WinHttpTransport(TransportSettings settings, std::shared_ptr<ExchangeObserver> observer)
      : settings_(std::move(settings)),
        observer_(std::move(observer)),
        detailed_(observer_ && observer_->wantsDetail()) {
    if (!settings_.caFile.empty()) roots_ = loadBundle(settings_.caFile, setupError_);
  }

  ~WinHttpTransport() override {
    for (const auto& [origin, session] : sessions_) WinHttpCloseHandle(session);
    if (roots_ != nullptr) CertCloseStore(roots_, 0);
  }

  WinHttpTransport(const WinHttpTransport&) = delete;
  WinHttpTransport& operator=(const WinHttpTransport&) = delete;

  platform::Result<Response> exchange(const Request& request,
                                      std::optional<Deadline> deadline) override {
    if (!observer_) return exchangeWatched(request, deadline, nullptr);
    const ExchangeTimer timer;
    std::optional<WinTrace> trace;
    if (detailed_) trace.emplace(WinTrace{timer, {}});
    auto result = exchangeWatched(request, deadline, trace ? &*trace : nullptr);
    ExchangeRecord record = exchangeRecord(request, result, timer);
    if (trace) record.detail = withProxyChoice(std::move(trace->detail), settings_, request.url);
    observer_->exchanged(record);
    return result;
  }

 private:
  static constexpr const char* kCancelled = "cancelled";

  // What a detailed record holds as far as WinHTTP tells it: the times are
  // taken here around its calls, the headers are those set and received.
  struct WinTrace {
    const ExchangeTimer& timer;
    ExchangeDetail detail;
  };

  platform::Result<Response> exchangeWatched(const Request& request,
                                             std::optional<Deadline> deadline, WinTrace* trace) {
    const auto cancelled = [&request] {
      return request.cancellation != nullptr && request.cancellation->cancelled();
    };
    if (cancelled()) return platform::Error(kCancelled);
    auto result = exchangeOnce(request, deadline, trace);
    // A cancelled exchange fails on a closed handle, in whatever words.
    if (cancelled()) return platform::Error(kCancelled);
    return result;
  }

  platform::Result<Response> exchangeOnce(const Request& request, std::optional<Deadline> deadline,
                                          WinTrace* trace) {
    if (!setupError_.empty()) return platform::Error(setupError_);
    auto parsed = parseUrl(request.url);
    if (!parsed) return parsed.error();
    const Url& url = *parsed;
    if (url.scheme != "https")
      return platform::Error("Protocol \"" + url.scheme + "\" not supported");
    for (const auto& h : request.headers) {
      if (h.value.find_first_of("\r\n") != std::string::npos ||
          h.name.find_first_of("\r\n:") != std::string::npos) {
        return platform::Error("invalid header value for \"" + h.name + "\"");
      }
    }

    INTERNET_PORT port = INTERNET_DEFAULT_HTTPS_PORT;
    if (!url.port.empty()) port = static_cast<INTERNET_PORT>(std::stoi(url.port));
    std::string sessionError;
    HINTERNET session = sessionFor(url, sessionError);
    if (session == nullptr) return platform::Error(sessionError);
    InternetHandle connection(WinHttpConnect(session, wide(url.hostname).c_str(), port, 0));
    if (!connection) return platform::Error(describe(GetLastError(), url));

    const std::wstring method = wide(request.method);
    const std::wstring target =
        wide(url.path.empty() ? "/" : url.path) + (url.hasQuery ? L"?" + wide(url.query) : L"");
    // The Client hands over URLs already escaped; WinHTTP must not redo it.
    HINTERNET rawRequest = WinHttpOpenRequest(
        connection.get(), method.c_str(), target.c_str(), nullptr, WINHTTP_NO_REFERER,
        WINHTTP_DEFAULT_ACCEPT_TYPES,
        WINHTTP_FLAG_SECURE | WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY);
    if (rawRequest == nullptr) return platform::Error(describe(GetLastError(), url));
    RequestHandle handle(rawRequest);
    Verification verification{roots_, wide(url.hostname), false, {}, &handle};
    // Made after the handle, so that it is gone before the handle it closes.
    std::optional<Cancellation::Watch> watch;
    if (request.cancellation != nullptr) {
      watch.emplace(request.cancellation->watch([&handle] { handle.close(); }));
    }

    DWORD disabled =
        WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_AUTHENTICATION;
    if (!settings_.proxy.empty() && poolsTunnelsByProxy()) disabled |= WINHTTP_DISABLE_KEEP_ALIVE;
    setDword(rawRequest, WINHTTP_OPTION_DISABLE_FEATURE, disabled);
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            *deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return platform::Error("timeout exceeded");
      const int ms = static_cast<int>(std::min<long long>(left, 0x7fffffff));
      WinHttpSetTimeouts(rawRequest, ms, std::min(ms, kConnectTimeoutMs), ms, ms);
    }
    if (roots_ != nullptr) {
      setDword(rawRequest, WINHTTP_OPTION_SECURITY_FLAGS, SECURITY_FLAG_IGNORE_UNKNOWN_CA);
      DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&verification);
      WinHttpSetOption(rawRequest, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
      WinHttpSetStatusCallback(rawRequest, &onStatus, WINHTTP_CALLBACK_FLAG_SEND_REQUEST, 0);
    }

    std::wstring headerBlock;
    for (const auto& h : request.headers) {
      headerBlock += wide(h.name) + L": " + wide(h.value) + L"\r\n";
    }
    if (!headerBlock.empty() &&
        !WinHttpAddRequestHeaders(rawRequest, headerBlock.c_str(),
                                  static_cast<DWORD>(headerBlock.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      return platform::Error(describe(GetLastError(), url));
    }

    if (trace != nullptr) {
      for (const auto& h : request.headers)
        addTracedHeader(trace->detail.requestHeaders, h.name, h.value);
    }
    const auto bodyLength = static_cast<DWORD>(request.body.size());
    const BOOL sent = WinHttpSendRequest(
        rawRequest, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
        bodyLength == 0 ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(request.body.data()),
        bodyLength, bodyLength, 0);
    if (!verification.failure.empty()) return platform::Error(verification.failure);
    // The request has gone out: the low-speed rule's windows start here.
    LowSpeedCheck pace(std::chrono::steady_clock::now());
    if (!sent || !WinHttpReceiveResponse(rawRequest, nullptr)) {
      return platform::Error(describe(GetLastError(), url));
    }

    if (trace != nullptr) trace->detail.firstByteMs = trace->timer.elapsedMs();
    Response response;
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(rawRequest, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
      return platform::Error(describe(GetLastError(), url));
    }
    response.status = static_cast<int>(status);
    size = 0;
    WinHttpQueryHeaders(rawRequest, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
    if (size > 0) {
      std::wstring raw(size / sizeof(wchar_t), L'\0');
      if (WinHttpQueryHeaders(rawRequest, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                              WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                              WINHTTP_NO_HEADER_INDEX)) {
        raw.resize(size / sizeof(wchar_t));
        response.headers = parseHeaders(raw);
        if (trace != nullptr) traceAnswer(*trace, raw, response.headers);
      }
    }

    response.bodyError = readBody(rawRequest, url, deadline, pace, response.body);
    if (response.bodyError && response.bodyError->text() == tooLargeText()) {
      return *response.bodyError;
    }
    if (!response.bodyError && request.method != "HEAD") {
      response.bodyError = shortOfLength(response);
    }
    return response;
  }

  static void traceAnswer(WinTrace& trace, const std::wstring& raw, const Headers& headers) {
    // The status line: "HTTP/1.1 200 OK".
    const std::string line = text::wideToUtf8(raw.substr(0, raw.find(L' ')));
    if (line.rfind("HTTP/", 0) == 0)
      trace.detail.httpVersion = text::visibleText(line.substr(5), 8);
    for (const auto& h : headers) addTracedHeader(trace.detail.responseHeaders, h.name, h.value);
    if (const auto location = findHeader(headers, "Location")) {
      trace.detail.redirectTo = text::visibleText(redactedUrl(*location));
    }
  }

  // A connection closed early can look like the body's end to WinHTTP; the
  // announced length tells. Only a body as sent can be measured, not one
  // WinHTTP has un-gzipped.
  static std::optional<platform::Error> shortOfLength(const Response& response) {
    if (response.status == 204 || response.status == 304) return std::nullopt;
    if (findHeader(response.headers, "Content-Encoding")) return std::nullopt;
    const auto length = findHeader(response.headers, "Content-Length");
    if (!length || length->empty() || length->size() > 18) return std::nullopt;
    unsigned long long announced = 0;
    for (const char c : *length) {
      if (c < '0' || c > '9') return std::nullopt;
      announced = announced * 10 + static_cast<unsigned long long>(c - '0');
    }
    if (response.body.size() >= announced) return std::nullopt;
    return platform::Error("transfer closed with " +
                           std::to_string(announced - response.body.size()) +
                           " bytes remaining to read");
  }

  // The headers are in; a failure from here on leaves the answer standing,
  // with the part of the body read so far.
  static std::optional<platform::Error> readBody(HINTERNET request, const Url& url,
                                                 std::optional<Deadline> deadline,
                                                 LowSpeedCheck& pace, std::string& body) {
    body.reserve(kInitialBodyBuffer);
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      if (deadline && now >= *deadline) return platform::Error("Operation timed out");
      // The wait for more ends when the rule would fail without it, or at
      // the call's deadline when that comes first.
      const auto limit = pace.failsBy();
      const bool paced = !deadline || limit <= *deadline;
      const auto wait =
          std::chrono::ceil<std::chrono::milliseconds>((paced ? limit : *deadline) - now);
      setDword(request, WINHTTP_OPTION_RECEIVE_TIMEOUT,
               static_cast<DWORD>(std::clamp<long long>(wait.count(), 1, 0x7fffffff)));
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(request, &available)) {
        const DWORD error = GetLastError();
        // WinHTTP's timer may fire a little before the moment asked for.
        if (error == ERROR_WINHTTP_TIMEOUT && paced &&
            pace.tooSlow(0, std::max(limit, std::chrono::steady_clock::now()))) {
          return platform::Error(lowSpeedText());
        }
        return platform::Error(describe(error, url));
      }
      if (available == 0) return std::nullopt;
      if (available > kMaxBodyBytes - body.size()) return platform::Error(tooLargeText());
      const std::size_t at = body.size();
      body.resize(at + available);
      DWORD read = 0;
      if (!WinHttpReadData(request, body.data() + at, available, &read)) {
        body.resize(at);
        return platform::Error(describe(GetLastError(), url));
      }
      body.resize(at + read);
      if (read == 0) return std::nullopt;
      if (pace.tooSlow(read, std::chrono::steady_clock::now())) {
        return platform::Error(lowSpeedText());
      }
    }
  }

  // One session, and so one pool of connections, per origin. Connections
  // are reused within a run; keeping origins apart also keeps a WinHTTP that
  // pools proxy tunnels by proxy alone (wine's) from sending a request for
  // one host down a tunnel opened to another.
  // Exchanges may run on several threads at once (pages asked for ahead,
  // each on a thread of its own: see Transport::start).
  HINTERNET sessionFor(const Url& url, std::string& error) {
    const std::string origin = url.hostname + ":" + url.port;
    const std::lock_guard guard(sessionsLock_);
    if (const auto it = sessions_.find(origin); it != sessions_.end()) return it->second;
    HINTERNET session = nullptr;
    if (settings_.proxy.empty()) {
      session = WinHttpOpen(kDefaultUserAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
    } else {
      const std::wstring proxy = wide(proxyServer(settings_.proxy));
      const std::wstring bypass = wide(bypassList(settings_.noProxy));
      session = WinHttpOpen(kDefaultUserAgent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(),
                            bypass.c_str(), 0);
    }
    if (session == nullptr) {
      // Only the proxy's host and port reach WinHTTP (proxyServer), but its
      // words must not show a password whatever they quote.
      error = withoutCredentials("cannot open an HTTP session: " + describe(GetLastError(), url),
                                 settings_.proxy);
      return nullptr;
    }
    // Redirects are answers like any other: the Client follows them itself.
    setDword(session, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER);
    // Not every WinHTTP has these; without them the exchange still works.
    setDword(session, WINHTTP_OPTION_DECOMPRESSION, WINHTTP_DECOMPRESSION_FLAG_GZIP);
    setDword(session, WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, WINHTTP_PROTOCOL_FLAG_HTTP2);
    WinHttpSetTimeouts(session, 0, kConnectTimeoutMs, kStallMs, kStallMs);
    sessions_.emplace(origin, session);
    return session;
  }

  TransportSettings settings_;
  std::shared_ptr<ExchangeObserver> observer_;
  bool detailed_ = false;
  std::mutex sessionsLock_;
  std::map<std::string, HINTERNET> sessions_;
  HCERTSTORE roots_ = nullptr;  // the bundle of SSL_CERT_FILE, if set
  std::string setupError_;
};

}  // namespace

std::unique_ptr<Transport> makeTransport(const TransportSettings& settings,
                                         std::shared_ptr<ExchangeObserver> observer) {
  return std::make_unique<WinHttpTransport>(settings, std::move(observer));
}

}  // namespace kestrel::platform::http
