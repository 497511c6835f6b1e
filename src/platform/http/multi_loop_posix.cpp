#include "platform/http/multi_loop_posix.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <optional>
#include <system_error>

namespace kestrel::platform::http {
namespace {

// Longest wait between two turns of the loop. libcurl's own loop for a
// single transfer waits no longer either, so that the progress callbacks
// (cancellation, the low-speed check, the handshake's bound) keep running
// about once a second while a peer stays silent.
constexpr int kPollMilliseconds = 1000;

}  // namespace

std::unique_ptr<MultiLoop> MultiLoop::start() {
  std::unique_ptr<MultiLoop> loop(new MultiLoop());
  loop->multi_ = curl_multi_init();
  if (loop->multi_ == nullptr) return nullptr;
  // Concurrent transfers to one host become streams of one HTTP/2
  // connection where the server speaks it; on HTTP/1.1 each still gets a
  // connection of its own, as many at once as there are transfers.
  curl_multi_setopt(loop->multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  // The thread takes no signal meant for the process (SIGINT, SIGTERM): it
  // starts with every signal blocked, so that they reach the program's own
  // threads however those wait for them; name lookups libcurl starts from
  // it inherit the same.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    loop->thread_ = std::thread([raw = loop.get()] { raw->run(); });
  } catch (const std::system_error&) {
    loop->thread_ = std::thread();
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!loop->thread_.joinable()) return nullptr;
  return loop;
}

MultiLoop::~MultiLoop() {
  if (thread_.joinable()) {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    thread_.join();
  }
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
}

MultiLoop::Outcome MultiLoop::perform(CURL* easy, Cancellation* cancellation) {
  Ticket ticket;
  submit(ticket, easy, cancellation);
  return wait(ticket);
}

void MultiLoop::submit(Ticket& ticket, CURL* easy, Cancellation* cancellation, Ended ended,
                       void* context) {
  Job& job = ticket.job_;
  job.easy = easy;
  job.ended = ended;
  job.context = context;
  ticket.loop_ = this;
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &job);
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    submitted_.push_back(&job);
    job.finished = &wakers_[nextWaker_++ % wakers_.size()];
    std::swap(wake, waiting_);
  }
  if (wake) curl_multi_wakeup(multi_);
  if (cancellation != nullptr) {
    ticket.watch_.emplace(cancellation->watch([this, &job] {
      {
        const std::lock_guard lock(mutex_);
        job.cancelRequested = true;
      }
      curl_multi_wakeup(multi_);
    }));
  }
}

MultiLoop::Outcome MultiLoop::wait(Ticket& ticket) {
  Job& job = ticket.job_;
  std::unique_lock lock(mutex_);
  job.finished->wait(lock, [&job] { return job.done; });
  ticket.loop_ = nullptr;
  return {job.code, job.cancelled};
}

MultiLoop::Ticket::~Ticket() {
  if (loop_ != nullptr) loop_->wait(*this);
}

bool MultiLoop::nextTurn(std::vector<Job*>& added, std::vector<Job*>& stopped) {
  added.clear();
  stopped.clear();
  const std::lock_guard lock(mutex_);
  waiting_ = false;
  if (stopping_ && submitted_.empty() && running_.empty()) return false;
  added.swap(submitted_);
  for (Job* job : running_) {
    if (job->cancelRequested) stopped.push_back(job);
  }
  return true;
}

bool MultiLoop::mayWait() {
  const std::lock_guard lock(mutex_);
  // Cancellations and the end always wake the loop: a wake-up given before
  // the wait begins ends it at once.
  waiting_ = submitted_.empty();
  return waiting_;
}

void MultiLoop::finish(Job& job, CURLcode code, bool cancelled) {
  if (job.ended != nullptr) job.ended(job.context, code, cancelled);
  std::condition_variable* finished = nullptr;
  {
    const std::lock_guard lock(mutex_);
    running_.erase(std::remove(running_.begin(), running_.end(), &job), running_.end());
    job.code = code;
    job.cancelled = cancelled;
    job.done = true;
    finished = job.finished;
  }
  // Every thread waiting on it: another job's caller may share it.
  finished->notify_all();
}

void MultiLoop::run() {
  std::vector<Job*> added;
  std::vector<Job*> stopped;
  while (nextTurn(added, stopped)) {
    for (Job* job : added) {
      if (curl_multi_add_handle(multi_, job->easy) != CURLM_OK) {
        finish(*job, CURLE_OUT_OF_MEMORY, false);
        continue;
      }
      const std::lock_guard lock(mutex_);
      running_.push_back(job);
    }
    // Removing a transfer under way ends it: its stream is reset, or its
    // HTTP/1.1 connection closed.
    for (Job* job : stopped) {
      curl_multi_remove_handle(multi_, job->easy);
      finish(*job, CURLE_ABORTED_BY_CALLBACK, true);
    }
    int active = 0;
    curl_multi_perform(multi_, &active);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      const CURLcode code = message->data.result;
      Job* job = nullptr;
      curl_easy_getinfo(easy, CURLINFO_PRIVATE, &job);
      curl_multi_remove_handle(multi_, easy);
      if (job != nullptr) finish(*job, code, false);
    }
    if (mayWait()) curl_multi_poll(multi_, nullptr, 0, kPollMilliseconds, nullptr);
  }
}

}  // namespace kestrel::platform::http
