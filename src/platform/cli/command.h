// A command of a command tree: its texts for help, its hooks and action, its
// flags and its subcommands. The tree is data; parsing, help and completion
// are derived from it by the other files of this folder.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/flag.h"
#include "platform/console/console.h"

namespace kestrel::platform::cli {

class Command;

// What a hook or an action is given: the command that was resolved, the plain
// words left after flag parsing, and the console of the run.
struct Call {
  Command& command;
  std::vector<std::string> args;
  console::Console& console;
};

// Hooks and actions return normally, or end the run through
// platform::process::endRun.
using Handler = std::function<void(Call&)>;

class Command {
 public:
  std::string use;               // usage line; the name is its first word
  std::string shortDescription;  // one line, in the parent's command list
  std::string longDescription;   // top of the help; the short one when empty
  // Makes the long description when the help is shown, in its place: for a
  // text that costs something to make, which most runs never show.
  std::function<std::string()> makeLongDescription;
  std::string version;         // gives the command a --version switch
  Handler persistentPreRun;    // for this command and those below without one
  Handler preRun;              // for this command only
  Handler run;                 // a command without one only shows its help
  bool hidden = false;         // never listed, never suggested
  bool isHelpCommand = false;  // listed, but never suggested
  bool refusesArgs = false;    // plain words after the flags are an error

  std::string name() const;
  // The names from the root down to this command, separated by blanks.
  std::string path() const;

  Command* parent() const { return parent_; }
  Command& root();

  // Appends a subcommand (registration order) and gives it back.
  Command& add(std::unique_ptr<Command> child);
  const std::vector<std::unique_ptr<Command>>& children() const { return children_; }
  Command* child(std::string_view name) const;
  // Subcommands in the command list of the help, sorted by name.
  std::vector<const Command*> listedChildren() const;
  // Not hidden, not the help command, and runnable or with such subcommands.
  bool isAvailable() const;
  bool hasAvailableChildren() const;
  bool runnable() const { return static_cast<bool>(run); }

  Flag& addTextFlag(std::string name, char shorthand, std::string usage,
                    std::string* bound = nullptr);
  Flag& addSwitch(std::string name, char shorthand, std::string usage, bool* bound = nullptr);
  // Declaration order; references stay valid as flags are added.
  const std::deque<Flag>& flags() const { return flags_; }
  Flag* flag(std::string_view name);
  Flag* flagByShorthand(char shorthand);
  const Flag* flag(std::string_view name) const;
  const Flag* flagByShorthand(char shorthand) const;

 private:
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  std::deque<Flag> flags_;
};

// A command with the given usage line and descriptions.
std::unique_ptr<Command> makeCommand(std::string use, std::string shortDescription,
                                     std::string longDescription = "");

// The parser's own switches: --help/-h on any command, --version/-v on a
// command with a version text. Each is declared once, when first needed.
void declareHelpFlag(Command& command);
void declareVersionFlag(Command& command);

}  // namespace kestrel::platform::cli
