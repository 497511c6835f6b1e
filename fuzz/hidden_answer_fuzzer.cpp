// The no-echo read's byte handling with both Enter conventions: an answer
// ends at the first Enter byte, never holds the Enter, dropped or backspace
// bytes, and is never longer than the bytes before the Enter.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/console/hidden_answer.h"

namespace {

using namespace kestrel;
namespace console = platform::console;

void collect(std::string_view input, console::EnterKey enter) {
  std::size_t pos = 0;
  const std::string answer = console::collectHiddenAnswer(
      [&] { return pos < input.size() ? static_cast<unsigned char>(input[pos++]) : -1; }, enter);
  const std::size_t end = input.find(enter.ends);
  fuzz::check(pos == (end == std::string_view::npos ? input.size() : end + 1),
              "the read stops right after the Enter byte");
  fuzz::check(
      answer.find_first_of(std::string{enter.ends, enter.dropped, '\b'}) == std::string::npos,
      "an answer holds no Enter, dropped or backspace byte");
  fuzz::check(answer.size() <= input.substr(0, end).size(), "an answer is no longer than its line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::asText(data, size);
  collect(input, console::kPosixEnter);
  collect(input, console::kWindowsEnter);
  return 0;
}
