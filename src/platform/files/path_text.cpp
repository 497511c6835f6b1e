/*
 * Joins and cleans paths by a given set of rules. joinPathByRules() glues the parts together,
 * turns every accepted separator into the rules' own, splits off the volume with volumeLength(),
 * and rebuilds the rest name by name.
 */
#include "platform/files/path_text.h"

#include "platform/text/ascii.h"

namespace kestrel::platform::files {

bool isSeparator(char c, const PathRules& rules) {
  return c == rules.separator || rules.otherSeparators.find(c) != std::string_view::npos;
}

std::size_t volumeLength(std::string_view path, const PathRules& rules) {
  if (!rules.volumes) return 0;
  auto separator = [&rules](char c) { return isSeparator(c, rules); };
  if (path.size() >= 2 && path[1] == ':' && text::isAsciiLetter(path[0])) return 2;
  if (path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2])) {
    std::size_t at = 2;
    // First the server, then the share: in "\\server\share\x" the scan stops at 8, steps to 9 and
    // stops at 14. A path that ends within the server name is all volume.
    for (int part = 0; part < 2; ++part) {
      while (at < path.size() && !separator(path[at])) ++at;
      if (part == 0) {
        if (at >= path.size()) return path.size();
        ++at;
      }
    }
    return at;
  }
  return 0;
}

std::string joinPathByRules(const std::vector<std::string_view>& parts, const PathRules& rules) {
  std::string joined;
  for (std::string_view p : parts) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += rules.separator;
    joined += p;
  }
  if (joined.empty()) return "";
  for (char& c : joined) {
    if (isSeparator(c, rules)) c = rules.separator;
  }

  const std::size_t volume = volumeLength(joined, rules);
  const std::string prefix = joined.substr(0, volume);
  std::string_view rest = std::string_view(joined).substr(volume);
  const bool rooted = !rest.empty() && rest[0] == rules.separator;
  // These are views into `joined`, which must not change until the result is built.
  std::vector<std::string_view> kept;
  while (!rest.empty()) {
    const std::size_t sep = rest.find(rules.separator);
    const std::string_view elem = rest.substr(0, sep);
    rest = sep == std::string_view::npos ? std::string_view{} : rest.substr(sep + 1);
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // A ".." takes back the last real name, is kept at the start of a relative path, and is
      // dropped at a root: "/.." gives "/".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(elem);  // a relative path may climb above its start
      }
      continue;
    }
    kept.push_back(elem);
  }
  std::string out = prefix;
  if (rooted) out += rules.separator;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += rules.separator;
    out += kept[i];
  }
  if (out.empty()) return ".";
  // A drive alone ("C:") names the current directory on that drive, which
  // "C:." keeps; a network share alone is its root already.
  if (out == prefix && volume == 2) return out + ".";
  return out;
}

}  // namespace kestrel::platform::files
