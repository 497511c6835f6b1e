// The transport over libcurl. One share handle holds the connection pool,
// TLS sessions and name lookups for the whole process, and one multi handle
// on a thread of its own runs the exchanges, so that those under way at once
// to one host share its HTTP/2 connection (see multi_loop_posix.h). Easy
// handles are kept between exchanges and reset before reuse.
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "platform/http/ca_bundle.h"
#include "platform/http/curl_trace_posix.h"
#include "platform/http/exchange_record.h"
#include "platform/http/held_transfer_posix.h"
#include "platform/http/low_speed.h"
#include "platform/http/multi_loop_posix.h"
#include "platform/http/transport.h"
#include "platform/http/url.h"
#include "platform/text/ascii.h"
#include "platform/thrown.h"

namespace kestrel::platform::http {
namespace {

constexpr long kConnectTimeoutSeconds = 30;
constexpr long kKeepAliveSeconds = 30;
constexpr long kMaxIdleConnections = 100;
constexpr long kMaxIdleSeconds = 90;
constexpr std::size_t kInitialBodyBuffer = 512;
constexpr const char* kDefaultUserAgent = "kestrel";

// No real answer comes near this; a bigger one is refused rather than held
// in memory (it is counted after gzip is undone).
constexpr std::size_t kMaxBodyBytes = std::size_t{64} << 20;
// The TLS handshake gets this long once the TCP connection (to the server or
// the proxy) stands; libcurl's own connect timeout covers both as one.
constexpr curl_off_t kHandshakeMicroseconds = 10 * 1000 * 1000;

// Transfers run with CURLOPT_NOSIGNAL: libcurl would otherwise ignore
// SIGPIPE around every call into it, a pair of sigaction calls each time.
// A peer closing early must fail the exchange rather than end the run, so
// SIGPIPE is ignored once for the whole process instead; a write to a closed
// standard output then fails like any other failed write (status 1).
void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::signal(SIGPIPE, SIG_IGN);
  });
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

bool hasHeader(const Headers& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (text::asciiEqualsIgnoringCase(h.name, name)) return true;
  }
  return false;
}

// curl adds "Accept: */*", a form Content-Type for request bodies and
// "Expect: 100-continue" for larger ones on its own; an empty value after
// ":" removes those, so only what the caller set is sent.
HeaderList buildHeaderList(const Headers& headers) {
  curl_slist* list = nullptr;
  const auto append = [&list](const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown != nullptr) list = grown;
  };
  for (const auto& h : headers) {
    // "Name;" is curl's way of sending a header with an empty value.
    append(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  }
  for (const char* added : {"Accept", "Content-Type", "Expect"}) {
    if (!hasHeader(headers, added)) append(std::string(added) + ":");
  }
  return HeaderList(list);
}

struct Received {
  Response response;
  int blockStatus = 0;       // status of the header block being read
  bool headersDone = false;  // a final (not 1xx) answer's headers have ended
  int sends = 0;             // times libcurl was about to send the request
  // The first send went out on a reused HTTP/2 connection (see onSend).
  bool refusableFirstSend = false;
  bool tooLarge = false;     // the body passed kMaxBodyBytes
  bool outOfMemory = false;  // the body or a header could not be kept
  bool handshakeTooLong = false;
  // From the moment the request goes out (see low_speed.h); the count of
  // bytes received that it has been told of.
  std::optional<LowSpeedCheck> pace;
  curl_off_t paced = 0;
  bool tooSlow = false;
  Cancellation* cancellation = nullptr;
  bool cancelled = false;
  CURL* handle = nullptr;
  int socket = -1;  // of a new connection; -1 on a reused one
  std::optional<std::chrono::steady_clock::time_point> connectedAt;
};

// New connections' sockets are made here, so that the handshake's bound can
// start when the TCP connection stands (libcurl tells that time only once
// the handshake is over).
curl_socket_t openSocket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* received = static_cast<Received*>(user);
  received->socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  received->connectedAt.reset();
  return received->socket;
}

