#include "platform/http/message.h"

#include "platform/text/ascii.h"

namespace kestrel::platform::http {

std::optional<std::string> findHeader(const Headers& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (text::asciiEqualsIgnoringCase(h.name, name)) return h.value;
  }
  return std::nullopt;
}

}  // namespace kestrel::platform::http
