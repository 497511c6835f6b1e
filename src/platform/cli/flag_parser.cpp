/*
 * Walks a command's words from left to right, storing flag values through Flag::set as it goes and
 * collecting the other words as arguments. The cursor next_ is shared: run moves it past each
 * word, and the two flag parsers move it once more when a flag takes the following word as its
 * value. Rules between flags are checked after the walk, when each flag's given mark is final.
 * Flags set before an error keep their new values.
 */
#include "platform/cli/flag_parser.h"

#include <cstddef>

#include "platform/text/quote.h"

namespace kestrel::platform::cli {

namespace {

// Keeps references to the command and the words, so both must outlive it. Made for a single run,
// as next_ and args_ are not reset.
class Parser {
 public:
  Parser(Command& command, const std::vector<std::string>& words)
      : command_(command), words_(words) {}

  platform::Result<std::vector<std::string>> run() {
    while (next_ < words_.size()) {
      const std::string& word = words_[next_++];
      // An empty word and a lone "-" are plain arguments. The size test also guarantees that
      // word[1] exists further down.
      if (word.size() < 2 || word[0] != '-') {
        args_.push_back(word);
        continue;
      }
      if (word == "--") {
        // next_ already stands behind the "--", so the marker itself is not among the arguments.
        args_.insert(args_.end(), words_.begin() + next_, words_.end());
        break;
      }
      const platform::Status parsed = word[1] == '-' ? parseLong(word) : parseShorthands(word);
      if (!parsed.ok()) return parsed.error();
    }
    if (platform::Status together = checkExclusions(); !together.ok()) return together.error();
    return args_;
  }

 private:
  bool haveNextWord() const { return next_ < words_.size(); }
  const std::string& takeNextWord() { return words_[next_++]; }

  platform::Status parseLong(const std::string& word) {
    std::string name = word.substr(2);
    if (name[0] == '-' || name[0] == '=') return platform::Error("bad flag syntax: " + word);
    // The first equals sign splits the word: --a=b=c sets flag a to "b=c".
    const std::size_t eq = name.find('=');
    const bool joined = eq != std::string::npos;
    const std::string value = joined ? name.substr(eq + 1) : "";
    if (joined) name.resize(eq);

    Flag* flag = command_.flag(name);
    if (!flag) return platform::Error("unknown flag: --" + name);
    if (joined) return flag->set(value);
    // A switch doesn't look at the next word: in "--all false" the switch is turned on and "false"
    // becomes an argument.
    if (flag->kind == FlagKind::kSwitch) return flag->set("true");
    if (!haveNextWord()) return platform::Error("flag needs an argument: " + word);
    return flag->set(takeNextWord());
  }

  platform::Status parseShorthands(const std::string& word) {
    std::string_view rest = std::string_view(word).substr(1);
    while (!rest.empty()) {
      const char c = rest[0];
      Flag* flag = command_.flagByShorthand(c);
      if (!flag) {
        return platform::Error("unknown shorthand flag: " + text::quoteByte(c) + " in -" +
                               std::string(rest));
      }
      std::string_view value;
      // An equals sign counts as a separator only with something behind it. In "-u=" the text flag
      // u gets "=" as its value; in "-h=" the switch h is turned on and "=" is then looked up as a
      // shorthand.
      if (rest.size() > 2 && rest[1] == '=') {
        value = rest.substr(2);
        rest = {};
      } else if (flag->kind == FlagKind::kSwitch) {
        value = "true";
        rest.remove_prefix(1);
      } else if (rest.size() > 1) {
        value = rest.substr(1);
        rest = {};
      } else if (haveNextWord()) {
        // The view stays valid during set because takeNextWord returns a reference into words_,
        // not a copy.
        value = takeNextWord();
        rest = {};
      } else {
        return platform::Error("flag needs an argument: " + text::quoteByte(c) + " in -" +
                               std::string(rest));
      }
      if (platform::Status set = flag->set(value); !set.ok()) return set;
    }
    return {};
  }

  // Every exclusion is looked at before what a flag needs: a flag that is
  // refused beside another is told so, not that it lacks a third.
  platform::Status checkExclusions() const {
    for (const Flag& f : command_.flags()) {
      if (!f.given) continue;
      for (const std::string& excluded : f.excludes) {
        const Flag* other = command_.flag(excluded);
        // An excluded name that the command doesn't declare is ignored. The message names the flag
        // holding the exclusion first, whatever the order on the command line.
        if (other && other->given) {
          return platform::Error("--" + f.name + " and --" + other->name +
                                 " cannot be given together");
        }
      }
    }
    for (const Flag& f : command_.flags()) {
      if (!f.given || f.needs.empty()) continue;
      const Flag* needed = command_.flag(f.needs);
      if (needed && !needed->given) {
        return platform::Error("--" + f.name + " cannot be given without --" + needed->name);
      }
    }
    return {};
  }

  Command& command_;
  const std::vector<std::string>& words_;
  std::size_t next_ = 0;
  std::vector<std::string> args_;
};

}  // namespace

platform::Result<std::vector<std::string>> parseFlags(Command& command,
                                                      const std::vector<std::string>& words) {
  return Parser(command, words).run();
}

}  // namespace kestrel::platform::cli
