// The server side of one HTTP/2 connection (through libnghttp2), over the
// TLS stream of a tunnel whose client chose "h2". Each request is answered
// on a thread of its own by the same hook as on HTTP/1.1, so that one slow
// answer does not hold up the connection's other streams; its faults are
// delivered as HTTP/2 has them (a dropped connection resets the stream).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "http_exchange.h"
#include "reply.h"

namespace kestrel::sandbox {

// The connection's bytes as the TLS layer gives and takes them.
class Http2Channel {
 public:
  enum class Read { kData, kRung, kDeadline, kClosed };
  virtual ~Http2Channel() = default;
  // Waits for bytes (kData, `got` of them), for ring() (kRung), for the
  // deadline (kDeadline), or for the end of the connection (kClosed).
  virtual Read read(std::uint8_t* out, std::size_t size, std::size_t& got,
                    std::optional<std::chrono::steady_clock::time_point> deadline) = 0;
  // The whole of `data`, or false.
  virtual bool write(const std::uint8_t* data, std::size_t size) = 0;
  // Callable from any thread.
  virtual void ring() = 0;
};

struct Http2Handlers {
  // One request's answer; called on the request's own thread.
  std::function<Reply(HttpRequest&)> answer;
  // As each stream begins.
  std::function<void()> streamOpened;
};

enum class Http2Ending {
  kClosed,  // by the client, or for its fault
  kIdle,    // no stream open for the idle limit: a GOAWAY went out first
};

// Serves the connection until it ends. With `idleLimit` above zero, a
// connection without an open stream for that long gets a GOAWAY that names
// the last stream processed (0 when none was), and is then given up.
Http2Ending serveHttp2(Http2Channel& channel, const Http2Handlers& handlers,
                       std::chrono::milliseconds idleLimit);

}  // namespace kestrel::sandbox
