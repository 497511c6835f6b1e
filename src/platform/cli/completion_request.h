// The hidden command that the completion scripts run on every Tab:
//
//   <root> __complete <words before the cursor...> <word at the cursor>
//
// It answers from the command tree alone, one candidate a line, each the
// completed word, then a tab and a description unless the request came as
// __completeNoDesc; the last line is ":" and a directive for the shell:
//   ":0"  the shell may complete as it does by default (files) when no
//         candidate fits, e.g. for the value of a text flag;
//         a text flag with choices is offered them instead, with ":4";
//   ":4"  no completion beyond the candidates.
// It parses no flags, runs no hook, and always succeeds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/command.h"

namespace kestrel::platform::cli {

inline constexpr std::string_view kCompletionRequest = "__complete";
inline constexpr std::string_view kCompletionRequestNoDesc = "__completeNoDesc";

inline constexpr int kDirectiveDefault = 0;
inline constexpr int kDirectiveNoFiles = 4;

// The answer for `words` (the words after the request command's name).
std::string completionAnswer(Command& root, const std::vector<std::string>& words,
                             bool descriptions);

}  // namespace kestrel::platform::cli
