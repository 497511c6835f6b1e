// Finding the command a command line names, before any flag is parsed.
//
// The words are walked from the start: "--" ends the search; empty words are
// passed over; a flag word without "=" that is "--name" or a two-byte "-x"
// and not a switch of the command reached so far takes the next word as its
// value (and ends the search when at most one word follows it); any other
// word descends into the subcommand of exactly that name, or stops the walk.
#pragma once

#include <string>
#include <vector>

#include "platform/cli/command.h"
#include "platform/result.h"

namespace kestrel::platform::cli {

struct Resolution {
  Command* command;
  // All words but the first occurrence of each command name descended
  // through; these are parsed against the command's flags.
  std::vector<std::string> words;
};

// The words that could name subcommands of `command`: not empty, not flag
// words, not values of flags, not after "--".
std::vector<std::string> commandWords(const Command& command,
                                      const std::vector<std::string>& words);

// Walks down from `root` as far as the words name subcommands.
Resolution resolve(Command& root, const std::vector<std::string>& words);

// resolve(), failing when the walk stays at a root that has subcommands and a
// command word remains: "unknown command %q for %q" with suggestions.
platform::Result<Resolution> find(Command& root, const std::vector<std::string>& words);

}  // namespace kestrel::platform::cli
