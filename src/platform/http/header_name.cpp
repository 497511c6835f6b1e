/*
 * Rewrites a name in one pass, each character deciding whether the one after it starts a word.
 */
#include "platform/http/header_name.h"

#include "platform/text/ascii.h"

namespace kestrel::platform::http {

std::string canonicalHeaderName(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    c = upper ? text::asciiUpper(c) : text::asciiLower(c);
    upper = c == '-';
  }
  return out;
}

}  // namespace kestrel::platform::http