// Called about once a second while a transfer waits, and on every progress.
int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto* received = static_cast<Received*>(user);
  if (received->cancellation != nullptr && received->cancellation->cancelled()) {
    received->cancelled = true;
    return 1;  // stops the transfer
  }
  if (received->pace && dlnow >= received->paced) {
    const auto arrived = static_cast<std::size_t>(dlnow - received->paced);
    received->paced = dlnow;
    if (received->pace->tooSlow(arrived, std::chrono::steady_clock::now())) {
      received->tooSlow = true;
      return 1;  // stops the transfer
    }
  }
  if (received->socket < 0) return 0;
  curl_off_t secured = 0;
  curl_easy_getinfo(received->handle, CURLINFO_APPCONNECT_TIME_T, &secured);
  if (secured != 0) return 0;
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(received->socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return 0;
  const auto now = std::chrono::steady_clock::now();
  if (!received->connectedAt) received->connectedAt = now;
  if (now - *received->connectedAt > std::chrono::microseconds(kHandshakeMicroseconds)) {
    received->handshakeTooLong = true;
    return 1;  // stops the transfer
  }
  return 0;
}

// The code of a status line such as "HTTP/1.1 200 OK" or "HTTP/2 204";
// 0 when there is none.
int statusOf(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  int code = 0;
  for (const char c : line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

// Whether the connection `h` is about to send on speaks HTTP/2, as its TLS
// handshake chose.
bool overHttp2(CURL* h) {
  curl_tlssessioninfo* tls = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_TLS_SSL_PTR, &tls) != CURLE_OK || tls == nullptr ||
      tls->backend != CURLSSLBACKEND_OPENSSL || tls->internals == nullptr) {
    return false;
  }
  const unsigned char* protocol = nullptr;
  unsigned int length = 0;
  SSL_get0_alpn_selected(static_cast<SSL*>(tls->internals), &protocol, &length);
  return length == 2 && protocol[0] == 'h' && protocol[1] == '2';
}

// When a reused connection closes before any answer arrives, libcurl sends
// the request again on a new one. A request the server may already have
// carried out (a creation, a deletion) must not go out twice, so a second
// send is stopped and the exchange fails as the first attempt did.
// One case is let through, once: a first send on a reused HTTP/2 connection
// that brought nothing back. There libcurl sends again only when the server
// refused the stream (a GOAWAY naming an earlier last stream, which an idle
// connection's server sends as it closes it, or RST_STREAM with
// REFUSED_STREAM), and a refused stream is one the server did not process.
int onSend(void* user, char*, char*, int, int) {
  auto* received = static_cast<Received*>(user);
  ++received->sends;
  if (received->sends == 1) {
    received->refusableFirstSend = received->socket == -1 && overHttp2(received->handle);
  } else if (received->sends > 2 || !received->refusableFirstSend || received->blockStatus != 0 ||
             !received->response.body.empty()) {
    return CURL_PREREQFUNC_ABORT;
  }
  received->pace.emplace(std::chrono::steady_clock::now());
  return CURL_PREREQFUNC_OK;
}

// libcurl's words for a connection that closed with nothing received.
constexpr const char* kNoAnswer = "Empty reply from server";
constexpr const char* kCancelled = "cancelled";

// The callbacks are called from C: nothing may be thrown through them.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* received = static_cast<Received*>(user);
  if (size * count > kMaxBodyBytes - received->response.body.size()) {
    received->tooLarge = true;
    return 0;  // stops the transfer
  }
  try {
    received->response.body.append(data, size * count);
  } catch (const std::bad_alloc&) {
    received->outOfMemory = true;
    return 0;
  }
  return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* received = static_cast<Received*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // A status line starts the headers of a new answer (after a 1xx answer).
  if (line.substr(0, 5) == "HTTP/") {
    received->response.headers.clear();
    received->blockStatus = statusOf(line);
    return size * count;
  }
  // The blank line ends a header block; after a final answer's block, what
  // fails is the reading of its body.
  if (line.empty()) {
    if (received->blockStatus >= 200) received->headersDone = true;
    return size * count;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  try {
    received->response.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  } catch (const std::bad_alloc&) {
    received->outOfMemory = true;
    return 0;
  }
  return size * count;
}

class CurlTransport final : public Transport {
 public:
  CurlTransport(TransportSettings settings, std::shared_ptr<ExchangeObserver> observer)
      : settings_(std::move(settings)),
        observer_(std::move(observer)),
        detailed_(observer_ && observer_->wantsDetail()) {
    initialiseCurlOnce();
    loadTrustedRoots();
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlTransport::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlTransport::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    loop_ = MultiLoop::start();
  }

