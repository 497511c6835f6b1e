/*
 * Holds the parts that need no system call: a lookup over a map it owns and an exact comparison of
 * a file name.
 */
#include "platform/process/process.h"

namespace kestrel::platform::process {

Environment fixedEnvironment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const std::string& name) -> std::optional<std::string> {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

bool isExplorerExecutable(std::string_view fileName) { return fileName == "explorer.exe"; }

}  // namespace kestrel::platform::process
