// Switching a terminal's echo off for the length of a scope.
#pragma once

#include <termios.h>

namespace kestrel::platform::console {

// Turns echo off on the terminal `fd` (keeping the terminal's line editing and
// signal keys) and restores the earlier settings when the scope ends. A
// SIGINT, SIGTERM, SIGHUP or SIGQUIT arriving meanwhile restores the settings
// before the signal takes its earlier course, so an interrupted password
// prompt does not leave the shell without echo. Does nothing when `fd` is not
// a terminal. One at a time per process.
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
