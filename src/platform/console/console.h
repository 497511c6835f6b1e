// The console the program talks to: standard output, standard error, standard
// input handed out one byte at a time, and the terminal queries the prompts
// need.
// Production uses the standard streams (makeStandardConsole); tests use
// strings or a pseudo-terminal.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kestrel::platform::console {

class Console {
 public:
  virtual ~Console() = default;

  virtual void out(std::string_view text) = 0;  // standard output
  virtual void err(std::string_view text) = 0;  // standard error
  virtual void flush() = 0;

  // Next byte of standard input, or -1 when the input has ended or failed.
  // May read ahead, but only into the console itself: all of the process's
  // reads of standard input go through its one console, so bytes after the
  // one returned are kept for the next read.
  virtual int readByte() = 0;

  // Standard input is a console (a terminal).
  virtual bool inputIsTerminal() = 0;
  // Standard output is a console, or the pipe of a Cygwin/MSYS terminal.
  virtual bool outputIsTerminal() = 0;

  // Reads one answer from the console with echo off. The console's mode is
  // restored on every way out. The bytes are handled as
  // collectHiddenAnswer (hidden_answer.h) describes. When standard input is
  // not a terminal, the answer is the next line of input, as
  // readPipedAnswer describes, so that a script can pass a password. An
  // answer line over the bound of long_answer.h ends the run with
  // refuseLongAnswer.
  virtual std::string readNoEcho() = 0;
};

}  // namespace kestrel::platform::console
