// The standard console over real descriptors: a pseudo-terminal where a
// terminal is needed, pipes elsewhere.
#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/console/standard_console.h"
#include "platform/console/word_read.h"
#include "platform/process/process.h"

namespace kestrel::platform::console {
namespace {

using namespace std::chrono_literals;

// Owns one descriptor and closes it at the end of its scope; -1 stands for none. Copying is ruled
// out because two owners would close the same number twice, and the second close could hit a
// descriptor opened in between.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// A constructor cannot return a failure, so any step that fails leaves the slave at -1 and ok()
// gives false; each test asks before it goes on.
struct PseudoTerminal {
  PseudoTerminal() : master(::posix_openpt(O_RDWR | O_NOCTTY)) {
    if (master.get() < 0 || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return;
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process, so nothing that happens on it can signal the test program itself.
    slave.reset(::open(::ptsname(master.get()), O_RDWR | O_NOCTTY));
  }
  bool ok() const { return master.get() >= 0 && slave.get() >= 0; }

  Descriptor master;
  Descriptor slave;
};

// If the pipe cannot be made, both ends stay at -1. Each end can be closed on its own, which the
// tests use to give a reader its end of input.
struct Pipe {
  Pipe() {
    int fds[2];
    if (::pipe(fds) == 0) {
      read.reset(fds[0]);
      write.reset(fds[1]);
    }
  }
  Descriptor read;
  Descriptor write;
};

// Echo is a setting of the terminal, not of a descriptor, so the test sees through its own slave
// descriptor what the console under test, even in another process, has set.
bool echoIsOn(int fd) {
  struct termios t {};
  return ::tcgetattr(fd, &t) == 0 && (t.c_lflag & ECHO) != 0;
}

// The reader turns echo off at a moment of its own, and text written before that would be echoed
// to the master. The wait ends after about five seconds, so a read that never hides its input
// fails the test instead of hanging it.
bool waitForEchoOff(int fd) {
  for (auto waited = 0ms; waited < 5000ms; waited += 5ms) {
    if (!echoIsOn(fd)) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

void writeText(int fd, const std::string& text) {
  // A failed ASSERT leaves just this helper; the calling test carries on with the failure
  // recorded.
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// Whatever arrives at `fd` within the given time.
std::string drain(int fd, std::chrono::milliseconds wait) {
  std::string seen;
  struct pollfd p {
    fd, POLLIN, 0
  };
  // The wait starts anew after each chunk, so it limits the silence after the last bytes rather
  // than the whole time. A closed writer with nothing left to read reports POLLHUP without POLLIN,
  // which ends the loop.
  while (::poll(&p, 1, static_cast<int>(wait.count())) > 0 && (p.revents & POLLIN)) {
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return seen;
}

TEST(StandardConsoleTerminalTest, NoEchoReadTakesBackspaceAndShowsNothing) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  // The same slave serves as input, output and error, so anything echoed or printed would turn up
  // at the master, where the test looks for it.
  auto console = makeDescriptorConsole(pty.slave.get(), pty.slave.get(), pty.slave.get());
  std::string answer;
  std::thread reader([&] { answer = console->readNoEcho(); });
  const bool echoWentOff = waitForEchoOff(pty.slave.get());
  writeText(pty.master.get(), "ab\bc\n");
  reader.join();
  // Checked after the join: an early return with the thread still joinable would end the whole
  // test program through std::terminate. For the same reason the line is written even when echo
  // did not go off, so that the reader can finish.
  ASSERT_TRUE(echoWentOff);
  EXPECT_EQ(answer, "ac");
  EXPECT_EQ(drain(pty.master.get(), 200ms), "");
  EXPECT_TRUE(echoIsOn(pty.slave.get()));
}

TEST(StandardConsoleTerminalTest, NoEchoReadKeepsBlanks) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  auto console = makeDescriptorConsole(pty.slave.get(), pty.slave.get(), pty.slave.get());
  std::string answer;
  std::thread reader([&] { answer = console->readNoEcho(); });
  const bool echoWentOff = waitForEchoOff(pty.slave.get());
  // The terminal's default input setting turns this CR into LF. The read itself drops a CR and
  // ends at LF, so it relies on that translation.
  writeText(pty.master.get(), "pass word\r");  // Enter as the terminal sends it
  reader.join();
  ASSERT_TRUE(echoWentOff);
  EXPECT_EQ(answer, "pass word");
}

TEST(StandardConsoleTerminalTest, LineReadTakesTheWholeLine) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  auto console = makeDescriptorConsole(pty.slave.get(), pty.slave.get(), pty.slave.get());
  writeText(pty.master.get(), "alpha beta\nnext\n");
  EXPECT_EQ(readWord(*console), "alpha");
  // "beta" is gone: the first call consumed its line to the end although it gave one word.
  EXPECT_EQ(readWord(*console), "next");
}

TEST(StandardConsoleTerminalTest, SignalDuringNoEchoReadRestoresEcho) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto console = makeDescriptorConsole(pty.slave.get(), pty.slave.get(), pty.slave.get());
    // Expected not to return, as the signal ends the child here. If it did return, the exit below
    // would give a normal status and fail the check on the signal. _exit also keeps the child from
    // running the test program's own cleanup.
    console->readNoEcho();
    ::_exit(0);
  }
  const bool echoWentOff = waitForEchoOff(pty.slave.get());
  ::kill(child, SIGINT);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(echoWentOff);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
  // Looked at once the child has been reaped, so echo must have been restored before the process
  // died. The parent's own slave descriptor keeps the terminal open for this.
  EXPECT_TRUE(echoIsOn(pty.slave.get()));
}

TEST(StandardConsoleTerminalTest, AnIgnoredSignalLeavesEchoOff) {
  // Started with the signals ignored (`trap '' INT TERM HUP QUIT`): they stay
  // ignored, and the read goes on with nothing shown.
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Set before the read begins, so that the read finds the signals ignored when it prepares for
    // them.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(sig, SIG_IGN);
    auto console = makeDescriptorConsole(pty.slave.get(), pty.slave.get(), pty.slave.get());
    const std::string answer = console->readNoEcho();
    ::_exit(answer == "secret" ? 0 : 1);
  }
  const bool echoWentOff = waitForEchoOff(pty.slave.get());
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::kill(child, sig);
  // Gives the child time to act on the signals, if it were going to. Echo is sampled before the
  // answer is sent, because a finished read turns it on again.
  std::this_thread::sleep_for(200ms);
  const bool stillOff = !echoIsOn(pty.slave.get());
  writeText(pty.master.get(), "secret\n");
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(echoWentOff);
  EXPECT_TRUE(stillOff);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(echoIsOn(pty.slave.get()));
}

// Runs `read` in a child on a console over the pseudo-terminal, in a
// process group of its own (as a shell runs a job) with the stop signals at
// their defaults, whatever this test program was started with. Gives the
// child's pid; it exits 0 when `read` gave "secret".
pid_t readSecretInChild(const PseudoTerminal& pty) {
  // The parent also leaves here when fork failed, with -1, so the caller has to check for a
  // positive pid.
  const pid_t child = ::fork();
  if (child != 0) return child;
  ::setpgid(0, 0);
  // The default action of a terminal stop signal has no effect in an orphaned process group. The
  // child's group is not one, since its parent is in another group of the same session.
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) ::signal(sig, SIG_DFL);
  auto console = makeDescriptorConsole(pty.slave.get(), pty.slave.get(), pty.slave.get());
  ::_exit(console->readNoEcho() == "secret" ? 0 : 1);
}

