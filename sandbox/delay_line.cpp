#include "delay_line.h"

#include <sys/socket.h>

#include <cerrno>

namespace kestrel::sandbox {
namespace {

constexpr std::size_t kChunkBytes = 64 << 10;
// What one direction holds before its reader stops reading, so that a
// client sending faster than the line delivers waits as on a real link.
constexpr std::size_t kWindowBytes = 4 << 20;

bool sendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

DelayLine::DelayLine(int outside, int inside, std::chrono::milliseconds delay)
    : delay_(delay), outside_(outside), inside_(inside) {
  up_.from = outside;
  up_.to = inside;
  down_.from = inside;
  down_.to = outside;
  for (Direction* d : {&up_, &down_}) {
    d->reader = std::thread([this, d] { read(*d); });
    d->writer = std::thread([this, d] { write(*d); });
  }
}

DelayLine::~DelayLine() {
  down_.reader.join();
  down_.writer.join();
  // The server is done and its last bytes and its close have reached the
  // client: whatever the client still sends can never be answered, so its
  // side closes as a direct connection's would.
  ::shutdown(outside_, SHUT_RDWR);
  up_.reader.join();
  up_.writer.join();
}

void DelayLine::read(Direction& d) {
  std::string buffer(kChunkBytes, '\0');
  for (;;) {
    {
      std::unique_lock lock(d.mutex);
      d.changed.wait(lock, [&] { return d.queued < kWindowBytes || failed_.load(); });
    }
    ssize_t n = ::recv(d.from, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    Chunk chunk{std::chrono::steady_clock::now() + delay_, {}};
    if (n > 0) chunk.bytes.assign(buffer.data(), static_cast<std::size_t>(n));
    {
      std::lock_guard lock(d.mutex);
      d.queued += chunk.bytes.size();
      d.queue.push_back(std::move(chunk));
    }
    d.changed.notify_all();
    if (n <= 0) return;
  }
}

void DelayLine::write(Direction& d) {
  for (;;) {
    Chunk chunk;
    {
      std::unique_lock lock(d.mutex);
      d.changed.wait(lock, [&] { return !d.queue.empty() || failed_.load(); });
      if (failed_) return;
      const auto due = d.queue.front().due;
      if (d.changed.wait_until(lock, due, [&] { return failed_.load(); })) return;
      chunk = std::move(d.queue.front());
      d.queue.pop_front();
      d.queued -= chunk.bytes.size();
    }
    d.changed.notify_all();
    if (chunk.bytes.empty()) {
      ::shutdown(d.to, SHUT_WR);
      return;
    }
    if (!sendAll(d.to, chunk.bytes)) {
      fail();
      return;
    }
  }
}

// A side that cannot take bytes any more ends both directions at once, as
// a reset connection does.
void DelayLine::fail() {
  failed_ = true;
  ::shutdown(outside_, SHUT_RDWR);
  ::shutdown(inside_, SHUT_RDWR);
  for (Direction* d : {&up_, &down_}) {
    // Taken so that no waiter misses the change between its test and its wait.
    { const std::lock_guard lock(d->mutex); }
    d->changed.notify_all();
  }
}

}  // namespace kestrel::sandbox
