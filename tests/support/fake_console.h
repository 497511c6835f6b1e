// An in-memory console for tests: what the program writes is captured in two
// strings, standard input is a scripted string read byte by byte, and the
// terminal queries answer as the test sets them.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

#include "platform/console/console.h"

namespace kestrel::testing {

class FakeConsole : public platform::console::Console {
 public:
  explicit FakeConsole(std::string input = "") : input_(std::move(input)) {}

  void out(std::string_view text) override { out_ += text; }
  void err(std::string_view text) override { err_ += text; }
  void flush() override { ++flushes_; }

  int readByte() override {
    if (pos_ >= input_.size()) return -1;
    return static_cast<unsigned char>(input_[pos_++]);
  }

  bool inputIsTerminal() override { return inputIsTerminal_; }
  bool outputIsTerminal() override { return outputIsTerminal_; }

  // Answers queued with addNoEchoAnswer, in order; then the empty answer.
  std::string readNoEcho() override {
    ++noEchoReads_;
    if (noEchoAnswers_.empty()) return "";
    std::string answer = std::move(noEchoAnswers_.front());
    noEchoAnswers_.pop_front();
    return answer;
  }

  // Captured output.
  const std::string& outText() const { return out_; }
  const std::string& errText() const { return err_; }
  void clearOutput() { out_.clear(), err_.clear(); }

  // Input not yet read.
  std::string remainingInput() const { return input_.substr(pos_); }
  void setInput(std::string input) { input_ = std::move(input), pos_ = 0; }

  void setInputIsTerminal(bool v) { inputIsTerminal_ = v; }
  void setOutputIsTerminal(bool v) { outputIsTerminal_ = v; }
  void addNoEchoAnswer(std::string answer) { noEchoAnswers_.push_back(std::move(answer)); }

  int flushes() const { return flushes_; }
  int noEchoReads() const { return noEchoReads_; }

 private:
  std::string out_;
  std::string err_;
  std::string input_;
  std::size_t pos_ = 0;
  std::deque<std::string> noEchoAnswers_;
  bool inputIsTerminal_ = false;
  bool outputIsTerminal_ = false;
  int flushes_ = 0;
  int noEchoReads_ = 0;
};

}  // namespace kestrel::testing
