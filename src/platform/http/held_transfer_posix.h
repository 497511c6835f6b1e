// One libcurl transfer started ahead of its turn, on a thread of its own: it
// connects (TCP, the proxy's tunnel, TLS) and then waits, before any byte of
// its request is sent, until it is claimed and goes on, or is dropped and its
// connection closes without a request. A connection made this way is an
// ordinary one of the shared pool once its transfer is over.
//
// A peer may close a connection that carries nothing (a request-header
// timeout, an HTTP/2 GOAWAY followed by the close): one found closed when it
// is claimed is given up before its request is written, so the server cannot
// have seen the request, and the caller makes it on a connection of its own.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace kestrel::platform::http {

class HeldTransfer {
 public:
  // How long a connection made ahead waits for its request. A peer may close
  // a connection that carries nothing for long, so a later claim makes its
  // own connection instead.
  static constexpr std::chrono::seconds kHoldLimit{5};

  // Starts `easy` (configured for its request, not running), or gives
  // nothing when no thread can be started. It takes the handle's
  // CURLOPT_PREREQFUNCTION; `sends` counts the calls of it as the
  // transport's own guard against a second send does. `socket` is where
  // the handle's socket callback keeps the socket of the connection it
  // makes (-1 for one it reuses: libcurl checks those itself). All must
  // outlive this object.
  static std::unique_ptr<HeldTransfer> start(CURL* easy, int& sends, const int& socket);

  // Drops the transfer unless claimed, and waits until its thread is done.
  ~HeldTransfer();
  HeldTransfer(const HeldTransfer&) = delete;
  HeldTransfer& operator=(const HeldTransfer&) = delete;

  // Lets the transfer go on and gives its result when it is over: `prepare`
  // runs on the transfer's thread just before the request is built, where
  // the handle's headers and time limit may still change. A transfer that
  // failed before it was connected gives that failure. Nothing when the
  // transfer was given up unsent (held past kHoldLimit, or its connection
  // closed by the peer meanwhile): the request is then the caller's to make.
  std::optional<CURLcode> claim(const std::function<void(CURL*)>& prepare);

 private:
  HeldTransfer(CURL* easy, int& sends, const int& socket);
  void run();
  static int onSend(void* user, char*, char*, int, int);

  enum class State { kWaiting, kClaimed, kDropped, kExpired, kPeerClosed };

  CURL* easy_;
  int& sends_;
  const int& socket_;
  CURLM* multi_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::kWaiting;
  bool finished_ = false;
  CURLcode code_ = CURLE_OK;
  const std::function<void(CURL*)>* prepare_ = nullptr;
  std::thread thread_;
};

}  // namespace kestrel::platform::http
