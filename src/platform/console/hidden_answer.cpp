/*
 * Builds an answer byte by byte from a callback, with editing for typed input and without it for
 * piped input. Neither read consumes anything past the byte that ends it.
 */
#include "platform/console/hidden_answer.h"

#include "platform/console/long_answer.h"

namespace kestrel::platform::console {

std::optional<std::string> collectHiddenAnswer(const std::function<int()>& nextByte,
                                               EnterKey enter) {
  std::string answer;
  std::size_t taken = 0;
  for (int b = nextByte(); b >= 0; b = nextByte()) {
    const char c = static_cast<char>(b);
    if (c == enter.ends) break;
    // Counted before the byte is looked at, so dropped bytes and backspaces use up the bound too.
    if (++taken > kMaxAnswerLineBytes) return std::nullopt;
    if (c == enter.dropped) continue;
    if (c == '\b') {
      if (!answer.empty()) answer.pop_back();
      continue;
    }
    answer += c;
  }
  return answer;
}

std::optional<std::string> readPipedAnswer(const std::function<int()>& nextByte) {
  std::string answer;
  for (int b = nextByte(); b >= 0 && b != '\n'; b = nextByte()) {
    if (answer.size() == kMaxAnswerLineBytes) return std::nullopt;
    answer += static_cast<char>(b);
  }
  // Only one CR goes: "a\r\r\n" gives "a\r".
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  return answer;
}

}  // namespace kestrel::platform::console
