#include "cmd/root_help.h"

#include <chrono>
#include <ctime>

namespace kestrel::cmd {

std::string rootHelpText(int year) {
  return "A command-line interface (CLI) to manage machine user accounts to automate Tarvex "
         "identity zone management.\n"
         "Use the CLI to create, list, delete, and reset the password for machine users.\n"
         "\n"
         "Copyright \xC2\xA9 " +
         std::to_string(year) +
         " Tarvex Inc. All rights reserved.\n"
         "This tool is provided to administrators of Tarvex identity zones.\n"
         "Its use is subject to the terms of your Tarvex platform agreement.\n"
         "No part of it may be copied or distributed without written permission.\n";
}

int localYear(const platform::clock::Clock& clock) {
  const std::time_t t = std::chrono::system_clock::to_time_t(clock.now());
  // Help is made on the main thread while no other thread calls localtime,
  // so its shared result is safe.
  const std::tm* local = std::localtime(&t);
  return local ? local->tm_year + 1900 : 1970;
}

}  // namespace kestrel::cmd
