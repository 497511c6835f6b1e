// A blocking stream whose reads can end early, for the layer under a TLS
// stream: when a deadline passes (a connection that stayed idle too long),
// or when another thread rings it (an HTTP/2 connection whose streams have
// answers to send). Reads that end early fail with timed_out or interrupted
// and take no byte, so the TLS layer above stays usable: the bytes it holds
// already are read before this layer is asked again.
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

#include <boost/asio/error.hpp>

namespace kestrel::sandbox {

using SteadyTime = std::chrono::steady_clock::time_point;

template <class Next>
class WatchedStream {
 public:
  using executor_type = typename Next::executor_type;
  using lowest_layer_type = typename Next::lowest_layer_type;

  explicit WatchedStream(Next& next) : next_(next) {}
  ~WatchedStream() {
    if (wakeFd_ >= 0) ::close(wakeFd_);
  }
  WatchedStream(const WatchedStream&) = delete;
  WatchedStream& operator=(const WatchedStream&) = delete;

  // Reads from now on fail with timed_out once `deadline` has passed
  // (nothing: they wait as long as it takes).
  void setDeadline(std::optional<SteadyTime> deadline) { deadline_ = deadline; }
  // Whether a read failed because the deadline had passed.
  bool expired() const { return expired_; }

  // Makes ring() possible; false when the descriptor cannot be made.
  bool enableRing() {
    if (wakeFd_ < 0) wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return wakeFd_ >= 0;
  }
  // From any thread: the read in progress, or the next one, fails with
  // interrupted (once for any number of rings before it).
  void ring() {
    const std::uint64_t one = 1;
    if (wakeFd_ >= 0) (void)!::write(wakeFd_, &one, sizeof one);
  }

  executor_type get_executor() { return next_.get_executor(); }
  lowest_layer_type& lowest_layer() { return next_.lowest_layer(); }

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, boost::system::error_code& ec) {
    if (!awaitReadable(ec)) return 0;
    return next_.read_some(buffers, ec);
  }
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    boost::system::error_code ec;
    const std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers, boost::system::error_code& ec) {
    return next_.write_some(buffers, ec);
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers) {
    return next_.write_some(buffers);
  }

 private:
  bool awaitReadable(boost::system::error_code& ec) {
    if (!deadline_ && wakeFd_ < 0) return true;
    pollfd fds[2] = {{next_.lowest_layer().native_handle(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const nfds_t count = wakeFd_ >= 0 ? 2 : 1;
    for (;;) {
      int timeout = -1;
      if (deadline_) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            *deadline_ - std::chrono::steady_clock::now());
        timeout = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1 << 30));
      }
      const int ready = ::poll(fds, count, timeout);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) {
        ec = boost::system::error_code(errno, boost::system::system_category());
        return false;
      }
      if (count == 2 && fds[1].revents != 0) {
        std::uint64_t rings = 0;
        (void)!::read(wakeFd_, &rings, sizeof rings);
        ec = boost::asio::error::interrupted;
        return false;
      }
      // A closed or failed socket counts as readable: the read says which.
      if (fds[0].revents != 0) return true;
      if (ready == 0) {
        expired_ = true;
        ec = boost::asio::error::timed_out;
        return false;
      }
    }
  }

  Next& next_;
  std::optional<SteadyTime> deadline_;
  bool expired_ = false;
  int wakeFd_ = -1;
};

}  // namespace kestrel::sandbox
