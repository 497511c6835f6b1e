#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <random>

#include "platform/files/files.h"
#include "platform/files/path_text.h"
#include "platform/files/temporary_names.h"
#include "platform/text/ascii.h"

namespace kestrel::platform::files {

namespace {

Error systemError(const char* op, const std::string& path, int err) {
  std::string reason = std::strerror(err);
  if (reason.size() > 1 && text::isAsciiUpper(reason[0]) && !text::isAsciiUpper(reason[1])) {
    reason[0] = text::asciiLower(reason[0]);
  }
  return Error{std::string(op) + " " + path + ": " + reason, err == ENOENT || err == ENOTDIR};
}

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string joinPath(const std::vector<std::string_view>& parts) {
  return joinPathByRules(parts, kPosixPaths);
}

namespace {

// Makes one directory whose parent exists; an existing directory is fine.
std::optional<Error> makeOneDirectory(const char* path, unsigned mode) {
  struct stat st {};
  if (::stat(path, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    return Error{"mkdir " + std::string(path) + ": not a directory", false};
  }
  if (errno != ENOENT) return systemError("mkdir", path, errno);
  if (::mkdir(path, mode) == 0) return std::nullopt;
  const int err = errno;
  // Another run may have made it in the meantime.
  if (err == EEXIST && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
  return systemError("mkdir", path, err);
}

}  // namespace

std::optional<Error> makeDirectories(const std::string& path, unsigned mode) {
  // Each prefix that ends a name is made in turn, from one buffer cut short
  // by a NUL where the prefix ends, so a long path costs no copy per name.
  std::string prefix = path;
  for (std::size_t end = 1; end < prefix.size(); ++end) {
    if (prefix[end] != '/' || prefix[end - 1] == '/') continue;
    prefix[end] = '\0';
    if (auto err = makeOneDirectory(prefix.c_str(), mode)) return err;
    prefix[end] = '/';
  }
  return makeOneDirectory(path.c_str(), mode);
}

namespace {

std::string directoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Reads `fd`, which `shown` names, to its end. `sizeHint` is what the
// system says the file holds, when it says. A descriptor left non-blocking
// by whoever opened it is waited on rather than taken for ended.
ReadResult readToEnd(int fd, const std::string& shown, std::size_t maxBytes, std::size_t sizeHint) {
  ReadResult r;
  if (sizeHint > maxBytes) {
    r.error = Error{"read " + shown + ": larger than " + std::to_string(maxBytes) + " bytes"};
    return r;
  }
  r.content.reserve(sizeHint);
  constexpr std::size_t kChunk = 65536;
  std::string chunk(kChunk, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), kChunk);
    if (n > 0) {
      if (static_cast<std::size_t>(n) > maxBytes - r.content.size()) {
        r.content.clear();
        r.error =
            Error{"read " + shown + ": larger than " + std::to_string(maxBytes) + " bytes", false};
        return r;
      }
      r.content.append(chunk.data(), static_cast<size_t>(n));
    } else if (n == 0) {
      return r;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd wait{fd, POLLIN, 0};
      ::poll(&wait, 1, -1);
    } else if (errno != EINTR) {
      r.content.clear();
      r.error = systemError("read", shown, errno);
      return r;
    }
  }
}

// Reads the open file `fd`, which is `path`, as readWholeFile describes.
ReadResult readOpenFile(int fd, const std::string& path, std::size_t maxBytes, bool ownedOnly) {
  ReadResult r;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    r.error = systemError("stat", path, errno);
    return r;
  }
  if (!S_ISREG(st.st_mode)) {
    r.error =
        Error{"read " + path + (S_ISDIR(st.st_mode) ? ": is a directory" : ": not a regular file"),
              false};
    return r;
  }
  if (ownedOnly && st.st_uid != ::geteuid()) {
    r.error = Error{"open " + path + ": owned by another user", false};
    return r;
  }
  return readToEnd(fd, path, maxBytes, 0);
}

// Non-blocking, so that opening a FIFO does not wait for a writer.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Whether the directory, open as `fd`, is one no one but the running user
// could have put a file in or could put one in: another user who owns it,
// or may write in it, could read the file or put theirs in its place.
std::optional<Error> privateDirectoryError(int fd, const std::string& dir) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return systemError("open", dir, errno);
  if (st.st_uid != ::geteuid()) return Error{"open " + dir + ": owned by another user", false};
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return Error{"open " + dir + ": writable by group or others", false};
  }
  return std::nullopt;
}

struct OpenedDirectory {
  int fd = -1;
  std::optional<Error> error;
};

