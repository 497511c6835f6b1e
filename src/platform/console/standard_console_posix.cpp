#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>

#include "platform/console/hidden_answer.h"
#include "platform/console/long_answer.h"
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

// Output is written at once. Input is read in blocks into the console's one
// buffer, from which every question of the run takes its bytes in turn: what
// a read brought in beyond one answer waits there for the next question. (A
// terminal hands over at most one line per read anyway.)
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
    if (next_ == end_ && !fill()) return -1;
    return static_cast<unsigned char>(buffer_[next_++]);
  }

  bool inputIsTerminal() override { return ::isatty(in_) == 1; }
  bool outputIsTerminal() override { return ::isatty(out_) == 1; }

  std::string readNoEcho() override {
    const auto nextByte = [this] { return readByte(); };
    std::optional<std::string> answer;
    if (!inputIsTerminal()) {
      answer = readPipedAnswer(nextByte);
    } else {
      EchoOff echoOff(in_);
      answer = collectHiddenAnswer(nextByte, kPosixEnter);
    }
    // Said once the terminal shows what is typed again.
    if (!answer) refuseLongAnswer(*this);
    return std::move(*answer);
  }

 private:
  // False at the end of input or on a failure; a terminal may give more
  // after its end-of-input key, so the next call reads again.
  bool fill() {
    for (;;) {
      const ssize_t n = ::read(in_, buffer_.data(), buffer_.size());
      if (n > 0) {
        next_ = 0;
        end_ = static_cast<std::size_t>(n);
        return true;
      }
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
  }

  int in_;
  int out_;
  int err_;
  std::array<char, 4096> buffer_{};
  std::size_t next_ = 0;  // the next byte to hand out
  std::size_t end_ = 0;   // the end of what the last read brought
};

}  // namespace

std::unique_ptr<Console> makeDescriptorConsole(int in, int out, int err) {
  return std::make_unique<DescriptorConsole>(in, out, err);
}

std::unique_ptr<Console> makeStandardConsole() {
  return makeDescriptorConsole(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
}

}  // namespace kestrel::platform::console
