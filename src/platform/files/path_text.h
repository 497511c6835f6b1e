// Lexical work on paths, done on the text alone without asking the file
// system. The platforms differ only in which characters separate names and
// in whether a path may start with a volume, so the rules say just that.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform::files {

struct PathRules {
  // Written between names.
  char separator;
  // Accepted between names as well, and written as `separator`.
  std::string_view otherSeparators;
  // Whether a path may start with a volume: "C:", or "\\server\share".
  bool volumes;
};

inline constexpr PathRules kPosixPaths{'/', "", false};
inline constexpr PathRules kWindowsPaths{'\\', "/", true};

bool isSeparator(char c, const PathRules& rules);

// The length of the volume at the start of a path: "C:", or
// "\\server\share" for a network path; 0 for none, and always 0 where the
// rules know no volumes.
std::size_t volumeLength(std::string_view path, const PathRules& rules);

// joinPath() of files.h under the given rules.
std::string joinPathByRules(const std::vector<std::string_view>& parts, const PathRules& rules);

}  // namespace kestrel::platform::files
