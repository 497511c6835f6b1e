#include "cmd/guarded_run.h"

#include <exception>
#include <new>
#include <string>

#include "platform/process/process.h"
#include "platform/text/quote.h"

namespace kestrel::cmd {
namespace {

// Writing may itself end the run (a closed standard output): the status
// then stays a failure.
int failWith(platform::console::Console& console, std::string_view line) {
  try {
    console.out(line);
  } catch (const platform::process::RunEnd&) {
  }
  return 1;
}

}  // namespace

int guardedRun(platform::console::Console& console, const std::function<int()>& run) {
  int status = 1;
  try {
    status = run();
  } catch (const platform::process::RunEnd& end) {
    status = end.status;
  } catch (const std::bad_alloc&) {
    // The memory the run held is given back by the unwinding, so the line
    // itself needs none to speak of.
    status = failWith(console, "out of memory\n");
  } catch (const std::exception& e) {
    std::string line;
    try {
      line = "unexpected error: " + platform::text::visibleText(e.what()) + "\n";
    } catch (const std::bad_alloc&) {
      line = "out of memory\n";
    }
    status = failWith(console, line);
  } catch (...) {
    status = failWith(console, "unexpected error\n");
  }
  try {
    console.flush();
  } catch (const platform::process::RunEnd&) {
    status = 1;
  }
  return status;
}

}  // namespace kestrel::cmd