// Opens `dir` as checkDirectoryPlace describes: the directory above it as
// given, judged by the one it is open as, and `dir` from there without
// following a link, so that neither can be swapped between the check and
// the use.
OpenedDirectory openDirectoryInPlace(const std::string& dir) {
  constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  const std::string name = nameOf(dir);
  if (name.empty() || name == "." || name == "..") {
    const int fd = ::open(dir.c_str(), kDirectoryFlags);
    if (fd < 0) return {-1, systemError("open", dir, errno)};
    return {fd, std::nullopt};
  }
  const std::string parent = directoryOf(dir);
  const int parentFd = ::open(parent.c_str(), kDirectoryFlags);
  if (parentFd < 0) return {-1, systemError("open", parent, errno)};
  FdCloser parentCloser{parentFd};
  struct stat st {};
  if (::fstat(parentFd, &st) != 0) return {-1, systemError("open", parent, errno)};
  // Whoever owns the directory above could rename ours away and put theirs
  // (or a link to one of ours elsewhere) in its place. Root owns the system's
  // directories, and could do anything anyway.
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    return {-1, Error{"open " + parent + ": owned by another user", false}};
  }
  const int fd = ::openat(parentFd, name.c_str(), kDirectoryFlags | O_NOFOLLOW);
  if (fd >= 0) return {fd, std::nullopt};
  const int err = errno;
  if ((err == ELOOP || err == ENOTDIR) &&
      ::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    return {-1, Error{"open " + dir + ": a symbolic link", false}};
  }
  return {-1, systemError("open", dir, err)};
}

}  // namespace

std::optional<Error> checkDirectoryPlace(const std::string& dir) {
  const OpenedDirectory opened = openDirectoryInPlace(dir);
  if (opened.error) return opened.error;
  ::close(opened.fd);
  return std::nullopt;
}

ReadResult readWholeFile(const std::string& path, std::size_t maxBytes) {
  const int fd = ::open(path.c_str(), kReadFlags);
  if (fd < 0) return {"", systemError("open", path, errno)};
  FdCloser closer{fd};
  return readOpenFile(fd, path, maxBytes, false);
}

namespace {

// What a file of this kind is, as a refusal names it.
std::string notFileOrPipe(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a regular file or a pipe";
  if (S_ISSOCK(mode)) return "a socket, not a regular file or a pipe";
  return "not a regular file or a pipe";
}

}  // namespace

ReadResult readFileOrPipe(const std::string& path, std::size_t maxBytes) {
  // A FIFO is opened waiting for its writer, as any reader of one does:
  // opened without waiting, it would read as ended until a writer came, and
  // its opening would let a waiting writer write and leave before a second,
  // waiting opening. Anything else is opened without waiting, so that a
  // device is refused before it is waited on.
  struct stat before {};
  const bool fifo = ::stat(path.c_str(), &before) == 0 && S_ISFIFO(before.st_mode);
  const int fd = ::open(path.c_str(), fifo ? O_RDONLY | O_CLOEXEC | O_NOCTTY : kReadFlags);
  if (fd < 0) {
    const int err = errno;
    // A socket cannot be opened at all; the system's "no such device or
    // address" would not say why.
    if (err == ENXIO && ::stat(path.c_str(), &before) == 0 && S_ISSOCK(before.st_mode)) {
      return {"", Error{"read " + path + ": " + notFileOrPipe(before.st_mode)}};
    }
    return {"", systemError("open", path, err)};
  }
  FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {"", systemError("stat", path, errno)};
  if (S_ISFIFO(st.st_mode) != fifo) {
    return {"", Error{"open " + path + ": replaced while being opened"}};
  }
  if (fifo) return readToEnd(fd, path, maxBytes, 0);
  if (S_ISREG(st.st_mode)) {
    return readToEnd(fd, path, maxBytes, static_cast<std::size_t>(st.st_size));
  }
  return {"", Error{"read " + path + ": " + notFileOrPipe(st.st_mode)}};
}

ReadResult readStandardInput(std::size_t maxBytes) {
  const std::string shown = "standard input";
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) != 0) return {"", systemError("stat", shown, errno)};
  if (::isatty(STDIN_FILENO)) return {"", Error{"read " + shown + ": a terminal"}};
  if (S_ISREG(st.st_mode)) {
    return readToEnd(STDIN_FILENO, shown, maxBytes, static_cast<std::size_t>(st.st_size));
  }
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    return readToEnd(STDIN_FILENO, shown, maxBytes, 0);
  }
  return {"", Error{"read " + shown + ": " + notFileOrPipe(st.st_mode)}};
}

ReadResult readOwnFile(const std::string& path, std::size_t maxBytes) {
  // The directory is judged by the one it is open as, and the file is
  // opened from there: a rename meanwhile cannot swap either.
  const std::string dir = directoryOf(path);
  const OpenedDirectory opened = openDirectoryInPlace(dir);
  if (opened.error) return {"", *opened.error};
  const int dirFd = opened.fd;
  FdCloser dirCloser{dirFd};
  if (auto err = privateDirectoryError(dirFd, dir)) return {"", std::move(*err)};
  const int fd = ::openat(dirFd, nameOf(path).c_str(), kReadFlags);
  if (fd < 0) return {"", systemError("open", path, errno)};
  FdCloser closer{fd};
  return readOpenFile(fd, path, maxBytes, true);
}

