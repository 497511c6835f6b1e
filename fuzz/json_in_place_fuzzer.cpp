// The in-place record reader against decode(), the reference: for any body,
// both accept or both refuse it, and what they fill encodes to the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/json/record.h"
#include "platform/json/stream_decode.h"
#include "records/oauth_token.h"
#include "records/paginated_user_list.h"

namespace {

using namespace kestrel;
namespace json = platform::json;

template <class R>
void agree(std::string_view body) {
  const auto reference = json::decode<R>(body);
  const auto inPlace = json::decodeInPlace<R>(body);
  fuzz::check(reference.ok() == inPlace.ok(), "both readers accept or both refuse");
  if (!reference || !inPlace) return;
  fuzz::check(json::encode(*reference) == json::encode(*inPlace), "both readers fill the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = fuzz::asText(data, size);
  agree<records::PaginatedUserList>(body);
  agree<records::OAuthToken>(body);
  return 0;
}
