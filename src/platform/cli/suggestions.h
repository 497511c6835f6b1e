// "Did you mean this?" for a command word that names no command.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/command.h"

namespace kestrel::platform::cli {

// Levenshtein distance counted in bytes.
std::size_t editDistance(std::string_view a, std::string_view b);

// The text lower-cased for comparison: ASCII letters lowered, other valid
// runes kept, each byte that is not valid UTF-8 replaced by U+FFFD.
std::string lowerForComparison(std::string_view s);

// Subcommands of `parent`, in registration order, that may be suggested for
// `word`: within an edit distance of 2 or beginning with it, both lower-cased.
// Hidden commands and the help command are never suggested.
std::vector<std::string> suggestionsFor(const Command& parent, std::string_view word);

// "" or "\n\nDid you mean this?\n" and "\t<name>\n" per suggestion.
std::string suggestionText(const Command& parent, std::string_view word);

}  // namespace kestrel::platform::cli
