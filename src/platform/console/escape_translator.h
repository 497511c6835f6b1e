// Colour escape sequences turned into console colours, for Windows consoles
// that do not interpret the sequences themselves. Kept apart from the console
// API so the parsing and the colour arithmetic are tested on every platform.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kestrel::platform::console {

// Splits output into plain text and the codes of "ESC [ n ; ... m" sequences.
// Other control sequences ("ESC [" ... final byte) are removed. A sequence cut
// across two writes is held until its end arrives.
class EscapeTranslator {
 public:
  using TextSink = std::function<void(std::string_view)>;
  using CodeSink = std::function<void(int code)>;

  void feed(std::string_view output, const TextSink& text, const CodeSink& code);

 private:
  void finishSequence(char final, const CodeSink& code);

  std::string sequence_;  // the bytes of an unfinished sequence, ESC included
};

// Console character attributes: the low four bits are the foreground colour,
// the next four the background.
// 33 gives a yellow and 36 a cyan foreground, keeping the background and the
// other bits of `current`; 0 gives back `initial`, the attributes the console
// had when the program started. Other codes change nothing.
std::uint16_t attributesForCode(int code, std::uint16_t current, std::uint16_t initial);

}  // namespace kestrel::platform::console
