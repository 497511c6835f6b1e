// A console that passes everything to another one, except that its standard
// output can be sent to standard error instead: for a run whose standard
// output must hold one result alone, while every other line keeps its words.
#pragma once

#include <string>
#include <string_view>

#include "platform/console/console.h"

namespace kestrel::platform::console {

class DivertibleConsole : public Console {
 public:
  // `inner` outlives this console.
  explicit DivertibleConsole(Console& inner) : inner_(inner) {}

  // From now on out() writes to the inner console's standard error. The
  // inner console itself still writes to standard output.
  void divertOutput() { diverted_ = true; }
  bool diverted() const { return diverted_; }

  void out(std::string_view text) override {
    if (diverted_) {
      inner_.err(text);
    } else {
      inner_.out(text);
    }
  }
  void err(std::string_view text) override { inner_.err(text); }
  void flush() override { inner_.flush(); }
  int readByte() override { return inner_.readByte(); }
  bool inputIsTerminal() override { return inner_.inputIsTerminal(); }
  // Standard output's own answer, diverted or not.
  bool outputIsTerminal() override { return inner_.outputIsTerminal(); }
  std::string readNoEcho() override { return inner_.readNoEcho(); }

 private:
  Console& inner_;
  bool diverted_ = false;
};

}  // namespace kestrel::platform::console
