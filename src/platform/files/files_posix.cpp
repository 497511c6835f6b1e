#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <random>

#include "platform/files/files.h"
#include "platform/files/path_text.h"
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

std::optional<Error> makeDirectories(const std::string& path, unsigned mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    return Error{"mkdir " + path + ": not a directory", false};
  }
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (auto err = makeDirectories(path.substr(0, slash), mode)) return err;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    const int err = errno;
    // Another run may have made it in the meantime.
    if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
    return systemError("mkdir", path, err);
  }
  return std::nullopt;
}

ReadResult readWholeFile(const std::string& path, std::size_t maxBytes) {
  ReadResult r;
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    r.error = systemError("open", path, errno);
    return r;
  }
  FdCloser closer{fd};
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
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      if (static_cast<std::size_t>(n) > maxBytes - r.content.size()) {
        r.content.clear();
        r.error =
            Error{"read " + path + ": larger than " + std::to_string(maxBytes) + " bytes", false};
        return r;
      }
      r.content.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      return r;
    } else if (errno != EINTR) {
      r.content.clear();
      r.error = systemError("read", path, errno);
      return r;
    }
  }
}

namespace {

std::string directoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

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

// Temporary files of runs that were killed while saving: each is named
// "<file>.tmp-<pid>-<n>", and one whose process is gone is removed. A live
// run's file is left alone, so runs saving at once do not disturb each other.
void removeStaleTemporaries(const std::string& dir, const std::string& prefix) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* entry = ::readdir(d)) {
    const std::string_view name = entry->d_name;
    if (name.substr(0, prefix.size()) != prefix) continue;
    const std::string_view rest = name.substr(prefix.size());
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (error != std::errc() || end == rest.data() || *end != '-' || pid <= 0) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    ::unlinkat(::dirfd(d), entry->d_name, 0);
  }
  ::closedir(d);
}

}  // namespace

std::optional<ReplaceError> replaceFileContent(const std::string& path, std::string_view content,
                                               unsigned mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return ReplaceError{{"open " + path + ": is a directory"}, true};
  }
  // Another user who owns the directory, or may write in it, could read the
  // file or put one of theirs in its place.
  const std::string dir = directoryOf(path);
  if (::stat(dir.c_str(), &st) != 0) return ReplaceError{systemError("open", dir, errno), true};
  if (st.st_uid != ::geteuid()) {
    return ReplaceError{{"open " + dir + ": owned by another user"}, true};
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return ReplaceError{{"open " + dir + ": writable by group or others"}, true};
  }

  const std::string fileName = path.substr(path.rfind('/') + 1);
  const std::string prefix = fileName + ".tmp-";
  removeStaleTemporaries(dir, prefix);

  std::random_device rd;
  const std::string temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
  // Written without a name first, so that a run killed meanwhile leaves no
  // copy of the content behind; named only for the rename over the file.
  const int unnamed = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed >= 0) {
    FdCloser closer{unnamed};
    if (::fchmod(unnamed, mode) != 0) return ReplaceError{systemError("chmod", temp, errno), false};
    if (auto err = writeAllTo(unnamed, content, temp)) return ReplaceError{*err, false};
    const std::string self = "/proc/self/fd/" + std::to_string(unnamed);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return ReplaceError{systemError("rename", temp, err), false};
      }
      return std::nullopt;
    }
    // Without /proc the unnamed file cannot be named: the named way below.
  }

  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return ReplaceError{systemError("open", temp, errno), true};
  FdCloser closer{fd};

  auto fail = [&](Error error) {
    ::unlink(temp.c_str());
    return ReplaceError{std::move(error), false};
  };
  // The umask must not change the mode asked for.
  if (::fchmod(fd, mode) != 0) return fail(systemError("chmod", temp, errno));
  if (auto err = writeAllTo(fd, content, temp)) return fail(*err);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(systemError("rename", temp, errno));
  return std::nullopt;
}

}  // namespace kestrel::platform::files