bool waitForEchoOn(int fd) {
  for (auto waited = 0ms; waited < 5000ms; waited += 5ms) {
    if (echoIsOn(fd)) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST(StandardConsoleTerminalTest, AStopShowsEchoAndTheContinuedPromptHidesItAgain) {
  // Ctrl+Z (SIGTSTP), or the background job touching the terminal, then
  // `fg`: the shell shows what is typed while the job is stopped, and the
  // password typed after it is continued is not shown.
  for (const int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(sig);
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    const pid_t child = readSecretInChild(pty);
    // Must come before any kill: a pid of -1 would send the signal to every process this user may
    // signal.
    ASSERT_GT(child, 0);
    const bool echoWentOff = waitForEchoOff(pty.slave.get());
    ::kill(child, sig);
    int status = 0;
    // WUNTRACED makes the wait return when the child stops; without it the call would go on until
    // the child ended, which a stopped child does not do.
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    const bool stopped = WIFSTOPPED(status) && WSTOPSIG(status) == sig;
    // Sampled before SIGCONT, since the continued read hides the input again.
    const bool echoWhileStopped = echoIsOn(pty.slave.get());
    ::kill(child, SIGCONT);
    // The password may be sent only after this, or the terminal could echo it and the drain below
    // would not be empty.
    const bool echoOffAgain = waitForEchoOff(pty.slave.get());
    writeText(pty.master.get(), "secret\n");
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(echoWentOff);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(echoWhileStopped);
    EXPECT_TRUE(echoOffAgain);
    EXPECT_EQ(drain(pty.master.get(), 200ms), "");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(echoIsOn(pty.slave.get()));
  }
}

TEST(StandardConsoleTerminalTest, EverySignalThatEndsTheRunRestoresEchoFirst) {
  // (Not the faults, which a sanitizer's own handler may take first.)
  for (const int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGHUP, SIGPIPE, SIGVTALRM, SIGPROF,
                        SIGXCPU, SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(sig);
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(sig, SIG_DFL);
      // Both limits are zero, so a signal whose default action dumps core, such as SIGXCPU, leaves
      // no core file behind.
      const struct rlimit noCore {};
      ::setrlimit(RLIMIT_CORE, &noCore);
      auto console = makeDescriptorConsole(pty.slave.get(), pty.slave.get(), pty.slave.get());
      console->readNoEcho();
      ::_exit(0);
    }
    const bool echoWentOff = waitForEchoOff(pty.slave.get());
    ::kill(child, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(echoWentOff);
    // The child must die of the very signal it was sent, not exit normally after a handler, so
    // that whoever started it sees the true cause.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(waitForEchoOn(pty.slave.get()));
  }
}

TEST(StandardConsolePipeTest, NoEchoReadFromPipeTakesOneLineEach) {
  Pipe in;
  writeText(in.write.get(), "secret\r\n\nnext");
  // Closing the write end gives the console its end of input; with it open, the read of "ext"
  // would wait for more.
  in.write.reset();
  auto console = makeDescriptorConsole(in.read.get(), STDOUT_FILENO, STDERR_FILENO);
  EXPECT_EQ(console->readNoEcho(), "secret");
  EXPECT_EQ(console->readNoEcho(), "");
  // A single byte taken between two hidden reads shows that both kinds of read draw on the same
  // buffer: "next" is split into "n" and "ext".
  EXPECT_EQ(console->readByte(), 'n');
  EXPECT_EQ(console->readNoEcho(), "ext");
  EXPECT_EQ(console->readNoEcho(), "");
}

TEST(StandardConsolePipeTest, AWriteThatFailsEndsTheRunWithStatusOne) {
  // Every write to this Linux device fails as if the disk were full.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  for (const bool toErr : {false, true}) {
    auto console = makeDescriptorConsole(STDIN_FILENO, full, full);
    // Ending the run arrives here as a RunEnd exception, which lets the test look at the status
    // and go on with the other stream.
    try {
      toErr ? console->err("lost\n") : console->out("lost\n");
      ADD_FAILURE() << "the write did not end the run";
    } catch (const process::RunEnd& end) {
      EXPECT_EQ(end.status, 1);
    }
  }
  ::close(full);
}

TEST(StandardConsolePipeTest, InputIsReadInBlocksAndKeptForTheNextQuestions) {
  Pipe in;
  writeText(in.write.get(), "zone\nrobot@acme.example\nS3cret\nS3cret\n");
  auto console = makeDescriptorConsole(in.read.get(), STDOUT_FILENO, STDERR_FILENO);
  EXPECT_EQ(readWord(*console), "zone");
  // The first read took all there was; the rest waits in the console.
  ::fcntl(in.read.get(), F_SETFL, O_NONBLOCK);
  char byte;
  // Nothing may be left in the pipe. Non-blocking mode turns the empty pipe into an immediate -1;
  // with the write end still open, a blocking read would hang.
  EXPECT_EQ(::read(in.read.get(), &byte, 1), -1);
  EXPECT_EQ(readWord(*console), "robot@acme.example");
  EXPECT_EQ(console->readNoEcho(), "S3cret");
  EXPECT_EQ(console->readNoEcho(), "S3cret");
}

TEST(StandardConsolePipeTest, AnEndlessLineEndsTheRunWithOneLine) {
  // `kestrel < /dev/zero`: each question is refused after its bound, never
  // read for ever.
  const int zero = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(zero, 0);
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden);
    Pipe out;
    auto console = makeDescriptorConsole(zero, out.write.get(), STDERR_FILENO);
    try {
      hidden ? console->readNoEcho() : readWord(*console);
      ADD_FAILURE() << "the read did not end the run";
    } catch (const process::RunEnd& end) {
      EXPECT_EQ(end.status, 1);
    }
    out.write.reset();
    // The message was written before the exception was thrown, so it is already in the pipe and no
    // waiting is needed. Comparing the whole text also shows that it was printed once.
    EXPECT_EQ(drain(out.read.get(), 0ms), "Answer longer than 65536 bytes\n");
  }
  ::close(zero);
}

