// Running a routine that may end the run, in-process: the status it ended the
// run with, or -1 when it returned.
#pragma once

#include <functional>

#include "platform/process/process.h"

namespace kestrel::testing {

inline int runStatus(const std::function<void()>& routine) {
  try {
    routine();
  } catch (const platform::process::RunEnd& end) {
    return end.status;
  }
  return -1;
}

}  // namespace kestrel::testing
