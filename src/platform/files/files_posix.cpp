#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/files/files.h"

namespace kestrel::platform::files {

namespace {

Error systemError(const char* op, const std::string& path, int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' && reason.size() > 1 &&
      !(reason[1] >= 'A' && reason[1] <= 'Z')) {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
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
  std::string joined;
  for (std::string_view p : parts) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  if (joined.empty()) return "";

  const bool rooted = joined[0] == '/';
  std::vector<std::string_view> kept;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view elem = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(elem);  // a relative path may climb above its start
      }
      continue;
    }
    kept.push_back(elem);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  return out.empty() ? "." : out;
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

std::optional<ReplaceError> replaceFileContent(const std::string& path, std::string_view content,
                                               unsigned newFileMode) {
  mode_t mode = newFileMode;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return ReplaceError{{"open " + path + ": is a directory"}, true};
    mode = st.st_mode & 07777;
  }

  std::random_device rd;
  const std::string temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return ReplaceError{systemError("open", temp, errno), true};
  FdCloser closer{fd};

  auto fail = [&](const char* op, int err) {
    ::unlink(temp.c_str());
    return ReplaceError{systemError(op, temp, err), false};
  };
  // The umask must not narrow or widen the mode a user gave the old file.
  if (::fchmod(fd, mode) != 0) return fail("chmod", errno);
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("write", errno);
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("sync", errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail("rename", errno);
  return std::nullopt;
}

}  // namespace kestrel::platform::files
