// Files on Windows: wide-character system calls on UTF-8 paths, Windows path
// rules, and the replacement of a file in one step by a rename. Access is
// governed by access lists rather than modes: new directories and files
// inherit the list of the directory they are made in (below the user's
// profile, the user's own), and a replaced file keeps the list it had.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: aclapi.h relies on its types.
#include <aclapi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>

#include "platform/files/files.h"
#include "platform/files/path_text.h"
#include "platform/files/temporary_names.h"
#include "platform/text/utf16.h"

namespace kestrel::platform::files {

namespace {

// The system's text for an error code, without the line break and final
// full stop that FormatMessage adds.
std::string systemReason(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string reason =
      n != 0 ? text::wideToUtf8(std::wstring_view(buffer, n)) : "error " + std::to_string(code);
  if (buffer != nullptr) LocalFree(buffer);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  return reason;
}

bool isNotFound(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
         code == ERROR_BAD_NETPATH || code == ERROR_INVALID_DRIVE;
}

Error systemError(const char* op, const std::string& path, DWORD code) {
  return Error{std::string(op) + " " + path + ": " + systemReason(code), isNotFound(code)};
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  // Closes now, e.g. before the file is renamed.
  void close() {
    if (valid()) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};

struct LocalMemory {
  HLOCAL p = nullptr;
  ~LocalMemory() {
    if (p != nullptr) LocalFree(p);
  }
};

std::optional<DWORD> attributesOf(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return a;
}

bool isDirectory(const std::wstring& path) {
  const auto a = attributesOf(path);
  return a && (*a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Copies the access list of `from` onto the open file, protected as it was,
// so a replaced file is neither opened up nor locked down by the rename.
DWORD copyAccessList(const std::wstring& from, HANDLE to) {
  PACL dacl = nullptr;
  LocalMemory descriptor;
  DWORD rc = GetNamedSecurityInfoW(from.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                   nullptr, &dacl, nullptr,
                                   reinterpret_cast<PSECURITY_DESCRIPTOR*>(&descriptor.p));
  if (rc != ERROR_SUCCESS) return rc;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(descriptor.p, &control, &revision)) return GetLastError();
  const SECURITY_INFORMATION inheritance = (control & SE_DACL_PROTECTED) != 0
                                               ? PROTECTED_DACL_SECURITY_INFORMATION
                                               : UNPROTECTED_DACL_SECURITY_INFORMATION;
  return SetSecurityInfo(to, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | inheritance, nullptr,
                         nullptr, dacl, nullptr);
}

// Whether the process is known to have ended; a process that cannot be
// looked at for another reason counts as running.
bool processHasEnded(DWORD pid) {
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  CloseHandle(process);
  return ended;
}

std::chrono::system_clock::time_point timeOf(const FILETIME& t) {
  // 100-nanosecond intervals since 1601; the system clock counts from 1970.
  constexpr std::int64_t kFrom1601To1970 = 116444736000000000;
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                t.dwLowDateTime) -
      kFrom1601To1970;
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>(ticks)));
}

// The directory part of `path` without its last separator (but "C:\" for a
// file at the top of a volume), or "" when the path names no directory.
std::string directoryPart(const std::string& path) {
  std::size_t cut = path.size();
  while (cut > 0 && !isSeparator(path[cut - 1], kWindowsPaths)) --cut;
  if (cut == 0) return "";
  const std::size_t volume = volumeLength(path, kWindowsPaths);
  return path.substr(0, cut - 1 > volume ? cut - 1 : cut);
}

// A junction or a symbolic link may lead anywhere, to a folder of another
// user's or of the system's.
Error reparsePointError(const std::string& dir) {
  return Error{"open " + dir + ": a reparse point", false};
}

// A directory judged as checkDirectoryPlace describes and held open while a
// file in it is used. The handle does not share deletion, so the directory
// cannot be renamed away and something else put in its place meanwhile.
class HeldDirectory {
 public:
  explicit HeldDirectory(const std::string& dir)
      : handle_(dir.empty()
                    ? INVALID_HANDLE_VALUE
                    : CreateFileW(text::utf8ToWide(dir).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr)) {
    // A file named without a directory is in the working one, which the
    // run was started in and does not judge.
    if (dir.empty()) return;
    if (!handle_.valid()) {
      const DWORD code = GetLastError();
      // A link that leads nowhere is refused as any link is.
      const auto a = attributesOf(text::utf8ToWide(dir));
      error_ = a && (*a & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? reparsePointError(dir)
                                                             : systemError("open", dir, code);
      return;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle_.get(), &info)) {
      error_ = systemError("open", dir, GetLastError());
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      error_ = reparsePointError(dir);
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      // As on POSIX: no directory of that name, so nothing in it either.
      error_ = Error{"open " + dir + ": not a directory", true};
    }
  }
  const std::optional<Error>& error() const { return error_; }

