/*
 * Copies JSON in one pass, swapping three bytes for six-character escapes without parsing or
 * validating the text.
 */
#include "platform/text/html_safe_json.h"

namespace kestrel::platform::text {

std::string htmlSafeJson(std::string_view json) {
  std::string out;
  // Exact when nothing is escaped; each escape needs five bytes more.
  out.reserve(json.size());
  for (const char c : json) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace kestrel::platform::text
