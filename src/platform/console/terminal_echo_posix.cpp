#include "platform/console/terminal_echo_posix.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace kestrel::platform::console {
namespace {

constexpr std::array<int, 4> kRestoringSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What the signal handler needs; a handler can reach nothing else.
int gTerminalFd = -1;
struct termios gSavedSettings {};
std::array<struct sigaction, kRestoringSignals.size()> gEarlierActions{};

int setSettings(int fd, const struct termios& settings) {
  int rc;
  do {
    rc = tcsetattr(fd, TCSANOW, &settings);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

void restoreAndResignal(int sig) {
  const int savedErrno = errno;
  tcsetattr(gTerminalFd, TCSANOW, &gSavedSettings);
  for (std::size_t i = 0; i < kRestoringSignals.size(); ++i) {
    if (kRestoringSignals[i] == sig) sigaction(sig, &gEarlierActions[i], nullptr);
  }
  // Delivered once this handler returns, to the earlier disposition.
  raise(sig);
  errno = savedErrno;
}

// A signal the process was started with ignored (`trap '' INT` in a
// script) stays ignored: catching it would restore echo and let the read go
// on with the password shown.
void installHandlers() {
  struct sigaction action {};
  action.sa_handler = restoreAndResignal;
  sigemptyset(&action.sa_mask);
  for (int sig : kRestoringSignals) sigaddset(&action.sa_mask, sig);
  for (std::size_t i = 0; i < kRestoringSignals.size(); ++i) {
    sigaction(kRestoringSignals[i], nullptr, &gEarlierActions[i]);
    if (gEarlierActions[i].sa_handler == SIG_IGN) continue;
    sigaction(kRestoringSignals[i], &action, nullptr);
  }
}

void removeHandlers() {
  for (std::size_t i = 0; i < kRestoringSignals.size(); ++i) {
    sigaction(kRestoringSignals[i], &gEarlierActions[i], nullptr);
  }
}

}  // namespace

EchoOff::EchoOff(int fd) : fd_(fd) {
  if (tcgetattr(fd_, &saved_) != 0) return;
  struct termios quiet = saved_;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // The terminal keeps collecting whole lines (its erase key works) and the
  // interrupt key keeps working; Enter arrives as LF.
  quiet.c_lflag |= ICANON | ISIG;
  quiet.c_iflag |= ICRNL;
  gTerminalFd = fd_;
  gSavedSettings = saved_;
  installHandlers();
  if (setSettings(fd_, quiet) != 0) {
    removeHandlers();
    return;
  }
  active_ = true;
}

EchoOff::~EchoOff() {
  if (!active_) return;
  setSettings(fd_, saved_);
  removeHandlers();
  gTerminalFd = -1;
}

}  // namespace kestrel::platform::console
