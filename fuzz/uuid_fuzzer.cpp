// UUID parsing: a text that parses has one of the four lengths, and the
// UUID written in each of the four forms parses to the same value.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/text/uuid.h"

namespace {

using namespace kestrel;
namespace text = platform::text;

std::string hyphenated(const text::Uuid& u) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < u.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[u[i] >> 4];
    out += kHex[u[i] & 0xF];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed = text::parseUuid(fuzz::asText(data, size));
  if (!parsed) return 0;
  fuzz::check(size == 32 || size == 36 || size == 38 || size == 45,
              "a UUID has one of four lengths");
  const std::string canonical = hyphenated(*parsed);
  std::string digits = canonical;
  std::erase(digits, '-');
  const std::string forms[] = {canonical, "urn:UUID:" + canonical, "{" + canonical + "}", digits};
  for (const std::string& form : forms) {
    const auto again = text::parseUuid(form);
    fuzz::check(again && *again == *parsed, "every written form parses to the same UUID");
  }
  return 0;
}
