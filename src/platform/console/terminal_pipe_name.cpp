/*
 * Matches a pipe name from left to right, cutting each recognised piece off the front of a view;
 * the first piece that does not fit gives false.
 */
#include "platform/console/terminal_pipe_name.h"

namespace kestrel::platform::console {
namespace {

// Leaves `s` untouched on a mismatch, so the caller can try another prefix with `||`; an `s`
// shorter than the prefix compares unequal.
bool consume(std::wstring_view& s, std::wstring_view prefix) {
  if (s.substr(0, prefix.size()) != prefix) return false;
  s.remove_prefix(prefix.size());
  return true;
}

// Consumes one or more characters for which `accept` holds.
template <typename Accept>
bool consumeRun(std::wstring_view& s, Accept accept) {
  std::size_t n = 0;
  while (n < s.size() && accept(s[n])) ++n;
  s.remove_prefix(n);
  return n > 0;
}

bool isHexDigit(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

}  // namespace

bool isTerminalPipeName(std::wstring_view name) {
  if (!consume(name, L"\\cygwin-") && !consume(name, L"\\msys-")) return false;
  if (!consumeRun(name, isHexDigit) || !consume(name, L"-pty")) return false;
  if (!consumeRun(name, isDigit) || !consume(name, L"-")) return false;
  if (!consume(name, L"from") && !consume(name, L"to")) return false;
  // Equality, not a prefix test: "-master-x" is refused.
  return name == L"-master";
}

}  // namespace kestrel::platform::console
