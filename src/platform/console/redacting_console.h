// A console that lets no secret out: standard output and standard error of
// another console, each passed through one redactor (text/redactor.h) that
// the program fills as it learns its secrets. Input and terminal queries go
// to the other console unchanged.
#pragma once

#include <memory>

#include "platform/console/console.h"
#include "platform/text/redactor.h"

namespace kestrel::platform::console {

// The end of a write that may begin a secret is held back until the next
// write to that stream shows whether it does. What is held goes out on
// flush() and before any read of input, so a question is always on the
// screen before its answer is read. Writes from several threads are taken
// one at a time.
std::unique_ptr<Console> makeRedactingConsole(std::unique_ptr<Console> console,
                                              std::shared_ptr<const text::Redactor> redactor);

}  // namespace kestrel::platform::console
