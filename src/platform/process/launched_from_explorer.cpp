/*
 * Compares the whole name byte for byte, so "Explorer.EXE" does not match.
 */
#include "platform/process/launched_from_explorer.h"

namespace kestrel::platform::process {

bool isExplorerExecutable(std::string_view fileName) { return fileName == "explorer.exe"; }

}  // namespace kestrel::platform::process
