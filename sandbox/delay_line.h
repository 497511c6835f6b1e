// A network's one-way delay between a client and the sandbox: the bytes of
// one client connection pass through here on their way to and from the
// server's end of a socket pair, and every chunk is handed on `delay` after
// it arrived, in both directions. Chunks keep their order and their spacing,
// so a round trip of any kind (TCP data, CONNECT, each flight of a TLS
// handshake, a request and its answer) costs twice the delay, as over a WAN.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace kestrel::sandbox {

class DelayLine {
 public:
  // Starts carrying bytes between `outside` (the client's socket) and
  // `inside` (the end of the pair the sandbox does not serve). Neither is
  // owned; both must stay open until the line is destroyed.
  DelayLine(int outside, int inside, std::chrono::milliseconds delay);
  // For when the server has closed its end: waits until its last bytes and
  // its close have reached the client, then closes the client's side too
  // and waits until the other direction has ended.
  ~DelayLine();
  DelayLine(const DelayLine&) = delete;
  DelayLine& operator=(const DelayLine&) = delete;

 private:
  struct Chunk {
    std::chrono::steady_clock::time_point due;
    std::string bytes;  // empty: the sender closed
  };
  // One direction: a reader that stamps chunks as they arrive and a writer
  // that sends each when it is due.
  struct Direction {
    int from = -1;
    int to = -1;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Chunk> queue;
    std::size_t queued = 0;  // bytes waiting, bounded like a TCP window
    std::thread reader;
    std::thread writer;
  };

  void read(Direction& d);
  void write(Direction& d);
  void fail();

  const std::chrono::milliseconds delay_;
  int outside_;
  int inside_;
  std::atomic<bool> failed_{false};
  Direction up_;    // client to server
  Direction down_;  // server to client
};

}  // namespace kestrel::sandbox
