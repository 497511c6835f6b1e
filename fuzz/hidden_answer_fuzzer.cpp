// The no-echo read's byte handling with both Enter conventions: an answer
// ends at the first Enter byte, never holds the Enter, dropped or backspace
// bytes, and is never longer than the bytes before the Enter; a line longer
// than the bound gives no answer, and the read stops at the first byte over
// it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/console/hidden_answer.h"
#include "platform/console/long_answer.h"

namespace {

using namespace kestrel;
namespace console = platform::console;

void collect(std::string_view input, console::EnterKey enter) {
  std::size_t pos = 0;
  const std::optional<std::string> answer = console::collectHiddenAnswer(
      [&] { return pos < input.size() ? static_cast<unsigned char>(input[pos++]) : -1; }, enter);
  const std::size_t end = input.find(enter.ends);
  const std::size_t lineLength = end == std::string_view::npos ? input.size() : end;
  if (lineLength > console::kMaxAnswerLineBytes) {
    fuzz::check(!answer, "a line over the bound gives no answer");
    fuzz::check(pos == console::kMaxAnswerLineBytes + 1, "the read stops past the bound");
    return;
  }
  fuzz::check(answer.has_value(), "a line within the bound gives an answer");
  fuzz::check(pos == (end == std::string_view::npos ? input.size() : end + 1),
              "the read stops right after the Enter byte");
  fuzz::check(
      answer->find_first_of(std::string{enter.ends, enter.dropped, '\b'}) == std::string::npos,
      "an answer holds no Enter, dropped or backspace byte");
  fuzz::check(answer->size() <= lineLength, "an answer is no longer than its line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::asText(data, size);
  collect(input, console::kPosixEnter);
  collect(input, console::kWindowsEnter);
  return 0;
}