 private:
  Handle handle_;
  std::optional<Error> error_;
};

}  // namespace

std::string joinPath(const std::vector<std::string_view>& parts) {
  return joinPathByRules(parts, kWindowsPaths);
}

std::optional<Error> checkDirectoryPlace(const std::string& dir) {
  return HeldDirectory(dir).error();
}

namespace {

// Makes one directory whose parent exists; an existing directory is fine.
std::optional<Error> makeOneDirectory(const std::string& path) {
  const std::wstring wide = text::utf8ToWide(path);
  if (const auto a = attributesOf(wide)) {
    if ((*a & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
    return Error{"mkdir " + path + ": not a directory", false};
  }
  // No security attributes: the directory inherits its parent's list.
  if (CreateDirectoryW(wide.c_str(), nullptr)) return std::nullopt;
  const DWORD code = GetLastError();
  // Another run may have made it in the meantime.
  if (code == ERROR_ALREADY_EXISTS && isDirectory(wide)) return std::nullopt;
  return systemError("mkdir", path, code);
}

}  // namespace

std::optional<Error> makeDirectories(const std::string& path, unsigned /*mode*/) {
  // Each prefix that ends a name after the volume is made in turn: a path
  // of any length costs no stack, and the first name the system refuses
  // ends the walk.
  for (std::size_t end = volumeLength(path, kWindowsPaths) + 1; end < path.size(); ++end) {
    if (!isSeparator(path[end], kWindowsPaths) || isSeparator(path[end - 1], kWindowsPaths)) {
      continue;
    }
    if (auto err = makeOneDirectory(path.substr(0, end))) return err;
  }
  return makeOneDirectory(path);
}

ReadResult readWholeFile(const std::string& path, std::size_t maxBytes) {
  ReadResult r;
  const std::wstring wide = text::utf8ToWide(path);
  if (isDirectory(wide)) {
    r.error = Error{"read " + path + ": is a directory", false};
    return r;
  }
  // Other runs may read, rewrite or rename over the file meanwhile.
  Handle file(CreateFileW(wide.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    r.error = systemError("open", path, GetLastError());
    return r;
  }
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    r.error = Error{"read " + path + ": not a regular file", false};
    return r;
  }
  char buf[4096];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) {
      r.content.clear();
      r.error = systemError("read", path, GetLastError());
      return r;
    }
    if (n == 0) return r;
    if (n > maxBytes - r.content.size()) {
      r.content.clear();
      r.error =
          Error{"read " + path + ": larger than " + std::to_string(maxBytes) + " bytes", false};
      return r;
    }
    r.content.append(buf, n);
  }
}

namespace {

// Reads the open file or pipe, which `shown` names, to its end. A pipe's
// writer closing its end is the end; a message longer than the buffer
// comes in several reads.
ReadResult readHandleToEnd(HANDLE handle, const std::string& shown, std::size_t maxBytes) {
  ReadResult r;
  LARGE_INTEGER size{};
  if (GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size)) {
    if (static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
      r.error = Error{"read " + shown + ": larger than " + std::to_string(maxBytes) + " bytes"};
      return r;
    }
    r.content.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  constexpr DWORD kChunk = 65536;
  std::string chunk(kChunk, '\0');
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(handle, chunk.data(), kChunk, &n, nullptr)) {
      const DWORD code = GetLastError();
      if (code == ERROR_BROKEN_PIPE) return r;
      if (code != ERROR_MORE_DATA) {
        r.content.clear();
        r.error = systemError("read", shown, code);
        return r;
      }
    } else if (n == 0) {
      // The end of a file; from a pipe, an empty message.
      if (GetFileType(handle) == FILE_TYPE_DISK) return r;
      continue;
    }
    if (n > maxBytes - r.content.size()) {
      r.content.clear();
      r.error = Error{"read " + shown + ": larger than " + std::to_string(maxBytes) + " bytes"};
      return r;
    }
    r.content.append(chunk.data(), n);
  }
}

}  // namespace

