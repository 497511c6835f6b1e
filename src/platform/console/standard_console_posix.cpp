#include <unistd.h>

#include <cerrno>

#include "platform/console/hidden_answer.h"
#include "platform/console/standard_console.h"
#include "platform/console/terminal_echo_posix.h"
#include "platform/process/process.h"

namespace kestrel::platform::console {
namespace {

// Writes everything, across partial writes and interrupted calls; false
// when the stream takes no more.
bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// No buffering on either side: output is written at once, and input is read
// one byte per read(2) so that a child process or the next prompt finds the
// rest of the input where it was.
class DescriptorConsole final : public Console {
 public:
  DescriptorConsole(int in, int out, int err) : in_(in), out_(out), err_(err) {}

  // Output that cannot be written (a full disk, a closed stream) ends the
  // run with status 1 at once: a script must not take a cut listing or a
  // lost message for success, and nothing more is sent to any server.
  void out(std::string_view text) override {
    if (!writeAll(out_, text)) process::endRun(1);
  }
  void err(std::string_view text) override {
    if (!writeAll(err_, text)) process::endRun(1);
  }
  void flush() override {}

  int readByte() override {
    unsigned char byte;
    for (;;) {
      const ssize_t n = ::read(in_, &byte, 1);
      if (n == 1) return byte;
      if (n < 0 && errno == EINTR) continue;
      return -1;
    }
  }

  bool inputIsTerminal() override { return ::isatty(in_) == 1; }
  bool outputIsTerminal() override { return ::isatty(out_) == 1; }

  std::string readNoEcho() override {
    if (!inputIsTerminal()) return readPipedAnswer([this] { return readByte(); });
    EchoOff echoOff(in_);
    return collectHiddenAnswer([this] { return readByte(); }, kPosixEnter);
  }

 private:
  int in_;
  int out_;
  int err_;
};

}  // namespace

std::unique_ptr<Console> makeDescriptorConsole(int in, int out, int err) {
  return std::make_unique<DescriptorConsole>(in, out, err);
}

std::unique_ptr<Console> makeStandardConsole() {
  return makeDescriptorConsole(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
}

}  // namespace kestrel::platform::console
