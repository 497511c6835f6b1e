#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/process/environment.h"
#include "platform/text/utf16.h"

namespace kestrel::platform::process {

// Read as UTF-16 and handed on as UTF-8: the narrow environment is in the
// ANSI code page, which would garble a profile path with other letters.
Environment processEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const std::wstring wideName = text::utf8ToWide(name);
    SetLastError(ERROR_SUCCESS);
    DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    std::wstring value(size, L'\0');
    // The variable may change between the calls; a second size is final.
    size = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
    value.resize(size);
    return text::wideToUtf8(value);
  };
}

}  // namespace kestrel::platform::process
