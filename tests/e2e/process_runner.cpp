#include "process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kestrel::e2e {

namespace {

using Clock = std::chrono::steady_clock;

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

bool makePipe(Fd& readEnd, Fd& writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd.fd = fds[0];
  writeEnd.fd = fds[1];
  return true;
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads what is there; false once the other end is gone.
bool drain(int fd, std::string& into) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    return false;  // end of file, or EIO from a terminal whose slave side is closed
  }
}

bool echoIsOff(int master) {
  termios t{};
  return ::tcgetattr(master, &t) == 0 && (t.c_lflag & ECHO) == 0;
}

void writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// A step's text as typed at a terminal whose Enter key sends `enter`.
std::string typed(const std::string& send, const std::string& enter) {
  std::string out;
  for (const char c : send) {
    if (c == '\n') {
      out += enter;
    } else {
      out += c;
    }
  }
  return out;
}

// The words and environment of the child, made before the fork: between
// fork and exec the child of a process with other threads (the sandbox's)
// may only make system calls, as an allocator lock another thread held at
// the fork stays locked in the child for ever.
struct ExecArguments {
  std::vector<std::string> strings;
  std::vector<char*> argv;
  std::vector<char*> envp;

  explicit ExecArguments(const RunOptions& o) {
    strings.push_back(o.program);
    strings.insert(strings.end(), o.args.begin(), o.args.end());
    const std::size_t words = strings.size();
    for (const auto& [k, v] : o.env) strings.push_back(k + "=" + v);
    for (std::size_t i = 0; i < strings.size(); ++i) {
      (i < words ? argv : envp).push_back(strings[i].data());
    }
    argv.push_back(nullptr);
    envp.push_back(nullptr);
  }
};

[[noreturn]] void execChild(const RunOptions& o, ExecArguments& exec, int in, int out, int err,
                            const char* slaveName) {
  if (slaveName != nullptr) {
    ::setsid();
    const int slave = ::open(slaveName, O_RDWR);  // becomes the controlling terminal
    if (slave < 0) ::_exit(126);
    in = slave;
    if (o.outputTerminal) out = slave;
  }
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  for (const int fd : o.closedStreams) ::close(fd);
  ::signal(SIGPIPE, SIG_DFL);
  if (o.workingDirectory && ::chdir(o.workingDirectory->c_str()) != 0) ::_exit(126);
  ::execve(exec.argv[0], exec.argv.data(), exec.envp.data());
  ::_exit(127);
}

}  // namespace

RunResult runProgram(const RunOptions& o) {
  ::signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not kill the test
  RunResult r;

  Fd outRead, outWrite, errRead, errWrite, inRead, inWrite, master;
  if (!makePipe(outRead, outWrite) || !makePipe(errRead, errWrite)) {
    r.failure = "pipe failed";
    return r;
  }
  std::string slaveName;
  if (o.inputTerminal) {
    master.fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master.fd < 0 || ::grantpt(master.fd) != 0 || ::unlockpt(master.fd) != 0) {
      r.failure = "no pseudo-terminal";
      return r;
    }
    char name[128];
    if (::ptsname_r(master.fd, name, sizeof name) != 0) {
      r.failure = "no pseudo-terminal";
      return r;
    }
    slaveName = name;
    termios t{};
    if (o.rawTerminal && ::tcgetattr(master.fd, &t) == 0) {
      ::cfmakeraw(&t);
      ::tcsetattr(master.fd, TCSANOW, &t);
    }
    if (o.terminalColumns != 0) {
      winsize size{};
      size.ws_row = 50;
      size.ws_col = o.terminalColumns;
      ::ioctl(master.fd, TIOCSWINSZ, &size);
    }  // ptsname's static buffer is not safe when runs go on in parallel
  } else if (!makePipe(inRead, inWrite)) {
    r.failure = "pipe failed";
    return r;
  }

  ExecArguments exec(o);
  const pid_t pid = ::fork();
  if (pid < 0) {
    r.failure = "fork failed";
    return r;
  }
  if (pid == 0) {
    execChild(o, exec, inRead.fd, outWrite.fd, errWrite.fd,
              o.inputTerminal ? slaveName.c_str() : nullptr);
  }
  outWrite.reset();
  errWrite.reset();
  inRead.reset();

  if (!o.inputTerminal) {
    writeAll(inWrite.fd, o.input);  // small inputs only: fits the pipe
    inWrite.reset();
  } else {
    setNonBlocking(master.fd);
  }
  setNonBlocking(outRead.fd);
  setNonBlocking(errRead.fd);

  // Where the program's standard output arrives, and where the echo goes.
  std::string& screen = o.outputTerminal ? r.out : r.echo;
  size_t step = 0;
  size_t searchFrom = 0;
  bool outOpen = true, errOpen = true, masterOpen = o.inputTerminal;
  bool exited = false;
  bool signalled = false;
  int waitStatus = 0;
  const auto deadline = Clock::now() + o.timeout;

  while (outOpen || errOpen || masterOpen || !exited) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      r.timedOut = true;
      ::waitpid(pid, &waitStatus, 0);
      exited = true;
      break;
    }
    pollfd fds[3];
    nfds_t n = 0;
    if (outOpen) fds[n++] = {outRead.fd, POLLIN, 0};
    if (errOpen) fds[n++] = {errRead.fd, POLLIN, 0};
    if (masterOpen) fds[n++] = {master.fd, POLLIN, 0};
    ::poll(fds, n, 5);

    if (outOpen) outOpen = drain(outRead.fd, r.out);
    if (errOpen) errOpen = drain(errRead.fd, r.err);
    if (masterOpen) masterOpen = drain(master.fd, screen);

    if (o.inputTerminal && step < o.steps.size()) {
      const TerminalStep& s = o.steps[step];
      const bool redrawn = o.outputTerminal && o.screenText;
      const size_t at = (redrawn ? o.screenText(r.out) : r.out).find(s.waitFor, searchFrom);
      if (at != std::string::npos && (!s.whenEchoOff || echoIsOff(master.fd)) &&
          (!s.ready || s.ready())) {
        writeAll(master.fd, typed(s.send, o.enterKey));
        searchFrom = at + s.waitFor.size();
        ++step;
        if (step == o.steps.size() && o.closeTerminalAfterSteps)
          writeAll(master.fd, o.endOfInputKey);
      }
    }

    if (o.signal != 0 && !signalled && !exited && r.out.find(o.signalWhen) != std::string::npos) {
      ::kill(pid, o.signal);
      signalled = true;
    }

    if (!exited && ::waitpid(pid, &waitStatus, WNOHANG) == pid) exited = true;
    // A terminal whose program has gone may stay readable without an end.
    if (exited && !outOpen && !errOpen) {
      if (masterOpen) drain(master.fd, screen);
      break;
    }
  }

  if (step < o.steps.size()) r.failure = "never saw \"" + o.steps[step].waitFor + "\"";
  if (o.signal != 0 && !signalled) r.failure = "never saw \"" + o.signalWhen + "\"";
  if (WIFEXITED(waitStatus)) r.status = WEXITSTATUS(waitStatus);
  return r;
}

}  // namespace kestrel::e2e
