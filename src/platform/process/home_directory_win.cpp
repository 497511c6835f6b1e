#include "platform/process/home_directory.h"

namespace kestrel::platform::process {

std::string homeDirectory(const Environment& environment) {
  // Without this, a missing HOME would put the token cache under whatever
  // directory the tool was started from, where later runs elsewhere never
  // find it again.
  if (auto home = environment("HOME"); home && !home->empty()) return *home;
  return environment("USERPROFILE").value_or("");
}

}  // namespace kestrel::platform::process
