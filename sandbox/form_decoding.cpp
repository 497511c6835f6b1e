/*
 * Splits a form body or query at "&" and at the first "=" of each pair, and decodes names and
 * values afterwards. That order matters: an escaped "%26" or "%3D" becomes data and cannot act as
 * a separator. Fields keep their order and their duplicates, and formValue() takes the first
 * match.
 */
#include "form_decoding.h"

namespace kestrel::sandbox {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string decodeFormComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

FormFields parseFormFields(std::string_view text) {
  FormFields fields;
  while (!text.empty()) {
    std::size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    // Stray separators, as in "&&x=1", yield no field.
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) {
      fields.emplace_back(decodeFormComponent(pair), "");
    } else {
      // Later equals signs belong to the value: "a=b=c" gives "a" and "b=c".
      fields.emplace_back(decodeFormComponent(pair.substr(0, eq)),
                          decodeFormComponent(pair.substr(eq + 1)));
    }
  }
  return fields;
}

std::optional<std::string> formValue(const FormFields& fields, std::string_view name) {
  for (const auto& [key, value] : fields) {
    if (key == name) return value;
  }
  return std::nullopt;
}

}  // namespace kestrel::sandbox
