// Strict base64url decoding, with the round trips that must hold: encoded
// bytes decode to themselves, and decoded text encodes to text of the same
// length that decodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/text/base64url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrel;
  namespace text = platform::text;
  const std::string_view input = fuzz::asText(data, size);

  const std::string unpadded = text::encodeBase64Url(input, text::Padding::kWithout);
  const auto back = text::decodeBase64UrlStrict(unpadded);
  fuzz::check(back && *back == input, "encoded bytes decode to themselves");
  const std::string padded = text::encodeBase64Url(input);
  fuzz::check(padded.size() % 4 == 0 && padded.starts_with(unpadded),
              "padding only completes the last group");
  fuzz::check(padded.size() == unpadded.size() || !text::decodeBase64UrlStrict(padded),
              "padding is refused");

  const auto decoded = text::decodeBase64UrlStrict(input);
  if (!decoded) return 0;
  fuzz::check(input.find_first_of("=+/ \r\n") == std::string_view::npos,
              "padding, the standard alphabet and white space are refused");
  const std::string reencoded = text::encodeBase64Url(*decoded, text::Padding::kWithout);
  fuzz::check(reencoded.size() == size, "decoded text encodes to the same length");
  const auto again = text::decodeBase64UrlStrict(reencoded);
  fuzz::check(again && *again == *decoded, "decoding is stable");
  return 0;
}
