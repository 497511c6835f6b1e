// One libcurl multi handle driven by a thread of its own, on which the
// transport's exchanges run while their callers wait. libcurl lets a
// connection carry several transfers at once (HTTP/2 streams) only when
// they belong to one multi handle; with each caller running its own
// transfer, concurrent exchanges to one host would each open a connection
// even where the server multiplexes. Callers on any thread submit and wait;
// the loop adds, runs and removes the transfers.
#pragma once

#include <curl/curl.h>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/http/cancellation.h"

namespace kestrel::platform::http {

class MultiLoop {
 public:
  // The loop with its thread running, or nothing when either cannot be made.
  static std::unique_ptr<MultiLoop> start();

  // Waits for the thread to end. No call of perform may still be waiting.
  ~MultiLoop();
  MultiLoop(const MultiLoop&) = delete;
  MultiLoop& operator=(const MultiLoop&) = delete;

  struct Outcome {
    CURLcode code = CURLE_OK;
    // Ended by `cancellation` before libcurl ended it: whatever the handle
    // was doing (even waiting for a connection to tell whether it
    // multiplexes, when libcurl calls none of its callbacks) has stopped.
    bool cancelled = false;
  };

  // Runs the transfer of `easy` (configured, in no multi handle) to its end
  // and gives its result; blocks the calling thread meanwhile. The handle's
  // callbacks run on the loop's thread. Its CURLOPT_PRIVATE is the loop's.
  Outcome perform(CURL* easy, Cancellation* cancellation);

  // Called on the loop's thread once a transfer has ended (its handle out
  // of the multi handle), before its caller may go on: work that belongs to
  // the transfer's end runs there rather than on a caller's critical path.
  // It must not throw.
  using Ended = void (*)(void* context, CURLcode code, bool cancelled) noexcept;

 private:
  struct Job {
    CURL* easy = nullptr;
    Ended ended = nullptr;
    void* context = nullptr;
    // The condition its caller waits on (one of wakers_).
    std::condition_variable* finished = nullptr;
    CURLcode code = CURLE_OK;
    bool cancelRequested = false;
    bool cancelled = false;
    bool done = false;
  };

 public:
  // One transfer submitted and not yet waited for: perform() in two steps,
  // so that a thread may have several under way. It stays where it is
  // until waited for.
  class Ticket {
   public:
    Ticket() = default;
    // Waits for the transfer when wait() was not called.
    ~Ticket();
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

   private:
    friend class MultiLoop;
    MultiLoop* loop_ = nullptr;
    Job job_;
    // Declared after `job_`, so that a late cancel() finds the job still there.
    std::optional<Cancellation::Watch> watch_;
  };

  // Starts the transfer of `easy` as perform() does, returning at once;
  // `ended`, when given, is called with `context` as the transfer ends.
  void submit(Ticket& ticket, CURL* easy, Cancellation* cancellation, Ended ended = nullptr,
              void* context = nullptr);
  // Waits for the ticket's transfer to end and gives its result.
  Outcome wait(Ticket& ticket);

 private:
  MultiLoop() = default;
  void run();
  // Takes the jobs submitted since the last turn and those to stop; false
  // once the loop is to end.
  bool nextTurn(std::vector<Job*>& added, std::vector<Job*>& stopped);
  // Whether the loop may wait for its sockets: nothing was submitted since
  // the turn began. From then on a submission wakes it.
  bool mayWait();
  void finish(Job& job, CURLcode code, bool cancelled);

  CURLM* multi_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  // Callers wait on these in turn, so that a finished transfer wakes only
  // its caller (and seldom another), not every thread waiting. They belong
  // to the loop, not to a job: the loop signals one after releasing the
  // lock, when the job it finished may already be gone, and the caller
  // waking up then does not find the lock still held.
  std::array<std::condition_variable, 8> wakers_;
  std::size_t nextWaker_ = 0;
  std::vector<Job*> submitted_;  // not yet in the multi handle
  std::vector<Job*> running_;    // in the multi handle
  bool stopping_ = false;
  // Waiting (or about to wait) in curl_multi_poll, and not woken since: a
  // submission made while the loop is busy is taken at its next turn
  // without a wake-up of its own.
  bool waiting_ = false;
};

}  // namespace kestrel::platform::http
