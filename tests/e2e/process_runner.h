// Runs a program as a user would: given arguments, environment and standard
// input (a pipe, or a pseudo-terminal for prompts that read without echo),
// and captures standard output, standard error and the exit status.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrel::e2e {

// One exchange at a pseudo-terminal: wait until standard output holds
// `waitFor` (counted from the end of the previous wait), then type `send`.
struct TerminalStep {
  std::string waitFor;
  std::string send;
  // Type only once the terminal's echo is off, as a person would who sees
  // the password prompt.
  bool whenEchoOff = false;
  // Type only once this also says so; asked each time the program's output
  // is looked at after `waitFor` appeared. Lets runs of one test wait for
  // one another (runProgram may be called from several threads at once).
  std::function<bool()> ready = nullptr;
};

struct RunOptions {
  std::string program;
  std::vector<std::string> args;
  // The child's whole environment; nothing is inherited.
  std::map<std::string, std::string> env;
  // Standard input from a pipe holding these bytes, then closed.
  std::string input;
  // Standard input is a pseudo-terminal driven by `steps` instead.
  bool inputTerminal = false;
  // Standard output is the pseudo-terminal too (so the program sees a
  // terminal there); standard error stays a pipe.
  bool outputTerminal = false;
  std::vector<TerminalStep> steps;
  // Once the steps are done, close the terminal's input (end of input).
  bool closeTerminalAfterSteps = false;
  // The terminal neither echoes nor edits what is typed and passes every
  // byte on unchanged, for a program with a console layer of its own.
  bool rawTerminal = false;
  // The terminal's width in columns, when it matters (0: left as it is).
  unsigned short terminalColumns = 0;
  // The keys as the program's terminal reads them: each "\n" of a step's
  // `send` is typed as `enterKey`, and the end of input as `endOfInputKey`.
  std::string enterKey = "\n";
  std::string endOfInputKey = "\x04";
  // The program's text in what the terminal shows, where a console layer
  // between them redraws it; with `outputTerminal`, `waitFor` is looked for
  // in that text.
  std::function<std::string(const std::string&)> screenText = nullptr;
  // Of standard input, output and error (0, 1, 2), the ones the program
  // starts with closed, as a careless parent may leave them.
  std::vector<int> closedStreams;
  std::optional<std::string> workingDirectory;
  // Once standard output holds `signalWhen`, the program is sent `signal`
  // once (SIGINT, say), as a person pressing Ctrl+C at that moment would.
  std::string signalWhen;
  int signal = 0;
  std::chrono::milliseconds timeout{60000};
};

struct RunResult {
  std::string out;
  std::string err;
  // What the terminal showed that the program did not write itself: the
  // line discipline's echo of typed input (only with a pseudo-terminal and
  // standard output on a pipe).
  std::string echo;
  int status = -1;  // exit status, or -1 when killed by a signal
  bool timedOut = false;
  std::string failure;  // why a step could not be carried out, if one could not
};

RunResult runProgram(const RunOptions& options);

}  // namespace kestrel::e2e
