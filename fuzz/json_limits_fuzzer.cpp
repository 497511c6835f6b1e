// The nesting bound of every JSON read. The input's first two bytes choose a
// depth, the third how each level opens (array or object); the rest is the
// innermost text. Every read must refuse a body nested past the bound
// without running out of stack, and may accept one within it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/json/pull_reader.h"
#include "platform/json/record.h"
#include "records/oauth_token.h"
#include "records/paginated_user_list.h"

namespace {

using namespace kestrel;
namespace json = platform::json;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t depth = (data[0] | (data[1] << 8)) % 2048;
  const std::uint8_t shape = data[2];
  const std::string_view core = fuzz::asText(data + 3, size - 3);

  std::string text;
  std::string closing;
  for (std::size_t i = 0; i < depth; ++i) {
    const bool object = (shape >> (i % 8)) & 1;
    text += object ? "{\"resources\":" : "[";
    closing += object ? '}' : ']';
  }
  text += core;
  text.append(closing.rbegin(), closing.rend());

  const bool tooDeep = depth > json::PullReader::kMaxDepth;
  const auto parsed = json::parse(text);
  fuzz::check(!(tooDeep && parsed.ok()), "parse() refuses nesting past the bound");
  const auto page = json::decode<records::PaginatedUserList>(text);
  fuzz::check(!(tooDeep && page.ok()), "decode() refuses nesting past the bound");
  const auto token = json::decode<records::OAuthToken>(text);
  fuzz::check(!(tooDeep && token.ok()), "decode() of a token refuses nesting past the bound");
  return 0;
}
