/*
 * Takes one snapshot of the running processes, finds this process in it by id, then its parent,
 * and tests the parent's file name. Both searches read the same snapshot, so they see the same
 * moment. A failed snapshot or an entry not found gives false, the same answer as for a start from
 * a command prompt.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: tlhelp32.h relies on its types.
#include <tlhelp32.h>

#include <optional>

#include "platform/process/launched_from_explorer.h"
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

  // A failed snapshot is INVALID_HANDLE_VALUE, not null, so a null test would miss it.
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

  // The process entry with that id, if it is still running.
  std::optional<PROCESSENTRY32W> find(DWORD pid) const {
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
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

bool launchedFromExplorer() {
  const Snapshot snapshot;
  if (!snapshot.valid()) return false;
  const auto self = snapshot.find(GetCurrentProcessId());
  if (!self) return false;
  const auto parent = snapshot.find(self->th32ParentProcessID);
  if (!parent) return false;
  return isExplorerExecutable(text::wideToUtf8(parent->szExeFile));
}

}  // namespace kestrel::platform::process
