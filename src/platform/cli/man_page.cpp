/*
 * Writes the command and option sections of a manual page in roff markup. manSections goes through
 * the listed children of the root, and command appends each one's entry to the shared output, then
 * calls itself for its children. Text from the command tree goes through roffText before markup is
 * put around it, so that the markup's own backslashes are not escaped.
 */
#include "platform/cli/man_page.h"

#include <algorithm>
#include <vector>

namespace kestrel::platform::cli {
namespace {

std::string flagLine(const Flag& f) {
  std::string line = ".TP\n.B ";
  if (f.shorthand != 0) line += roffText(std::string("-") + f.shorthand) + ", ";
  line += roffText("--" + f.name);
  if (f.kind == FlagKind::kText) line += " \\fIstring\\fR";
  return line + "\n" + roffText(f.usage) + "\n";
}

std::string flagLines(const Command& c) {
  std::vector<const Flag*> sorted;
  for (const Flag& f : c.flags()) sorted.push_back(&f);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::string out;
  for (const Flag* f : sorted) out += flagLine(*f);
  return out;
}

// Paragraphs of the description, blank lines between them kept as breaks;
// an indented line (a command to type) is kept as it stands.
std::string paragraphs(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    // The last line may lack a line break; min then turns npos into the end of the text. "a\n\nb"
    // gives a, a .sp break and b.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text.substr(start, end - start);
    if (line.empty()) {
      out += ".sp\n";
    } else if (line.front() == ' ' || line.front() == '\t') {
      out += ".nf\n" + roffText(line) + "\n.fi\n";
    } else {
      // Escaped line by line, because roffText protects only the first character of what it is
      // given.
      out += roffText(line) + "\n";
    }
    start = end + 1;
  }
  return out;
}

void command(const Command& c, std::string& out) {
  std::string use = c.path();
  // Whatever follows the first blank of use, that blank included; empty if there is none. A path
  // "app group add" with use "add [name]" becomes "app group add [name]".
  const std::string rest = c.use.substr(std::min(c.use.find(' '), c.use.size()));
  use += rest;
  if (!c.flags().empty() && use.find("[flags]") == std::string::npos) use += " [flags]";
  out += ".TP\n.B " + roffText(use) + "\n";
  const std::string& text = c.longDescription.empty() ? c.shortDescription : c.longDescription;
  out += paragraphs(text);
  const auto children = c.listedChildren();
  // Leaves before .RS, so no empty indented block is written. Each .RS needs the .RE below, or
  // later entries would stay indented.
  if (c.flags().empty() && children.empty()) return;
  out += ".RS\n";
  out += flagLines(c);
  for (const Command* child : children) command(*child, out);
  out += ".RE\n";
}

}  // namespace

std::string roffText(std::string_view text) {
  std::string out;
  // A dot or apostrophe at the start of a line would be read as a roff request; the zero-width \&
  // in front makes it plain text.
  if (!text.empty() && (text.front() == '.' || text.front() == '\'')) out += "\\&";
  for (char ch : text) {
    if (ch == '\\') {
      out += "\\e";
    } else if (ch == '-') {
      out += "\\-";
    } else {
      out += ch;
    }
  }
  return out;
}

std::string manSections(const Command& root) {
  std::string out = ".SH COMMANDS\n";
  for (const Command* child : root.listedChildren()) command(*child, out);
  out += ".SH OPTIONS\n";
  out += flagLines(root);
  // Help and version are written out here, not read from the flags. If root had them declared as
  // well, they would appear twice.
  out += ".TP\n.B " + roffText("-h, --help") + "\nShow the help of the command it follows.\n";
  if (!root.version.empty()) {
    out += ".TP\n.B " + roffText("-v, --version") + "\nShow the version line.\n";
  }
  return out;
}

}  // namespace kestrel::platform::cli
