#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <iterator>
#include <mutex>

#include "platform/process/interruption.h"

namespace kestrel::platform::process {
namespace {

// What the console's control handler, which runs on a thread the system
// starts, may touch: lock-free atomics. Process-wide because the handler
// list is.
std::atomic<bool> stopRequested{false};
std::atomic<bool> watching{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The system ends the process once the handler of a closed window returns,
// and at the latest after about five seconds: the run gets most of them to
// finish and report what is under way.
constexpr DWORD kCloseGrace = 4500;
constexpr DWORD kCloseStep = 50;

struct Installed {
  std::mutex lock;
  int watches = 0;
  bool added = false;
};

Installed& installed() {
  static Installed value;
  return value;
}

BOOL WINAPI onControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      break;
    default:
      return FALSE;
  }
  // The second request goes on to the next handler, the system's, which
  // ends the process.
  if (stopRequested.exchange(true)) return FALSE;
  if (type == CTRL_CLOSE_EVENT) {
    for (DWORD waited = 0; watching.load() && waited < kCloseGrace; waited += kCloseStep) {
      Sleep(kCloseStep);
    }
  }
  return TRUE;
}

}  // namespace

InterruptionWatch::InterruptionWatch() {
  Installed& state = installed();
  const std::lock_guard guard(state.lock);
  if (state.watches++ > 0) return;
  stopRequested = false;
  watching = true;
  state.added = SetConsoleCtrlHandler(onControl, TRUE) != 0;
}

InterruptionWatch::~InterruptionWatch() {
  Installed& state = installed();
  const std::lock_guard guard(state.lock);
  if (--state.watches > 0) return;
  watching = false;
  if (state.added) SetConsoleCtrlHandler(onControl, FALSE);
  state.added = false;
}

bool InterruptionWatch::requested() const { return stopRequested.load(); }

}  // namespace kestrel::platform::process
