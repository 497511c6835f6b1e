/*
 * Reads HOME alone, so an unset variable and an empty one look the same.
 */
#include "platform/process/home_directory.h"

namespace kestrel::platform::process {

std::string homeDirectory(const Environment& environment) {
  return environment("HOME").value_or("");
}

}  // namespace kestrel::platform::process