  ~CurlTransport() override {
    // Handles go before the share they are attached to; connections opened
    // ahead and never claimed close here, unused.
    ahead_.clear();
    loop_.reset();
    idle_.clear();
    curl_share_cleanup(share_);
  }

  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  platform::Result<Response> exchange(const Request& request,
                                      std::optional<Deadline> deadline) override {
    if (!observer_) return perform(request, deadline, nullptr);
    const ExchangeTimer timer;
    std::optional<CurlTrace> trace;
    if (detailed_) trace.emplace();
    auto result = perform(request, deadline, trace ? &*trace : nullptr);
    ExchangeRecord record = exchangeRecord(request, result, timer);
    if (trace) record.detail = withProxyChoice(trace->detail(), settings_, request.url);
    observer_->exchanged(record);
    return result;
  }

  std::unique_ptr<PendingExchange> start(const Request& request,
                                         std::optional<Deadline> deadline) override {
    // A connection opened ahead for the host is claimed on a thread of its
    // own, as exchange() claims it; without the loop there is nothing to run
    // the transfer beside the caller.
    if (!loop_ || aheadFor(request)) return Transport::start(request, deadline);
    return std::make_unique<LoopExchange>(*this, request, deadline);
  }

 private:
  class LoopExchange;

  // Whether a connection opened ahead waits for a request to the host.
  bool aheadFor(const Request& request) {
    const auto url = parseUrl(request.url);
    if (!url) return false;
    const std::string origin = originOf(*url);
    const std::lock_guard guard(aheadLock_);
    for (const auto& ahead : ahead_) {
      if (ahead->origin == origin) return true;
    }
    return false;
  }

