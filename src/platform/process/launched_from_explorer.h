// Whether the program was started by double-clicking it rather than from a
// command prompt, which on Windows shows as the desktop shell being the
// parent process.
#pragma once

#include <string_view>

namespace kestrel::platform::process {

// True only on Windows, when the parent process's executable file name is
// exactly "explorer.exe" (that letter case).
bool launchedFromExplorer();

// The test applied to the parent's executable file name (no directory).
bool isExplorerExecutable(std::string_view fileName);

}  // namespace kestrel::platform::process
