/*
 * Passes each write through the redactor and hands on what it releases, keeping back an end that
 * may be the start of a secret. Each output has its own stream state, so text held for one is
 * never joined to text of the other. One mutex guards both states and the writes they lead to.
 */
#include "platform/console/redacting_console.h"

#include <mutex>

namespace kestrel::platform::console {
namespace {

class RedactingConsole final : public Console {
 public:
  RedactingConsole(std::unique_ptr<Console> console, std::shared_ptr<const text::Redactor> redactor)
      : console_(std::move(console)), redactor_(std::move(redactor)) {}

  void out(std::string_view text) override {
    const std::lock_guard lock(mutex_);
    write(&Console::out, out_, text);
  }
  void err(std::string_view text) override {
    const std::lock_guard lock(mutex_);
    write(&Console::err, err_, text);
  }
  void flush() override {
    release();
    console_->flush();
  }

  int readByte() override {
    // Releases the lock again before the read blocks, so other threads can still write while an
    // answer is awaited.
    release();
    return console_->readByte();
  }
  bool inputIsTerminal() override { return console_->inputIsTerminal(); }
  bool outputIsTerminal() override { return console_->outputIsTerminal(); }
  std::string readNoEcho() override {
    release();
    return console_->readNoEcho();
  }

 private:
  using Write = void (Console::*)(std::string_view);

  void write(Write to, text::Redactor::Stream& stream, std::string_view text) {
    const std::string_view shown = redactor_->write(stream, text);
    // Empty when the whole text is held back; the other console then sees no call.
    if (!shown.empty()) (console_.get()->*to)(shown);
  }

  // What the streams hold, standard output first: a question goes there.
  void release() {
    // Taken here, so a caller must not hold it already: std::mutex cannot be locked twice by one
    // thread.
    const std::lock_guard lock(mutex_);
    for (auto [to, stream] : {std::pair{&Console::out, &out_}, std::pair{&Console::err, &err_}}) {
      if (!stream->holding()) continue;
      const std::string_view shown = redactor_->finish(*stream);
      if (!shown.empty()) (console_.get()->*to)(shown);
    }
  }

  std::unique_ptr<Console> console_;
  std::shared_ptr<const text::Redactor> redactor_;
  std::mutex mutex_;
  text::Redactor::Stream out_;
  text::Redactor::Stream err_;
};

}  // namespace

std::unique_ptr<Console> makeRedactingConsole(std::unique_ptr<Console> console,
                                              std::shared_ptr<const text::Redactor> redactor) {
  return std::make_unique<RedactingConsole>(std::move(console), std::move(redactor));
}

}  // namespace kestrel::platform::console