TEST(StandardConsolePipeTest, ReadByteEndsWithInput) {
  Pipe in;
  writeText(in.write.get(), "a");
  in.write.reset();
  auto console = makeDescriptorConsole(in.read.get(), STDOUT_FILENO, STDERR_FILENO);
  EXPECT_EQ(console->readByte(), 'a');
  EXPECT_EQ(console->readByte(), -1);
}

TEST(StandardConsolePipeTest, WritesEverythingToItsStream) {
  Pipe out;
  Pipe err;
  auto console = makeDescriptorConsole(STDIN_FILENO, out.write.get(), err.write.get());
  const std::string large(1 << 20, 'x');  // more than a pipe holds at once
  std::string seen;
  // The pipe has to be emptied while out() runs: it writes 1048576 bytes and blocks whenever the
  // pipe is full, so reading afterwards on the same thread would never be reached.
  std::thread reader([&] {
    char buffer[65536];
    for (ssize_t n; (n = ::read(out.read.get(), buffer, sizeof buffer)) > 0;) {
      seen.append(buffer, static_cast<std::size_t>(n));
    }
  });
  console->out(large);
  console->err("oops\n");
  // The reader's loop ends when read gives 0, which needs the write end closed; the join would
  // wait for ever otherwise.
  out.write.reset();
  reader.join();
  EXPECT_EQ(seen, large);
  EXPECT_EQ(drain(err.read.get(), 0ms), "oops\n");
}

TEST(StandardConsoleTest, KnowsTerminalsFromPipes) {
  PseudoTerminal pty;
  Pipe pipe;
  ASSERT_TRUE(pty.ok());
  auto onTerminal = makeDescriptorConsole(pty.slave.get(), pty.slave.get(), pty.slave.get());
  auto onPipes = makeDescriptorConsole(pipe.read.get(), pipe.write.get(), pipe.write.get());
  EXPECT_TRUE(onTerminal->inputIsTerminal());
  EXPECT_TRUE(onTerminal->outputIsTerminal());
  EXPECT_FALSE(onPipes->inputIsTerminal());
  EXPECT_FALSE(onPipes->outputIsTerminal());
}

}  // namespace
}  // namespace kestrel::platform::console

#endif  // _WIN32
