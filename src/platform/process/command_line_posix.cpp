/*
 * Copies the arguments after argv[0] into strings of their own, byte for byte.
 */
#include "platform/process/command_line.h"

namespace kestrel::platform::process {

std::vector<std::string> commandLineWords(int argc, char** argv) {
  if (argc <= 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace kestrel::platform::process
