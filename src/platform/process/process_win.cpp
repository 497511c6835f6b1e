#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: shellapi.h and tlhelp32.h rely on its types.
#include <shellapi.h>
#include <tlhelp32.h>

#include <optional>

#include "platform/process/process.h"
#include "platform/text/utf16.h"

namespace kestrel::platform::process {
namespace {

class Snapshot {
 public:
  Snapshot() : handle_(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)) {}
  ~Snapshot() {
    if (valid()) CloseHandle(handle_);
  }
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

  // The process entry with that id, if it is still running.
  std::optional<PROCESSENTRY32W> find(DWORD pid) const {
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(handle_, &entry); more;
         more = Process32NextW(handle_, &entry)) {
      if (entry.th32ProcessID == pid) return entry;
    }
    return std::nullopt;
  }

 private:
  HANDLE handle_;
};

}  // namespace

std::vector<std::string> commandLineWords(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    if (argc <= 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
  }
  std::vector<std::string> words;
  for (int i = 1; i < count; ++i) words.push_back(text::wideToUtf8(wide[i]));
  LocalFree(wide);
  return words;
}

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

std::string homeDirectory(const Environment& environment) {
  // Without this, a missing HOME would put the token cache under whatever
  // directory the tool was started from, where later runs elsewhere never
  // find it again.
  if (auto home = environment("HOME"); home && !home->empty()) return *home;
  return environment("USERPROFILE").value_or("");
}

bool launchedFromExplorer() {
  const Snapshot snapshot;
  if (!snapshot.valid()) return false;
  const auto self = snapshot.find(GetCurrentProcessId());
  if (!self) return false;
  const auto parent = snapshot.find(self->th32ParentProcessID);
  if (!parent) return false;
  return isExplorerExecutable(text::wideToUtf8(parent->szExeFile));
}

void keepSecretsOutOfCrashDumps() {
  // No fault dialog, and so no report holding the process's memory.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}

bool openClosedStandardStreams() { return true; }

}  // namespace kestrel::platform::process
