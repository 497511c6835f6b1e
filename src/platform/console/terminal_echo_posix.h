// Switching a terminal's echo off for the length of a scope.
#pragma once

#include <termios.h>

namespace kestrel::platform::console {

// Turns echo off on the terminal `fd` (keeping the terminal's line editing and
// signal keys) and restores the earlier settings when the scope ends. While
// it lasts, every signal whose default ends the process (all but SIGKILL:
// SIGINT and SIGTERM as much as SIGUSR1 or SIGALRM) restores the settings
// before it takes its earlier course, so an interrupted password prompt does
// not leave the shell without echo; and a stop (SIGTSTP, SIGTTIN, SIGTTOU)
// restores them before the process stops and switches echo off again when it
// is continued, so that what is typed after `fg` is not shown either. A
// signal the process was started with ignored stays ignored. Does nothing
// when `fd` is not a terminal. One at a time per process.
class EchoOff {
 public:
  explicit EchoOff(int fd);
  ~EchoOff();
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  bool active_ = false;
  struct termios saved_ {};
};

}  // namespace kestrel::platform::console
