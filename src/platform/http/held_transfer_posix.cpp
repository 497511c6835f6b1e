#include "platform/http/held_transfer_posix.h"

#include <poll.h>

#include <system_error>

namespace kestrel::platform::http {
namespace {

// Longest wait between two turns of the transfer's loop; a drop wakes it.
constexpr int kPollMilliseconds = 1000;

// Whether the peer has closed or reset the transfer's connection: its end
// of the stream has arrived (for HTTP/2, the close that follows a GOAWAY).
// Bytes waiting to be read say nothing, since a TLS 1.3 server sends its
// session tickets after the handshake, and an HTTP/2 one its settings.
bool closedByPeer(int socket) {
  if (socket < 0) return false;
  pollfd probe{socket, POLLRDHUP, 0};
  return ::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace

std::unique_ptr<HeldTransfer> HeldTransfer::start(CURL* easy, int& sends, const int& socket) {
  std::unique_ptr<HeldTransfer> held(new HeldTransfer(easy, sends, socket));
  if (held->multi_ == nullptr || curl_multi_add_handle(held->multi_, easy) != CURLM_OK) {
    return nullptr;
  }
  try {
    held->thread_ = std::thread([raw = held.get()] { raw->run(); });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return held;
}

HeldTransfer::HeldTransfer(CURL* easy, int& sends, const int& socket)
    : easy_(easy), sends_(sends), socket_(socket) {
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &HeldTransfer::onSend);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
  multi_ = curl_multi_init();
}

HeldTransfer::~HeldTransfer() {
  {
    const std::lock_guard lock(mutex_);
    if (state_ == State::kWaiting) state_ = State::kDropped;
    // The loop may be waiting for the network; the multi handle stays until
    // `finished_` is set under this lock.
    if (!finished_ && multi_ != nullptr && thread_.joinable()) curl_multi_wakeup(multi_);
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (multi_ != nullptr) {
    curl_multi_remove_handle(multi_, easy_);
    curl_multi_cleanup(multi_);
  }
}

std::optional<CURLcode> HeldTransfer::claim(const std::function<void(CURL*)>& prepare) {
  std::unique_lock lock(mutex_);
  if (state_ == State::kExpired) return std::nullopt;
  if (!finished_) {
    prepare_ = &prepare;
    state_ = State::kClaimed;
    changed_.notify_all();
    changed_.wait(lock, [this] { return finished_; });
  }
  if (state_ == State::kExpired || state_ == State::kPeerClosed) return std::nullopt;
  return code_;
}

void HeldTransfer::run() {
  int running = 1;
  CURLcode code = CURLE_ABORTED_BY_CALLBACK;
  for (;;) {
    if (curl_multi_perform(multi_, &running) != CURLM_OK || running == 0) break;
    {
      const std::lock_guard lock(mutex_);
      if (state_ == State::kDropped) break;
    }
    curl_multi_poll(multi_, nullptr, 0, kPollMilliseconds, nullptr);
  }
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg == CURLMSG_DONE) code = message->data.result;
  }
  // Removing a transfer still connecting closes its connection.
  curl_multi_remove_handle(multi_, easy_);
  {
    const std::lock_guard lock(mutex_);
    finished_ = true;
    code_ = code;
  }
  changed_.notify_all();
}

// libcurl calls this once the connection stands, before the request is
// built. The first call waits for the claim; a second one is libcurl sending
// again on a new connection, which the transport never allows.
int HeldTransfer::onSend(void* user, char*, char*, int, int) {
  auto* self = static_cast<HeldTransfer*>(user);
  if (++self->sends_ > 1) return CURL_PREREQFUNC_ABORT;
  std::unique_lock lock(self->mutex_);
  const bool decided =
      self->changed_.wait_for(lock, kHoldLimit, [self] { return self->state_ != State::kWaiting; });
  if (!decided) self->state_ = State::kExpired;
  if (self->state_ != State::kClaimed) return CURL_PREREQFUNC_ABORT;
  // The last moment before the request is written: a connection the peer
  // closed while it waited would lose the request, or worse, leave unknown
  // whether the server saw it.
  if (closedByPeer(self->socket_)) {
    self->state_ = State::kPeerClosed;
    // Nor may the pool keep it: libcurl would hand an HTTP/2 connection to
    // the next request to its host as it is, the one made in its place.
    curl_easy_setopt(self->easy_, CURLOPT_FORBID_REUSE, 1L);
    return CURL_PREREQFUNC_ABORT;
  }
  // libcurl reads the request's headers after this returns, on this thread.
  (*self->prepare_)(self->easy_);
  return CURL_PREREQFUNC_OK;
}

}  // namespace kestrel::platform::http
