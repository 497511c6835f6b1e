// The byte handling of the no-echo read, apart from the terminal so it can be
// tested with plain bytes.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kestrel::platform::console {

// The key bytes that differ by platform: the Enter key gives LF on POSIX
// terminals (CR is dropped) and CR on Windows consoles (LF is dropped).
struct EnterKey {
  char ends;
  char dropped;
};

inline constexpr EnterKey kPosixEnter{'\n', '\r'};
inline constexpr EnterKey kWindowsEnter{'\r', '\n'};

// Both reads below take at most kMaxAnswerLineBytes (long_answer.h) bytes
// before the byte that ends the answer. A line that runs past the bound
// gives nothing, and the read stops at the first byte over it.

// Collects one answer from `nextByte` (which gives -1 at the end of input):
// backspace (8) removes the last byte collected, if any; `enter.ends` ends the
// answer; `enter.dropped` is ignored; every other byte is kept. The end of
// input ends the answer with what was collected so far.
std::optional<std::string> collectHiddenAnswer(const std::function<int()>& nextByte,
                                               EnterKey enter);

// The no-echo read when standard input is not a console (a pipe or a file):
// the rest of the line as it stands, without its LF and a CR just before it.
// No key is interpreted: a script's password may hold any byte but a line
// end. The end of input ends the answer.
std::optional<std::string> readPipedAnswer(const std::function<int()>& nextByte);

}  // namespace kestrel::platform::console
