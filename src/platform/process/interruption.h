// A long run told to stop: while an InterruptionWatch lives, the requests
// that would end the process at once (SIGINT and SIGTERM; on Windows Ctrl+C,
// Ctrl+Break and the console window closed) only raise a flag, which the run
// reads between steps to stop starting new work and to finish and report
// the work under way.
//
// A second request while the first is being honoured ends the process as it
// would have ended without the watch (POSIX: the signal's default action,
// so that the shell sees the process killed by it; Windows: the system's
// handler ends it), so that a run that is stuck can still be ended.
//
// A signal that was ignored when the watch began (POSIX: a job a shell
// started in the background ignores SIGINT) stays ignored. When the watch
// ends, the handlers it replaced are back in place.
//
// The handlers are the process's own, so the flag is one for the process:
// watches may nest, the outermost one installs and restores the handlers,
// and every live watch reads the same flag. Each outermost watch starts with
// the flag down.
#pragma once

namespace kestrel::platform::process {

class InterruptionWatch {
 public:
  InterruptionWatch();
  ~InterruptionWatch();
  InterruptionWatch(const InterruptionWatch&) = delete;
  InterruptionWatch& operator=(const InterruptionWatch&) = delete;

  // True once a stop was requested while the watch lives. Cheap and safe
  // from any thread: a lock-free atomic read.
  bool requested() const;
};

}  // namespace kestrel::platform::process
