// Ending the run. A routine that must end the process calls endRun(); the
// exception unwinds to main(), which flushes the console and returns the
// status. Nothing else in the program calls exit().
#pragma once

namespace kestrel::platform::process {

struct RunEnd {
  int status;
};

[[noreturn]] inline void endRun(int status) { throw RunEnd{status}; }

}  // namespace kestrel::platform::process
