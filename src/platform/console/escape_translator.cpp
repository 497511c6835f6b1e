#include "platform/console/escape_translator.h"

#include <vector>

namespace kestrel::platform::console {
namespace {

constexpr char kEscape = '\x1b';
// A sequence longer than this is not one the tool writes: pass it on as text
// rather than hold output back without bound.
constexpr std::size_t kLongestSequence = 32;

constexpr std::uint16_t kForegroundBits = 0x0F;
constexpr std::uint16_t kBlue = 0x01;
constexpr std::uint16_t kGreen = 0x02;
constexpr std::uint16_t kRed = 0x04;

bool isFinalByte(char c) { return c >= 0x40 && c <= 0x7E; }

}  // namespace

void EscapeTranslator::feed(std::string_view output, const TextSink& text, const CodeSink& code) {
  std::size_t plainStart = 0;  // first byte of the plain run not yet handed on
  for (std::size_t i = 0; i < output.size(); ++i) {
    const char c = output[i];
    if (sequence_.empty()) {
      if (c != kEscape) continue;
      if (i > plainStart) text(output.substr(plainStart, i - plainStart));
      sequence_ = c;
    } else {
      sequence_ += c;
      if (sequence_.size() == 2 && c != '[') {
        // Not a control sequence: the bytes are ordinary output.
        text(sequence_);
        sequence_.clear();
      } else if (sequence_.size() > 2 && isFinalByte(c)) {
        finishSequence(c, code);
        sequence_.clear();
      } else if (sequence_.size() > kLongestSequence) {
        text(sequence_);
        sequence_.clear();
      }
    }
    plainStart = i + 1;
  }
  if (plainStart < output.size()) text(output.substr(plainStart));
}

void EscapeTranslator::finishSequence(char final, const CodeSink& code) {
  if (final != 'm') return;
  // The parameters between "ESC [" and "m"; an empty one means 0.
  const std::string_view params = std::string_view(sequence_).substr(2, sequence_.size() - 3);
  std::vector<int> codes{0};
  for (char c : params) {
    if (c == ';') {
      codes.push_back(0);
    } else if (c >= '0' && c <= '9') {
      // Saturates: no code of interest has more than three digits.
      if (codes.back() < 100000) codes.back() = codes.back() * 10 + (c - '0');
    } else {
      return;  // not a colour sequence after all
    }
  }
  for (int value : codes) code(value);
}

std::uint16_t attributesForCode(int code, std::uint16_t current, std::uint16_t initial) {
  const auto withForeground = [current](std::uint16_t fg) {
    return static_cast<std::uint16_t>((current & ~kForegroundBits) | fg);
  };
  switch (code) {
    case 0:
      return initial;
    case 33:
      return withForeground(kRed | kGreen);
    case 36:
      return withForeground(kGreen | kBlue);
    default:
      return current;
  }
}

}  // namespace kestrel::platform::console
