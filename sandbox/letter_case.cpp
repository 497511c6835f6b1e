#include "letter_case.h"

#include <cstddef>

namespace kestrel::sandbox {
namespace {

// The next character of `text` from `at`, with its letter case taken away,
// and where the one after it starts. A byte that begins no character the
// table knows stands for itself.
struct Folded {
  char32_t value;
  std::size_t next;
};

Folded foldedAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead >= 'A' && lead <= 'Z') return {static_cast<char32_t>(lead + ('a' - 'A')), at + 1};
  if (lead < 0x80 || at + 1 >= text.size()) return {lead, at + 1};
  if (lead == 0xC4 && byte(at + 1) == 0xB0) return {U'i', at + 2};  // U+0130
  if (lead == 0xC4 && byte(at + 1) == 0xB1) return {U'i', at + 2};  // U+0131
  if (lead == 0xC5 && byte(at + 1) == 0xBF) return {U's', at + 2};  // U+017F
  if (lead == 0xE2 && at + 2 < text.size() && byte(at + 1) == 0x84 && byte(at + 2) == 0xAA) {
    return {U'k', at + 3};  // U+212A
  }
  return {lead, at + 1};
}

}  // namespace

bool equalsIgnoringLetterCase(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const Folded x = foldedAt(a, i);
    const Folded y = foldedAt(b, j);
    if (x.value != y.value) return false;
    i = x.next;
    j = y.next;
  }
  return i == a.size() && j == b.size();
}

}  // namespace kestrel::sandbox
