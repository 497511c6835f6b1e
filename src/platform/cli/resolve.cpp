/*
 * Descends a command tree by its plain words while flags are still unparsed, so it has to judge by
 * shape which words are flag values. Each round collects the candidate words for the command
 * reached, and if the first names a child, removes that word and goes on from the child. What
 * counts as a switch depends on the command reached, so the same words can read differently one
 * level down. A lookup on top turns a leftover command word at the root into an error with
 * suggestions.
 */
#include "platform/cli/resolve.h"

#include "platform/cli/suggestions.h"
#include "platform/text/quote.h"

namespace kestrel::platform::cli {

namespace {

// True for a flag word that takes the following word as its value, judged
// before flags are parsed: no "=", "--name" or "-x", and not a known switch.
bool takesNextWord(const Command& command, const std::string& word) {
  if (word.find('=') != std::string::npos) return false;
  // Both callers handle "--" before asking, because here it would count as a flag with an empty
  // name.
  if (word.starts_with("--")) {
    const Flag* f = command.flag(std::string_view(word).substr(2));
    // An undeclared flag counts as taking a value, so in "-h x list" the x is passed over.
    return !(f && f->kind == FlagKind::kSwitch);
  }
  if (word.size() == 2 && word[0] == '-') {
    const Flag* f = command.flagByShorthand(word[1]);
    return !(f && f->kind == FlagKind::kSwitch);
  }
  return false;
}

// The words without the first occurrence of `name` in command position.
std::vector<std::string> withoutCommandName(const Command& command,
                                            const std::vector<std::string>& words,
                                            const std::string& name) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") break;
    if (takesNextWord(command, w)) {
      // Skips the value so that it is not mistaken for the command: "-z list list" loses its
      // second "list" and keeps the first.
      ++i;
      continue;
    }
    if (!w.starts_with("-") && w == name) {
      std::vector<std::string> rest(words.begin(), words.begin() + i);
      rest.insert(rest.end(), words.begin() + i + 1, words.end());
      return rest;
    }
  }
  return words;
}

}  // namespace

std::vector<std::string> commandWords(const Command& command,
                                      const std::vector<std::string>& words) {
  std::vector<std::string> found;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") break;
    if (takesNextWord(command, w)) {
      // At most one word is left and it is the flag's value, so no candidate can follow. With
      // "--zone a list" two words remain and the walk goes on to "list".
      if (words.size() - (i + 1) <= 1) break;
      ++i;
      continue;
    }
    if (!w.empty() && !w.starts_with("-")) found.push_back(w);
  }
  return found;
}

Resolution resolve(Command& root, const std::vector<std::string>& words) {
  Resolution r{&root, words};
  for (;;) {
    const auto candidates = commandWords(*r.command, r.words);
    if (candidates.empty()) return r;
    Command* next = r.command->child(candidates.front());
    if (!next) return r;
    // Has to run before the command changes: the candidate was found with this command's switches,
    // and the child's could pick out another word.
    r.words = withoutCommandName(*r.command, r.words, candidates.front());
    r.command = next;
  }
}

platform::Result<Resolution> find(Command& root, const std::vector<std::string>& words) {
  Resolution r = resolve(root, words);
  // Below the root, or at a root without subcommands, leftover words are not an error and stay in
  // the result.
  if (r.command->parent() || r.command->children().empty()) return r;
  const auto candidates = commandWords(*r.command, r.words);
  if (candidates.empty()) return r;
  const std::string& word = candidates.front();
  return platform::Error("unknown command " + text::quote(word) + " for " +
                         text::quote(r.command->path()) + suggestionText(*r.command, word));
}

}  // namespace kestrel::platform::cli
