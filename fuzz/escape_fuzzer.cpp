// Query and path escaping and form bodies, checked by decoding them again
// here: unescaping gives the original bytes back, only the characters the
// escaping promises appear, and a form body lists its fields in order.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "platform/text/escape.h"
#include "platform/text/form.h"

namespace {

using namespace kestrel;
namespace text = platform::text;

bool isUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

int upperHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes the escaping; nothing when the text holds a character the escaping
// never writes or a malformed "%XX".
std::optional<std::string> unescape(std::string_view s, bool plusIsSpace) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (isUnreserved(c)) {
      out += c;
    } else if (c == '+' && plusIsSpace) {
      out += ' ';
    } else if (c == '%' && i + 2 < s.size() && upperHexValue(s[i + 1]) >= 0 &&
               upperHexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(upperHexValue(s[i + 1]) << 4 | upperHexValue(s[i + 2]));
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

text::FormFields formFrom(std::string_view input) {
  // "name=value" pairs separated by NUL bytes.
  text::FormFields fields;
  for (;;) {
    const std::size_t cut = input.find('\0');
    const std::string_view pair = input.substr(0, cut);
    const std::size_t eq = pair.find('=');
    fields[std::string(pair.substr(0, eq))].emplace_back(
        eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    if (cut == std::string_view::npos) return fields;
    input.remove_prefix(cut + 1);
  }
}

text::FormFields decodeForm(std::string_view body) {
  text::FormFields fields;
  for (;;) {
    const std::size_t cut = body.find('&');
    const std::string_view pair = body.substr(0, cut);
    const std::size_t eq = pair.find('=');
    fuzz::check(eq != std::string_view::npos, "every pair of a form has a '='");
    auto name = unescape(pair.substr(0, eq), true);
    auto value = unescape(pair.substr(eq + 1), true);
    fuzz::check(name && value, "a form holds escaped names and values only");
    fields[*name].push_back(*value);
    if (cut == std::string_view::npos) return fields;
    body.remove_prefix(cut + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::asText(data, size);

  const auto query = unescape(text::escapeQueryComponent(input), true);
  fuzz::check(query && *query == input, "a query component unescapes to the original");

  const std::string segment = text::escapePathSegment(input);
  fuzz::check(segment.find_first_of("/?#+ ") == std::string::npos,
              "a path segment cannot change the URL's shape");
  const auto path = unescape(segment, false);
  fuzz::check(path && *path == input, "a path segment unescapes to the original");

  const text::FormFields fields = formFrom(input);
  fuzz::check(decodeForm(text::encodeForm(fields)) == fields, "a form body decodes to its fields");
  return 0;
}
