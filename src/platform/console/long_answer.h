// The bound on one line of input read as an answer. No name, password or
// code comes near it; input that does (a stream of zeros, a file given by
// mistake) is not an answer, and reading on would take memory and time
// without end.
#pragma once

#include <cstddef>

#include "platform/console/console.h"

namespace kestrel::platform::console {

inline constexpr std::size_t kMaxAnswerLineBytes = 65536;

// Prints "Answer longer than 65536 bytes" and a line break to standard
// output and ends the run with status 1.
[[noreturn]] void refuseLongAnswer(Console& console);

}  // namespace kestrel::platform::console
