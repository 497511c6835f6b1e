/*
 * Builds the help of a command as one string. helpText puts the description in front of usageText,
 * which joins the usage lines, the list of subcommands, the flag block and a closing hint, leaving
 * out the parts that don't apply. Sections start with their own blank line, so a missing one
 * leaves no gap. Both column layouts measure their entries first and pad them afterwards.
 */
#include "platform/cli/help.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace kestrel::platform::cli {

namespace {

// Shorter names are padded to this width. With two blanks before and one behind, descriptions then
// start after 14 characters.
constexpr std::size_t kMinNameColumn = 11;

std::string trimTrailingSpace(std::string s) {
  const auto last = s.find_last_not_of(" \t\n\v\f\r");
  // Text of white space only is erased from position 0 and becomes empty.
  s.erase(last == std::string::npos ? 0 : last + 1);
  return s;
}

std::string useLine(const Command& c) {
  std::string line = c.parent() ? c.parent()->path() + " " + c.use : c.use;
  // A use text that already places [flags] itself doesn't get it a second time.
  if (!c.flags().empty() && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::string commandList(const Command& c) {
  const auto listed = c.listedChildren();
  std::size_t width = kMinNameColumn;
  for (const Command* child : listed) width = std::max(width, child->name().size());
  std::string text = "\n\nAvailable Commands:";
  for (const Command* child : listed) {
    std::string name = child->name();
    name.resize(width, ' ');
    text += "\n  " + name + " " + child->shortDescription;
  }
  return text;
}

std::string flagPart(const Flag& f) {
  std::string part =
      f.shorthand ? std::string("  -") + f.shorthand + ", --" + f.name : "      --" + f.name;
  if (f.kind == FlagKind::kText) part += " string";
  return part;
}

// A usage text running over several lines keeps its later lines in the column.
std::string indentLaterLines(const std::string& usage, std::size_t column) {
  std::string out;
  for (char ch : usage) {
    out += ch;
    if (ch == '\n') out.append(column, ' ');
  }
  return out;
}

}  // namespace

std::string flagBlock(const Command& command) {
  std::vector<const Flag*> sorted;
  for (const Flag& f : command.flags()) sorted.push_back(&f);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::size_t widest = 0;
  for (const Flag* f : sorted) widest = std::max(widest, flagPart(*f).size());
  // For a widest part "  -u, --username string" of 23 characters, usage texts start after 26.
  const std::size_t column = widest + 3;

  std::string block;
  for (const Flag* f : sorted) {
    std::string line = flagPart(*f);
    line.resize(column, ' ');
    block += line + indentLaterLines(f->usage, column) + "\n";
  }
  // Also removes the padding that indentLaterLines adds after a line break ending the last usage
  // text.
  return trimTrailingSpace(block);
}

std::string usageText(const Command& command) {
  const bool subcommands = command.hasAvailableChildren();
  std::string text = "Usage:";
  if (command.runnable()) text += "\n  " + useLine(command);
  if (subcommands) text += "\n  " + command.path() + " [command]";
  if (subcommands) text += commandList(command);
  if (!command.flags().empty()) text += "\n\nFlags:\n" + flagBlock(command);
  if (subcommands) {
    text +=
        "\n\nUse \"" + command.path() + " [command] --help\" for more information about a command.";
  }
  return text + "\n";
}

std::string helpText(const Command& command) {
  std::string text;
  std::string description =
      command.makeLongDescription ? command.makeLongDescription() : command.longDescription;
  // Tested before trimming: a long description of blanks counts as present and keeps the short one
  // from being used.
  if (description.empty()) description = command.shortDescription;
  if (!description.empty()) text += trimTrailingSpace(description) + "\n\n";
  if (command.runnable() || !command.children().empty()) text += usageText(command);
  return text;
}

}  // namespace kestrel::platform::cli
