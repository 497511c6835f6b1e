#include "platform/console/terminal_echo_posix.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

namespace kestrel::platform::console {
namespace {

// Signals whose default stops the process: Ctrl+Z, and reading or setting
// the terminal from the background.
constexpr std::array<int, 3> kStopSignals{SIGTSTP, SIGTTIN, SIGTTOU};

// Signals that are raised by the instruction itself: returning from the
// handler runs it again, and it raises them again.
bool isFault(int sig) { return sig == SIGILL || sig == SIGBUS || sig == SIGFPE || sig == SIGSEGV; }

// Every signal whose default ends the process, but SIGKILL, which cannot be
// caught.
std::vector<int> endingSignals() {
  std::vector<int> signals{SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,  SIGBUS,
                           SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM,  SIGTERM,
                           SIGXCPU, SIGXFSZ, SIGSYS,  SIGPROF, SIGPOLL, SIGVTALRM};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signals.push_back(sig);
  return signals;
}

// What the handlers need; a handler can reach nothing else.
int gTerminalFd = -1;
struct termios gSavedSettings {};
struct termios gQuietSettings {};
std::array<struct sigaction, NSIG> gEarlierActions{};
std::array<bool, NSIG> gCaught{};
struct sigaction gStopAction {};

int setSettings(int fd, const struct termios& settings) {
  int rc;
  do {
    rc = tcsetattr(fd, TCSANOW, &settings);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// The terminal as it was, then the signal's earlier course: sent again, it
// is delivered to the earlier disposition once this handler returns. A fault
// is not sent again: the instruction that raised it does that itself.
void restoreAndResignal(int sig, siginfo_t* info, void*) {
  const int savedErrno = errno;
  tcsetattr(gTerminalFd, TCSANOW, &gSavedSettings);
  sigaction(sig, &gEarlierActions[sig], nullptr);
  if (!(isFault(sig) && info != nullptr && info->si_code > 0)) raise(sig);
  errno = savedErrno;
}

// The terminal as it was while the process is stopped (the shell, or
// whatever runs meanwhile, shows what is typed), and echo off again once
// it is continued: the prompt is still waiting for its answer.
void restoreAndStop(int sig) {
  const int savedErrno = errno;
  tcsetattr(gTerminalFd, TCSANOW, &gSavedSettings);
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(sig, &stop, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  raise(sig);
  // The signal was blocked while this handler runs: let it through, which
  // stops the process here until it is continued.
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  sigprocmask(SIG_BLOCK, &only, nullptr);
  sigaction(sig, &gStopAction, nullptr);
  // In the background this would stop the process again (SIGTTOU), but the
  // stop signals are blocked in this handler, which lets the change through.
  tcsetattr(gTerminalFd, TCSANOW, &gQuietSettings);
  errno = savedErrno;
}

sigset_t handledSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kStopSignals) sigaddset(&set, sig);
  for (int sig : endingSignals()) sigaddset(&set, sig);
  return set;
}

// A signal the process was started with ignored (`trap '' INT` in a
// script) stays ignored: catching it would restore echo and let the read go
// on with the password shown.
void installHandlers() {
  const sigset_t all = handledSet();
  struct sigaction ending {};
  ending.sa_sigaction = restoreAndResignal;
  ending.sa_flags = SA_SIGINFO | SA_RESTART;
  ending.sa_mask = all;
  gStopAction = {};
  gStopAction.sa_handler = restoreAndStop;
  gStopAction.sa_flags = SA_RESTART;
  gStopAction.sa_mask = all;
  auto install = [](int sig, const struct sigaction& action) {
    gCaught[sig] = false;
    if (sigaction(sig, nullptr, &gEarlierActions[sig]) != 0) return;
    if (gEarlierActions[sig].sa_handler == SIG_IGN) return;
    gCaught[sig] = sigaction(sig, &action, nullptr) == 0;
  };
  for (int sig : kStopSignals) install(sig, gStopAction);
  for (int sig : endingSignals()) install(sig, ending);
}

void removeHandlers() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (gCaught[sig]) sigaction(sig, &gEarlierActions[sig], nullptr);
    gCaught[sig] = false;
  }
}

// Blocks the handled signals for the length of a scope, so that the
// terminal, the handlers and what they read change together; a signal that
// arrives meanwhile is delivered when the scope ends.
class SignalsHeld {
 public:
  SignalsHeld() {
    const sigset_t all = handledSet();
    sigprocmask(SIG_BLOCK, &all, &earlier_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &earlier_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t earlier_;
};

}  // namespace

EchoOff::EchoOff(int fd) : fd_(fd) {
  if (tcgetattr(fd_, &saved_) != 0) return;
  struct termios quiet = saved_;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // The terminal keeps collecting whole lines (its erase key works) and the
  // interrupt key keeps working; Enter arrives as LF.
  quiet.c_lflag |= ICANON | ISIG;
  quiet.c_iflag |= ICRNL;
  SignalsHeld held;
  gTerminalFd = fd_;
  gSavedSettings = saved_;
  gQuietSettings = quiet;
  installHandlers();
  if (setSettings(fd_, quiet) != 0) {
    removeHandlers();
    gTerminalFd = -1;
    return;
  }
  active_ = true;
}

EchoOff::~EchoOff() {
  if (!active_) return;
  SignalsHeld held;
  setSettings(fd_, saved_);
  removeHandlers();
  gTerminalFd = -1;
}

}  // namespace kestrel::platform::console