ReadResult readFileOrPipe(const std::string& path, std::size_t maxBytes) {
  const std::wstring wide = text::utf8ToWide(path);
  if (isDirectory(wide)) return {"", Error{"read " + path + ": is a directory"}};
  Handle file(CreateFileW(wide.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return {"", systemError("open", path, GetLastError())};
  const DWORD type = GetFileType(file.get());
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) {
    return {"", Error{"read " + path +
                      (type == FILE_TYPE_CHAR ? ": a device, not a regular file or a pipe"
                                              : ": not a regular file or a pipe")}};
  }
  return readHandleToEnd(file.get(), path, maxBytes);
}

ReadResult readStandardInput(std::size_t maxBytes) {
  const std::string shown = "standard input";
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == INVALID_HANDLE_VALUE || input == nullptr) {
    return {"", Error{"read " + shown + ": not open"}};
  }
  const DWORD type = GetFileType(input);
  if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE)
    return readHandleToEnd(input, shown, maxBytes);
  DWORD mode = 0;
  if (type == FILE_TYPE_CHAR && GetConsoleMode(input, &mode)) {
    return {"", Error{"read " + shown + ": a terminal"}};
  }
  return {"", Error{"read " + shown +
                    (type == FILE_TYPE_CHAR ? ": a device, not a regular file or a pipe"
                                            : ": not a regular file or a pipe")}};
}

ReadResult readOwnFile(const std::string& path, std::size_t maxBytes) {
  const HeldDirectory place(directoryPart(path));
  if (place.error()) return {"", *place.error()};
  return readWholeFile(path, maxBytes);
}

void removeDeadRunsTemporaries(const std::string& path) {
  const HeldDirectory place(directoryPart(path));
  if (place.error()) return;
  FILETIME nowTicks{};
  GetSystemTimeAsFileTime(&nowTicks);
  const auto now = timeOf(nowTicks);
  std::size_t cut = path.size();
  while (cut > 0 && !isSeparator(path[cut - 1], kWindowsPaths)) --cut;
  const std::string dir = path.substr(0, cut);  // with its separator, or ""
  const std::string fileName = path.substr(cut);
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(text::utf8ToWide(path + ".tmp-*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const std::string name = text::wideToUtf8(found.cFileName);
    const auto pid = temporaryPid(name, fileName);
    if (!pid || *pid > MAXDWORD || !untouchedLongEnough(timeOf(found.ftLastWriteTime), now) ||
        !processHasEnded(static_cast<DWORD>(*pid))) {
      continue;
    }
    DeleteFileW(text::utf8ToWide(dir + name).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

std::optional<ReplaceError> replaceFileContent(const std::string& path, std::string_view content,
                                               unsigned /*mode*/) {
  const HeldDirectory place(directoryPart(path));
  if (place.error()) return ReplaceError{*place.error(), true};
  const std::wstring widePath = text::utf8ToWide(path);
  const bool exists = attributesOf(widePath).has_value();
  if (exists && isDirectory(widePath)) {
    return ReplaceError{{"open " + path + ": is a directory"}, true};
  }

  removeDeadRunsTemporaries(path);
  std::random_device rd;
  const std::string temp = temporaryName(path, GetCurrentProcessId(), rd());
  const std::wstring wideTemp = text::utf8ToWide(temp);
  // A new file inherits the directory's list, the user's own below the
  // profile.
  Handle file(CreateFileW(wideTemp.c_str(), GENERIC_WRITE | WRITE_DAC | READ_CONTROL, 0, nullptr,
                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return ReplaceError{systemError("open", temp, GetLastError()), true};

  auto fail = [&](const char* op, DWORD code) {
    file.close();
    DeleteFileW(wideTemp.c_str());
    return ReplaceError{systemError(op, temp, code), false};
  };
  if (exists) {
    if (const DWORD rc = copyAccessList(widePath, file.get()); rc != ERROR_SUCCESS) {
      return fail("chmod", rc);
    }
  }
  while (!content.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file.get(), content.data(), chunk, &written, nullptr)) {
      return fail("write", GetLastError());
    }
    content.remove_prefix(written);
  }
  if (!FlushFileBuffers(file.get())) return fail("sync", GetLastError());
  file.close();
  // Another run may be replacing or reading the same file at this moment;
  // Windows then refuses the replacement for a short while, where POSIX
  // would let it go through. Try again for about two seconds.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(wideTemp.c_str(), widePath.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return std::nullopt;
    }
    const DWORD code = GetLastError();
    const bool busy = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
    if (!busy || attempt == 40) {
      DeleteFileW(wideTemp.c_str());
      return ReplaceError{systemError("rename", temp, code), false};
    }
    Sleep(50);
  }
}

std::optional<Error> removeFile(const std::string& path) {
  if (!DeleteFileW(text::utf8ToWide(path).c_str())) {
    return systemError("remove", path, GetLastError());
  }
  return std::nullopt;
}

}  // namespace kestrel::platform::files