  platform::Result<Response> perform(const Request& request, std::optional<Deadline> deadline,
                                     CurlTrace* trace) {
    if (rootsError_) return *rootsError_;
    if (request.cancellation != nullptr && request.cancellation->cancelled()) {
      return platform::Error(kCancelled);
    }
    std::optional<std::chrono::milliseconds> left;
    if (deadline) {
      left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
    }
    std::unique_ptr<Ahead> ahead = takeAhead(request);
    if (left && left->count() <= 0) return platform::Error("timeout exceeded");
    if (ahead) {
      if (auto outcome = claim(*ahead, request, deadline, trace)) return std::move(*outcome);
    }

    Lease easy(*this);
    if (!easy.handle()) return platform::Error("cannot create a transfer handle");
    CURL* h = easy.handle();
    Transfer transfer;
    configure(h, request, transfer);
    if (left) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left->count()));
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &onSend);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer.received);
    if (!holdsConnectionAhead(request)) curl_easy_setopt(h, CURLOPT_PIPEWAIT, 1L);
    if (trace != nullptr) trace->attach(h);
    CURLcode code = CURLE_OK;
    if (loop_) {
      const MultiLoop::Outcome ran = loop_->perform(h, request.cancellation);
      code = ran.code;
      if (ran.cancelled) transfer.received.cancelled = true;
    } else {
      code = curl_easy_perform(h);
    }
    if (trace != nullptr) trace->finish(h);
    return outcome(h, code, transfer);
  }

 public:
  void openAhead(const Request& expected,
                 std::optional<std::chrono::milliseconds> timeout) override {
    const bool post = expected.method == "POST";
    if (rootsError_ || (expected.method != "GET" && !post)) return;
    const auto url = parseUrl(expected.url);
    if (!url || url->scheme != "https") return;
    auto ahead = std::make_unique<Ahead>(*this);
    if (!ahead->easy.handle()) return;
    ahead->expected = expected;
    ahead->origin = originOf(*url);
    CURL* h = ahead->easy.handle();
    configure(h, expected, ahead->transfer);
    if (post) {
      // libcurl fixes a body's length when the transfer starts, and this
      // one is not known yet: the body comes through the read callback
      // and its length as a header of the claim (see claim).
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_READFUNCTION, &Ahead::readBody);
      curl_easy_setopt(h, CURLOPT_READDATA, ahead.get());
    }
    if (detailed_) {
      ahead->trace.emplace();
      ahead->trace->attach(h);
    }
    ahead->started = std::chrono::steady_clock::now();
    if (timeout) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout->count()));
    {
      const std::lock_guard guard(aheadLock_);
      for (const auto& other : ahead_) {
        if (other->origin == ahead->origin) return;  // one per host: the first request's
      }
    }
    ahead->holding.emplace(*this, ahead->origin);
    ahead->held =
        HeldTransfer::start(h, ahead->transfer.received.sends, ahead->transfer.received.socket);
    if (!ahead->held) return;
    const std::lock_guard guard(aheadLock_);
    ahead_.push_back(std::move(ahead));
  }

 private:
  // An easy handle for one exchange: an idle one when there is one, given
  // back reset, so that no kept handle points at a finished exchange's data.
  class Lease {
   public:
    explicit Lease(CurlTransport& owner) : owner_(owner) {
      {
        const std::lock_guard guard(owner_.idleLock_);
        if (!owner_.idle_.empty()) {
          easy_ = std::move(owner_.idle_.back());
          owner_.idle_.pop_back();
        }
      }
      if (!easy_) easy_.reset(curl_easy_init());
    }
    ~Lease() {
      if (!easy_) return;
      curl_easy_reset(easy_.get());
      const std::lock_guard guard(owner_.idleLock_);
      owner_.idle_.push_back(std::move(easy_));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    CURL* handle() const { return easy_.get(); }

   private:
    CurlTransport& owner_;
    Easy easy_;
  };

  // What one transfer's callbacks write into, alive for the whole transfer.
  struct Transfer {
    Received received;
    HeaderList headers;
    char errorText[CURL_ERROR_SIZE] = {};
  };

  // An exchange handed to the loop at once, and taken when the caller waits
  // for it: a caller can have several under way without a thread for each.
  // Its answer is made, and the observer told, on the loop's thread as the
  // transfer ends, so that the caller only picks it up.
  class LoopExchange final : public PendingExchange {
   public:
    LoopExchange(CurlTransport& owner, const Request& request, std::optional<Deadline> deadline)
        : owner_(owner), request_(request), easy_(owner) {
      if (owner_.observer_) timer_.emplace();
      if (owner_.detailed_) trace_.emplace();
      if (owner_.rootsError_) {
        result_ = *owner_.rootsError_;
        return;
      }
      if (request_.cancellation != nullptr && request_.cancellation->cancelled()) {
        result_ = platform::Error(kCancelled);
        return;
      }
      std::optional<std::chrono::milliseconds> left;
      if (deadline) {
        left = std::chrono::duration_cast<std::chrono::milliseconds>(
            *deadline - std::chrono::steady_clock::now());
        if (left->count() <= 0) {
          result_ = platform::Error("timeout exceeded");
          return;
        }
      }
      CURL* h = easy_.handle();
      if (h == nullptr) {
        result_ = platform::Error("cannot create a transfer handle");
        return;
      }
      owner_.configure(h, request_, transfer_);
      if (left) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left->count()));
      curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &onSend);
      curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer_.received);
      if (!owner_.holdsConnectionAhead(request_)) curl_easy_setopt(h, CURLOPT_PIPEWAIT, 1L);
      if (trace_) trace_->attach(h);
      submitted_ = true;
      owner_.loop_->submit(ticket_, h, request_.cancellation, &LoopExchange::ended, this);
    }
    ~LoopExchange() override {
      // One that never went out is told of here; the observer hears of each
      // exchange, taken or not.
      if (submitted_ || taken_) return;
      try {
        tell(*result_);
      } catch (...) {
      }
    }
    LoopExchange(const LoopExchange&) = delete;
    LoopExchange& operator=(const LoopExchange&) = delete;

    platform::Result<Response> wait() override {
      taken_ = true;
      if (submitted_) {
        owner_.loop_->wait(ticket_);
      } else {
        tell(*result_);
      }
      return std::move(*result_);
    }

   private:
    static void ended(void* context, CURLcode code, bool cancelled) noexcept {
      auto* self = static_cast<LoopExchange*>(context);
      try {
        CURL* h = self->easy_.handle();
        if (cancelled) self->transfer_.received.cancelled = true;
        if (self->trace_) self->trace_->finish(h);
        self->result_ = self->owner_.outcome(h, code, self->transfer_);
        self->tell(*self->result_);
      } catch (...) {
        if (!self->result_) self->result_ = platform::errorOfThrown(std::current_exception());
      }
    }

    void tell(const platform::Result<Response>& result) {
      if (!owner_.observer_) return;
      ExchangeRecord record = exchangeRecord(request_, result, *timer_);
      if (trace_) record.detail = withProxyChoice(trace_->detail(), owner_.settings_, request_.url);
      owner_.observer_->exchanged(record);
    }

    CurlTransport& owner_;
    const Request request_;  // the transfer points at its body
    Lease easy_;
    Transfer transfer_;
    std::optional<CurlTrace> trace_;
    std::optional<ExchangeTimer> timer_;
    // Set before the exchange is submitted when it fails at once, else by
    // ended() on the loop's thread.
    std::optional<platform::Result<Response>> result_;
    bool submitted_ = false;
    bool taken_ = false;
    // Last, so that it goes first: its destructor waits for a transfer still
    // writing into the members above.
    MultiLoop::Ticket ticket_;
  };

  // Sets every option of an exchange of `request` but the PREREQFUNCTION
  // and the time limit.
  void configure(CURL* h, const Request& request, Transfer& transfer) const {
    Received& received = transfer.received;
    received.response.body.reserve(kInitialBodyBuffer);
    transfer.headers = buildHeaderList(request.headers);

    curl_easy_setopt(h, CURLOPT_SHARE, share_);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // SIGPIPE is ignored for the process (initialiseCurlOnce), and name
    // lookups are threaded, so libcurl needs no signal of its own.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, transfer.errorText);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
    curl_easy_setopt(h, CURLOPT_MAXCONNECTS, kMaxIdleConnections);
    curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, kMaxIdleSeconds);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    setTrustedRoots(h);
    // An explicit proxy, or "" for none, stops libcurl from reading proxy
    // variables of its own (all_proxy among them).
    curl_easy_setopt(h, CURLOPT_PROXY, settings_.proxy.c_str());
    const auto url = parseUrl(request.url);
    const std::string noProxy = noProxyListFor(settings_.noProxy, url ? url->port : "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, noProxy.c_str());
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, transfer.headers.get());
    if (!hasHeader(request.headers, "User-Agent")) {
      curl_easy_setopt(h, CURLOPT_USERAGENT, kDefaultUserAgent);
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &received);
    received.handle = h;
    received.cancellation = request.cancellation;
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &received);
    // The progress callback also keeps a peer that accepts and then stays
    // silent, or sends a little now and then, from holding the run for
    // ever (see low_speed.h).
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &received);
    setMethod(h, request);
  }

  // The exchange's result from what the transfer ended with.
  platform::Result<Response> outcome(CURL* h, CURLcode code, Transfer& transfer) const {
    Received& received = transfer.received;
    if (received.cancelled) return platform::Error(kCancelled);
    if (received.outOfMemory) return platform::Error("out of memory");
    if (received.handshakeTooLong) {
      return platform::Error("TLS handshake timed out after " +
                             std::to_string(kHandshakeMicroseconds / 1000000) + " s");
    }
    if (received.tooLarge) {
      return platform::Error("the answer's body is larger than " +
                             std::to_string(kMaxBodyBytes >> 20) + " MiB");
    }
    if (code != CURLE_OK) {
      // A second send stopped by onSend; one it let through fails as itself.
      const bool resentRefused = received.sends == 2 && received.refusableFirstSend;
      if (received.sends > 1 && !resentRefused) return platform::Error(kNoAnswer);
      // libcurl quotes a proxy setting it cannot use whole, password and all.
      const char* errorText = transfer.errorText;
      platform::Error cause(
          received.tooSlow
              ? lowSpeedText()
              : withoutCredentials(errorText[0] != '\0' ? errorText : curl_easy_strerror(code),
                                   settings_.proxy));
      if (!received.headersDone) return cause;
      received.response.bodyError = std::move(cause);
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    received.response.status = static_cast<int>(status);
    return std::move(received.response);
  }

  // Marks a host to which a transfer opened ahead runs (see
  // holdsConnectionAhead) for as long as this lives.
  class Holding {
   public:
    Holding(CurlTransport& owner, std::string origin) : owner_(owner), origin_(std::move(origin)) {
      const std::lock_guard guard(owner_.aheadLock_);
      ++owner_.holding_[origin_];
    }
    ~Holding() {
      const std::lock_guard guard(owner_.aheadLock_);
      if (--owner_.holding_[origin_] == 0) owner_.holding_.erase(origin_);
    }
    Holding(const Holding&) = delete;
    Holding& operator=(const Holding&) = delete;

   private:
    CurlTransport& owner_;
    std::string origin_;
  };

  // Whether a transfer opened ahead runs to the request's host. An exchange
  // made meanwhile does not wait for a connection to the host to tell whether
  // it multiplexes: libcurl lets a transfer wait only for connections of its
  // own multi handle, and would not wake it when one opened ahead (on a multi
  // handle of its own) tells. It opens a connection of its own instead, as
  // every exchange did before they shared one multi handle.
  bool holdsConnectionAhead(const Request& request) {
    const auto url = parseUrl(request.url);
    if (!url) return false;
    const std::lock_guard guard(aheadLock_);
    return holding_.count(originOf(*url)) != 0;
  }

  // A transfer opened ahead of its request (see openAhead). `easy` is
  // declared first so that it outlives the held transfer using it.
  struct Ahead {
    explicit Ahead(CurlTransport& owner) : easy(owner) {}
    Lease easy;
    Transfer transfer;
    Request expected;
    std::string origin;
    std::chrono::steady_clock::time_point started;
    HeaderList claimedHeaders;
    std::string body;  // the claimed request's, for a POST
    std::size_t bodySent = 0;
    std::optional<CurlTrace> trace;  // when records carry their detail
    std::optional<Holding> holding;  // from its start until `held` is gone
    std::unique_ptr<HeldTransfer> held;

    static size_t readBody(char* out, size_t size, size_t count, void* user) {
      auto* self = static_cast<Ahead*>(user);
      const size_t n = std::min(size * count, self->body.size() - self->bodySent);
      std::memcpy(out, self->body.data() + self->bodySent, n);
      self->bodySent += n;
      return n;
    }
  };

  static std::string originOf(const Url& url) {
    return text::asciiLower(url.hostname) + ":" + (url.port.empty() ? "443" : url.port);
  }

  // The connection opened ahead for `request`, if it is the one expected;
  // one for another request to the same host is dropped, since the host's
  // first request is not the one it was opened for.
  std::unique_ptr<Ahead> takeAhead(const Request& request) {
    const auto url = parseUrl(request.url);
    if (!url) return nullptr;
    const std::string origin = originOf(*url);
    std::unique_ptr<Ahead> found;
    {
      const std::lock_guard guard(aheadLock_);
      for (auto it = ahead_.begin(); it != ahead_.end(); ++it) {
        if ((*it)->origin != origin) continue;
        found = std::move(*it);
        ahead_.erase(it);
        break;
      }
    }
    if (!found) return nullptr;
    const Request& expected = found->expected;
    // The User-Agent decides what the tunnel's CONNECT carries, sent long ago.
    const bool same =
        expected.method == request.method && expected.url == request.url &&
        (request.method == "POST" || request.body.empty()) &&
        hasHeader(expected.headers, "User-Agent") == hasHeader(request.headers, "User-Agent");
    if (!same) return nullptr;  // dropped: its connection closes unused
    return found;
  }

  // The exchange on the connection opened ahead, or nothing when that was
  // given up unsent and the request must make its own.
  std::optional<platform::Result<Response>> claim(Ahead& ahead, const Request& request,
                                                  std::optional<Deadline> deadline,
                                                  CurlTrace* trace) {
    if (request.method == "POST") {
      // As libcurl writes a body's length itself: after the request's own
      // headers, and never chunked.
      Headers headers = request.headers;
      headers.push_back({"Content-Length", std::to_string(request.body.size())});
      ahead.claimedHeaders = buildHeaderList(headers);
      curl_slist* grown = curl_slist_append(ahead.claimedHeaders.get(), "Transfer-Encoding:");
      if (grown == nullptr) return platform::Result<Response>(platform::Error("out of memory"));
      ahead.body = request.body;
    } else {
      ahead.claimedHeaders = buildHeaderList(request.headers);
    }
    const std::function<void(CURL*)> prepare = [&](CURL* h) {
      curl_easy_setopt(h, CURLOPT_HTTPHEADER, ahead.claimedHeaders.get());
      ahead.transfer.received.cancellation = request.cancellation;
      ahead.transfer.received.pace.emplace(std::chrono::steady_clock::now());
      // The limit counts from the start of the transfer, made ahead; the
      // call's deadline stays where it is.
      const long limit =
          deadline ? static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           *deadline - ahead.started)
                                           .count())
                   : 0L;
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limit);
    };
    const std::optional<CURLcode> code = ahead.held->claim(prepare);
    if (!code) return std::nullopt;
    ahead.held.reset();
    if (ahead.trace) {
      ahead.trace->finish(ahead.easy.handle());
      ahead.trace->markOpenedAhead();
      if (trace != nullptr) *trace = *ahead.trace;
    }
    return outcome(ahead.easy.handle(), *code, ahead.transfer);
  }

  // libcurl does not read OpenSSL's variables, and OpenSSL would open what
  // they name as it is, a FIFO included, and wait on it. The roots they name
  // are read here once, as regular files only, and handed over as bytes.
  void loadTrustedRoots() {
    if (settings_.caFile.empty() && settings_.caDir.empty()) return;
    std::string defaultFile;
    if (settings_.caFile.empty()) {
      // Without SSL_CERT_FILE the library's own bundle stays trusted, as
      // OpenSSL keeps its default file when only the directory is named.
      if (const Easy probe{curl_easy_init()}; probe) {
        char* path = nullptr;
        if (curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &path) == CURLE_OK && path) {
          defaultFile = path;
        }
      }
    }
    auto roots = trustedRootsPem(settings_.caFile, settings_.caDir, defaultFile);
    if (!roots) {
      rootsError_ = roots.error();
      return;
    }
    roots_ = std::move(*roots);
    ownRoots_ = true;
  }

  // A proxy reached over TLS is checked against the same roots as the
  // servers: libcurl keeps a set of its own for proxies, its default bundle
  // unless told otherwise, and a company proxy signed by a private CA would
  // then fail every exchange.
  void setTrustedRoots(CURL* h) const {
    if (!ownRoots_) return;
    if (roots_.empty()) {
      curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
      curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, nullptr);
    } else {
      // Kept by the transport for as long as any handle may use it.
      curl_blob blob{const_cast<char*>(roots_.data()), roots_.size(), CURL_BLOB_NOCOPY};
      curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
      curl_easy_setopt(h, CURLOPT_PROXY_CAINFO_BLOB, &blob);
    }
    // The directory's certificates are in the bytes already; the library
    // must not open its files (nor those of its default directory instead).
    if (!settings_.caDir.empty()) {
      curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
      curl_easy_setopt(h, CURLOPT_PROXY_CAPATH, nullptr);
    }
  }

  static void setMethod(CURL* h, const Request& request) {
    const std::string& method = request.method;
    if (method == "GET" && request.body.empty()) {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      return;
    }
    if (method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
      return;
    }
    if (request.body.empty() && method != "POST" && method != "PUT") {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
      return;
    }
    // The body stays alive in `request` for the whole transfer.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<CurlTransport*>(user)->locks_[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<CurlTransport*>(user)->locks_[data].unlock();
  }

  TransportSettings settings_;
  std::shared_ptr<ExchangeObserver> observer_;
  bool detailed_ = false;
  // With SSL_CERT_FILE or SSL_CERT_DIR set, roots_ (PEM text) takes the
  // place of the library's default bundle, and of its default directory
  // when SSL_CERT_DIR is set.
  bool ownRoots_ = false;
  std::string roots_;
  std::optional<platform::Error> rootsError_;
  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  std::mutex idleLock_;
  std::vector<Easy> idle_;
  std::mutex aheadLock_;
  std::vector<std::unique_ptr<Ahead>> ahead_;
  std::map<std::string, int> holding_;  // hosts by origin, with their count
  // Runs every exchange not opened ahead; empty when its thread could not
  // start, and each exchange then runs on its caller's thread.
  std::unique_ptr<MultiLoop> loop_;
};

}  // namespace

std::unique_ptr<Transport> makeTransport(const TransportSettings& settings,
                                         std::shared_ptr<ExchangeObserver> observer) {
  return std::make_unique<CurlTransport>(settings, std::move(observer));
}

}  // namespace kestrel::platform::http
