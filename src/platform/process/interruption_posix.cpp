#include <signal.h>

#include <atomic>
#include <cstddef>
#include <iterator>
#include <mutex>

#include "platform/process/interruption.h"

namespace kestrel::platform::process {
namespace {

// What a signal handler may touch: a lock-free atomic. It is the one
// process-wide value here because signal dispositions are process-wide
// themselves.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr int kSignals[] = {SIGINT, SIGTERM};

// The watches alive and the dispositions the outermost one replaced; never
// touched by the handler.
struct Installed {
  std::mutex lock;
  int watches = 0;
  struct sigaction previous[std::size(kSignals)] = {};
  bool replaced[std::size(kSignals)] = {};
};

Installed& installed() {
  static Installed value;
  return value;
}

extern "C" void onStopSignal(int signal) {
  if (!stopRequested.exchange(true)) return;
  // The second request: the signal's own default action, delivered as soon
  // as this handler returns (the signal is blocked while it runs).
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

InterruptionWatch::InterruptionWatch() {
  Installed& state = installed();
  const std::lock_guard guard(state.lock);
  if (state.watches++ > 0) return;
  stopRequested = false;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction current {};
    state.replaced[i] = false;
    if (::sigaction(kSignals[i], nullptr, &current) != 0) continue;
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction ours {};
    ours.sa_handler = onStopSignal;
    sigemptyset(&ours.sa_mask);
    // Calls under way go on: the run notices the flag between its steps.
    ours.sa_flags = SA_RESTART;
    state.replaced[i] = ::sigaction(kSignals[i], &ours, &state.previous[i]) == 0;
  }
}

InterruptionWatch::~InterruptionWatch() {
  Installed& state = installed();
  const std::lock_guard guard(state.lock);
  if (--state.watches > 0) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (state.replaced[i]) ::sigaction(kSignals[i], &state.previous[i], nullptr);
    state.replaced[i] = false;
  }
}

bool InterruptionWatch::requested() const { return stopRequested.load(); }

}  // namespace kestrel::platform::process