namespace {

std::optional<Error> writeAllTo(int fd, std::string_view content, const std::string& shownPath) {
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemError("write", shownPath, errno);
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return systemError("sync", shownPath, errno);
  return std::nullopt;
}

std::chrono::system_clock::time_point modificationTime(const struct stat& st) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

void removeDeadRunsTemporariesIn(int dirFd, const std::string& fileName) {
  const auto now = std::chrono::system_clock::now();
  const int listFd = ::dup(dirFd);
  if (listFd < 0) return;
  DIR* d = ::fdopendir(listFd);
  if (d == nullptr) {
    ::close(listFd);
    return;
  }
  while (const dirent* entry = ::readdir(d)) {
    const auto pid = temporaryPid(entry->d_name, fileName);
    if (!pid || *pid > static_cast<unsigned long>(std::numeric_limits<pid_t>::max())) continue;
    struct stat st {};
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (!untouchedLongEnough(modificationTime(st), now)) continue;
    if (::kill(static_cast<pid_t>(*pid), 0) == 0 || errno != ESRCH) continue;
    ::unlinkat(dirFd, entry->d_name, 0);
  }
  ::closedir(d);
}

}  // namespace

void removeDeadRunsTemporaries(const std::string& path) {
  const std::string dir = directoryOf(path);
  const OpenedDirectory opened = openDirectoryInPlace(dir);
  if (opened.error) return;
  const int dirFd = opened.fd;
  FdCloser closer{dirFd};
  if (privateDirectoryError(dirFd, dir)) return;
  removeDeadRunsTemporariesIn(dirFd, nameOf(path));
}

std::optional<ReplaceError> replaceFileContent(const std::string& path, std::string_view content,
                                               unsigned mode) {
  // Every name below is taken relative to the directory as it was opened and
  // judged: a directory swapped meanwhile is not written in.
  const std::string dir = directoryOf(path);
  const OpenedDirectory opened = openDirectoryInPlace(dir);
  if (opened.error) return ReplaceError{*opened.error, true};
  const int dirFd = opened.fd;
  FdCloser dirCloser{dirFd};
  if (auto err = privateDirectoryError(dirFd, dir)) return ReplaceError{std::move(*err), true};
  const std::string name = nameOf(path);
  struct stat st {};
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
    return ReplaceError{{"open " + path + ": is a directory"}, true};
  }

  removeDeadRunsTemporariesIn(dirFd, name);

  std::random_device rd;
  const std::string temp = temporaryName(path, static_cast<unsigned long>(::getpid()), rd());
  const std::string tempName = nameOf(temp);
  // Written without a name first, so that a run killed meanwhile leaves no
  // copy of the content behind.
  const int unnamed = ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed >= 0) {
    FdCloser closer{unnamed};
    if (::fchmod(unnamed, mode) != 0) return ReplaceError{systemError("chmod", temp, errno), false};
    if (auto err = writeAllTo(unnamed, content, temp)) return ReplaceError{*err, false};
    const std::string self = "/proc/self/fd/" + std::to_string(unnamed);
    // With no file there yet, the complete file gets its final name at once.
    if (::linkat(AT_FDCWD, self.c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return std::nullopt;
    }
    // A file to replace: a link cannot take its place, a rename can, so the
    // file is named for the moment between the two calls.
    if (errno == EEXIST &&
        ::linkat(AT_FDCWD, self.c_str(), dirFd, tempName.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      if (::renameat(dirFd, tempName.c_str(), dirFd, name.c_str()) != 0) {
        const int err = errno;
        ::unlinkat(dirFd, tempName.c_str(), 0);
        return ReplaceError{systemError("rename", temp, err), false};
      }
      return std::nullopt;
    }
    // Without /proc the unnamed file cannot be named: the named way below.
  }

  const int fd =
      ::openat(dirFd, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return ReplaceError{systemError("open", temp, errno), true};
  FdCloser closer{fd};

  auto fail = [&](Error error) {
    ::unlinkat(dirFd, tempName.c_str(), 0);
    return ReplaceError{std::move(error), false};
  };
  // The umask must not change the mode asked for.
  if (::fchmod(fd, mode) != 0) return fail(systemError("chmod", temp, errno));
  if (auto err = writeAllTo(fd, content, temp)) return fail(*err);
  if (::renameat(dirFd, tempName.c_str(), dirFd, name.c_str()) != 0) {
    return fail(systemError("rename", temp, errno));
  }
  return std::nullopt;
}

std::optional<Error> removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return systemError("remove", path, errno);
  return std::nullopt;
}

}  // namespace kestrel::platform::files
