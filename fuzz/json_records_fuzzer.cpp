// The JSON record binder over every record family the tool reads from its
// peers. A body that decodes must encode to text that decodes to the same
// record (encoding twice gives the same text), and any parsed value must
// survive the compact writer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/json/date_time.h"
#include "platform/json/record.h"
#include "records/login_answers.h"
#include "records/oauth_token.h"
#include "records/orlan_identity_zone.h"
#include "records/paginated_user_list.h"
#include "records/uaa_user.h"
#include "records/user_admin_client.h"
#include "records/user_response_item.h"

namespace {

using namespace kestrel;
namespace json = platform::json;

// The body itself is not compared, since one record can be spelled with other spacing or escapes;
// the first encoding is the reference, and the second must equal it byte for byte. Comparing texts
// also spares the record types an equality operator.
template <class R>
void decodeAndRoundTrip(std::string_view body) {
  auto decoded = json::decode<R>(body);
  // Refusal is a normal outcome for arbitrary input, so it ends the check for this type only,
  // provided it carries a text.
  if (!decoded) {
    fuzz::check(!decoded.error().text().empty(), "a decoding error has a text");
    return;
  }
  const std::string once = json::encode(*decoded);
  auto again = json::decode<R>(once);
  fuzz::check(again.ok(), "an encoded record decodes");
  fuzz::check(json::encode(*again) == once, "encoding a decoded record is stable");
}

// Compares the parsed values, not the texts, so the input may spell its date-time otherwise than
// formatDateTime() does.
void dateTimeRoundTrip(std::string_view text) {
  const auto parsed = json::parseDateTime(text);
  if (!parsed) return;
  const std::string formatted = json::formatDateTime(*parsed);
  const auto again = json::parseDateTime(formatted);
  fuzz::check(again.has_value(), "a formatted date-time parses");
  fuzz::check(*again == *parsed, "a date-time survives formatting");
}

// Goes through parse, write, parse, write. Spacing in the input may vanish in the first write, so
// the two written forms are compared and the input is not.
void valueRoundTrip(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return;
  const std::string written = json::write(*parsed);
  auto again = json::parse(written);
  fuzz::check(again.ok(), "the compact form parses");
  fuzz::check(json::write(*again) == written, "the compact form is stable");
}

}  // namespace

// The helpers return on a refusal instead of ending the run, so one body is tried on the value
// reader, the date-time reader and then each record type in turn.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = fuzz::asText(data, size);
  valueRoundTrip(body);
  dateTimeRoundTrip(body);
  decodeAndRoundTrip<records::OrlanIdentityZones>(body);
  decodeAndRoundTrip<records::OrlanIdentityZone>(body);
  decodeAndRoundTrip<std::vector<records::OrlanIdentityZone>>(body);
  decodeAndRoundTrip<records::CreateOrlanIdentityZone>(body);
  decodeAndRoundTrip<records::tarvexSsoResponse>(body);
  decodeAndRoundTrip<records::errorResponse>(body);
  decodeAndRoundTrip<records::userAdminClient>(body);
  decodeAndRoundTrip<records::userResponse>(body);
  decodeAndRoundTrip<records::OAuthToken>(body);
  decodeAndRoundTrip<records::PaginatedUserList>(body);
  decodeAndRoundTrip<records::UaaUser>(body);
  return 0;
}
