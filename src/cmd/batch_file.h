// The file of a `--file` run: one machine user a line, read with bounds and
// checked whole before anything is sent, so that a batch with a bad line
// changes nothing.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace kestrel::cmd {

enum class BatchCommand { kCreate, kDelete, kReset };

inline constexpr std::size_t kBatchMaxUsers = 100000;
inline constexpr std::size_t kBatchMaxLineBytes = 65536;
inline constexpr std::size_t kBatchMaxFileBytes = std::size_t{64} << 20;

// One user of the file: its line number (from 1, counting every line) and
// what the line gave. `password` is set exactly when the line gave one.
struct BatchLine {
  std::size_t number = 0;
  std::string userName;
  std::optional<std::string> password;
};

// At most this many problems are listed, in the file's order; when there
// are more, one last problem stands for the rest: at the line of the first
// left out, "... and <n> more problems on this and later lines".
inline constexpr std::size_t kBatchMaxProblems = 100;

// Why a line cannot be run, printed as "line <number>: <reason>". A reason
// never holds a password, and shows a user name as quote() does (cut past
// kShownBodyLimit bytes). A line has at most one problem of its name, one
// of its password and one of naming a user an earlier line named.
struct BatchProblem {
  std::size_t line = 0;
  std::string reason;
};

struct BatchFile {
  std::vector<BatchLine> users;        // in the file's order
  std::vector<BatchProblem> problems;  // in the file's order; empty: all may run
};

// The rules the file is held to: the command's, whether passwords are made
// by the run (then a line that gives one is a problem; else create and reset
// need one on every line), and for create the address check of the single
// command (address syntax and the domain policy of this run's administrator).
struct BatchRules {
  BatchCommand command = BatchCommand::kCreate;
  bool generatePassword = false;
  std::function<bool(const std::string& address)> validateEmail;  // create only
};

// The file's bytes: `path`, or standard input for "-". Refuses what is not a
// regular file or a pipe (a FIFO is read once its writer comes; standard
// input may also be a socket, which some programs hand their children as a
// pipe), a terminal, and a file past kBatchMaxFileBytes; the error's text is
// one line without its end, naming the path (quoted) and the cause: "Could
// not read the users from the file "u.txt": is a directory".
platform::Result<std::string> readBatchFile(const std::string& path);

// Every line checked; every problem found, not only the first. A file that
// breaks a bound (users, line length, file size) is one problem naming the
// bound, at the first line that breaks it; past the users' or the file's
// bound nothing more is read.
BatchFile parseBatchFile(std::string_view text, const BatchRules& rules);

}  // namespace kestrel::cmd
