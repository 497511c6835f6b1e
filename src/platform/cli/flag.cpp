#include "platform/cli/flag.h"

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

platform::Status Flag::set(std::string_view value) {
  if (kind == FlagKind::kText) {
    text = std::string(value);
    if (bound) *bound = text;
    return {};
  }
  auto parsed = parseBool(value);
  if (!parsed) {
    return platform::Error("invalid argument " + text::quote(value) + " for " +
                           text::quote(displayName()) + " flag: " + parsed.error().text());
  }
  on = *parsed;
  return {};
}

std::string Flag::displayName() const {
  if (shorthand == 0) return "--" + name;
  return std::string("-") + shorthand + ", --" + name;
}

}  // namespace kestrel::platform::cli
