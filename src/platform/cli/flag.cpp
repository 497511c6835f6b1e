/*
 * Turns the command-line text of one flag into its stored value. Flag::set checks the text first,
 * against the choices for a text flag or through parseBool for a switch. Only then does it write
 * the value, mark the flag as given and copy the value to the bound variable. A refused value
 * therefore leaves flag and bound variable as they were, and a second successful set replaces the
 * first.
 */
#include "platform/cli/flag.h"

#include <algorithm>

#include "platform/text/quote.h"

namespace kestrel::platform::cli {

platform::Result<bool> parseBool(std::string_view value) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (value == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (value == f) return false;
  }
  return platform::Error("parsing " + text::quote(value) + ": invalid syntax");
}

namespace {

// "allowed values are \"text\" and \"json\"": the choices as %q shows them.
std::string allowedValues(const std::vector<std::string>& choices) {
  std::string list;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    // Three choices a, b and c come out as "a", "b" and "c": a comma before the middle one, the
    // word before the last.
    if (i > 0) list += i + 1 == choices.size() ? " and " : ", ";
    list += text::quote(choices[i]);
  }
  return (choices.size() == 1 ? "the allowed value is " : "allowed values are ") + list;
}

}  // namespace

platform::Status Flag::set(std::string_view value) {
  if (kind == FlagKind::kText) {
    if (!value.empty() && !choices.empty() &&
        std::find(choices.begin(), choices.end(), value) == choices.end()) {
      return platform::Error("invalid argument " + text::quote(value) + " for " +
                             text::quote(displayName()) + " flag: " + allowedValues(choices));
    }
    text = std::string(value);
    given = true;
    if (bound) *bound = text;
    return {};
  }
  auto parsed = parseBool(value);
  if (!parsed) {
    return platform::Error("invalid argument " + text::quote(value) + " for " +
                           text::quote(displayName()) + " flag: " + parsed.error().text());
  }
  on = *parsed;
  given = true;
  if (boundOn) *boundOn = on;
  return {};
}

std::string Flag::displayName() const {
  if (shorthand == 0) return "--" + name;
  return std::string("-") + shorthand + ", --" + name;
}

}  // namespace kestrel::platform::cli
