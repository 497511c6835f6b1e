/*
 * Finds command names close to a mistyped word and renders them as a block to append to an error
 * message. Word and names are lower-cased first, then compared by edit distance and by prefix. The
 * comparison works on bytes, so one non-ASCII character can cost several edits.
 */
#include "platform/cli/suggestions.h"

#include <algorithm>
#include <numeric>

#include "platform/text/unicode.h"

namespace kestrel::platform::cli {

namespace {
constexpr std::size_t kMaxSuggestionDistance = 2;
}

std::size_t editDistance(std::string_view a, std::string_view b) {
  // One row is enough: row[j] is the distance from the part of `a` read so far to the first j
  // bytes of `b`. It starts as 0, 1, 2 and so on, the insertions needed from an empty text.
  std::vector<std::size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), 0);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten, because the next column needs it as its diagonal.
      const std::size_t above = row[j];
      row[j] = a[i - 1] == b[j - 1] ? diagonal : 1 + std::min({above, row[j - 1], diagonal});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string lowerForComparison(std::string_view s) {
  std::string out;
  for (std::size_t pos = 0; pos < s.size();) {
    const text::Rune r = text::decodeRune(s, pos);
    if (!r.valid) {
      text::appendUtf8(out, 0xFFFD);
    } else if (r.cp >= U'A' && r.cp <= U'Z') {
      out += static_cast<char>(r.cp - U'A' + U'a');
    } else {
      out.append(s.substr(pos, r.len));
    }
    pos += r.len;
  }
  return out;
}

std::vector<std::string> suggestionsFor(const Command& parent, std::string_view word) {
  const std::string lowered = lowerForComparison(word);
  std::vector<std::string> found;
  for (const auto& c : parent.children()) {
    if (!c->isAvailable()) continue;
    const std::string name = lowerForComparison(c->name());
    // The prefix test has no minimum length: "l" finds list, and an empty word matches every
    // available command.
    if (editDistance(lowered, name) <= kMaxSuggestionDistance || name.starts_with(lowered)) {
      found.push_back(c->name());
    }
  }
  return found;
}

std::string suggestionText(const Command& parent, std::string_view word) {
  const auto names = suggestionsFor(parent, word);
  if (names.empty()) return "";
  std::string text = "\n\nDid you mean this?\n";
  for (const auto& n : names) text += "\t" + n + "\n";
  return text;
}

}  // namespace kestrel::platform::cli
