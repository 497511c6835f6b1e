/*
 * Prints the message before ending the run, because nothing after that call is reached.
 */
#include "platform/console/long_answer.h"

#include <string>

#include "platform/process/process.h"

namespace kestrel::platform::console {

void refuseLongAnswer(Console& console) {
  console.out("Answer longer than " + std::to_string(kMaxAnswerLineBytes) + " bytes\n");
  process::endRun(1);
}

}  // namespace kestrel::platform::console
