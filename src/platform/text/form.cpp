/*
 * Builds the body in one pass over the map, escaping a name once and repeating it for each of its
 * values.
 */
#include "platform/text/form.h"

#include "platform/text/escape.h"

namespace kestrel::platform::text {

std::string encodeForm(const FormFields& fields) {
  std::string out;
  for (const auto& [name, values] : fields) {
    const std::string key = escapeQueryComponent(name);
    for (const auto& value : values) {
      // Testing the output rather than the position matters because a name without values adds
      // nothing, not even a separator.
      if (!out.empty()) out += '&';
      out += key;
      out += '=';
      out += escapeQueryComponent(value);
    }
  }
  return out;
}

}  // namespace kestrel::platform::text
