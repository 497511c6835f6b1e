/*
 * Answers one Tab press from the command tree. The last word is the one being typed; find()
 * resolves the words before it to a command and the words left to that command. From these the
 * code picks a single source of candidates: the choices of a flag still waiting for its value,
 * flag names, or subcommands. render() then writes them and closes with the directive line. The
 * only change made to the tree is that listing flag names declares the help and version switches
 * on the resolved command.
 */
#include "platform/cli/completion_request.h"

#include <algorithm>

#include "platform/cli/resolve.h"

namespace kestrel::platform::cli {

namespace {

struct Candidate {
  std::string word;
  std::string description;
};

// The text flag of `command` that `word` leaves the next word to: "--name"
// of a text flag, or a group of switch shorthands ending with a text flag's.
const Flag* awaitedFlag(const Command& command, const std::string& word) {
  // The size check also guards word[0]. A lone "-" and a joined "--zone=a" wait for nothing.
  if (word.size() < 2 || word[0] != '-' || word.find('=') != std::string::npos) return nullptr;
  if (word.starts_with("--")) {
    const Flag* f = command.flag(std::string_view(word).substr(2));
    return f && f->kind == FlagKind::kText ? f : nullptr;
  }
  for (std::size_t i = 1; i < word.size(); ++i) {
    const Flag* f = command.flagByShorthand(word[i]);
    if (!f) return nullptr;
    // The first text flag in a group takes the rest of the word as its value, so it waits for the
    // next word only as the last letter: with a switch a and a text flag u, "-au" waits and "-ua"
    // does not.
    if (f->kind == FlagKind::kText) return i + 1 == word.size() ? f : nullptr;
  }
  return nullptr;
}

std::vector<Candidate> valueCandidates(const Flag& flag, const std::string& prefix) {
  std::vector<Candidate> found;
  for (const std::string& choice : flag.choices) {
    if (choice.starts_with(prefix)) found.push_back({choice, ""});
  }
  return found;
}

// Long names come first, then shorthands, both ordered by long name: "-" on a command with help
// and zone gives --help, --zone, -h, -z.
std::vector<Candidate> flagCandidates(Command& command, const std::string& prefix) {
  declareHelpFlag(command);
  declareVersionFlag(command);
  std::vector<const Flag*> sorted;
  for (const Flag& f : command.flags()) sorted.push_back(&f);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::vector<Candidate> found;
  for (const Flag* f : sorted) {
    const std::string longWord = "--" + f->name;
    if (longWord.starts_with(prefix)) found.push_back({longWord, f->usage});
  }
  // A shorthand word has two characters, so a longer prefix cannot match one.
  if (prefix.size() <= 2 && !prefix.starts_with("--")) {
    for (const Flag* f : sorted) {
      if (!f->shorthand) continue;
      const std::string shortWord = std::string("-") + f->shorthand;
      if (shortWord.starts_with(prefix)) found.push_back({shortWord, f->usage});
    }
  }
  return found;
}

std::vector<Candidate> commandCandidates(const Command& command, const std::string& prefix) {
  std::vector<Candidate> found;
  for (const Command* c : command.listedChildren()) {
    if (c->name().starts_with(prefix)) found.push_back({c->name(), c->shortDescription});
  }
  return found;
}

std::string render(const std::vector<Candidate>& candidates, int directive, bool descriptions) {
  std::string out;
  for (const auto& c : candidates) {
    out += c.word;
    if (descriptions && !c.description.empty()) out += "\t" + c.description;
    out += "\n";
  }
  return out + ":" + std::to_string(directive) + "\n";
}

}  // namespace

std::string completionAnswer(Command& root, const std::vector<std::string>& words,
                             bool descriptions) {
  const std::string current = words.empty() ? "" : words.back();
  const std::vector<std::string> before(words.begin(), words.end() - (words.empty() ? 0 : 1));

  auto found = find(root, before);
  // A failed lookup is answered with ":4" alone, so the shell gets no error text.
  if (!found) return render({}, kDirectiveNoFiles, descriptions);
  Command* command = found->command;
  const auto& own = found->words;
  // After "--" words are plain, even "-o", so neither flag values nor flag names are offered.
  const bool afterDashes = std::find(own.begin(), own.end(), "--") != own.end();

  if (const Flag* f = afterDashes || own.empty() ? nullptr : awaitedFlag(*command, own.back())) {
    // A flag with a fixed set of values is offered those alone; any other
    // value is the shell's to complete (a file name, say).
    if (!f->choices.empty()) {
      return render(valueCandidates(*f, current), kDirectiveNoFiles, descriptions);
    }
    return render({}, kDirectiveDefault, descriptions);
  }
  if (!afterDashes && current.starts_with("-")) {
    if (current.find('=') != std::string::npos) return render({}, kDirectiveDefault, descriptions);
    return render(flagCandidates(*command, current), kDirectiveNoFiles, descriptions);
  }
  // The help command takes command words: complete them as from the root.
  if (command->isHelpCommand) command = resolve(root, commandWords(root, own)).command;
  return render(commandCandidates(*command, current), kDirectiveNoFiles, descriptions);
}

}  // namespace kestrel::platform::cli
