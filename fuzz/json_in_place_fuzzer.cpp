// A record read straight from the body against the same record read from
// the body's tree written out again (parse(), then write()): two paths
// through the reader, the value builder and the writer. Where the body is
// well-formed and has no repeated key in one object (the tree keeps only
// the last of them), both must accept or both refuse, with the same words,
// and fill records that encode to the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/json/pull_reader.h"
#include "platform/json/record.h"
#include "platform/json/value.h"
#include "records/oauth_token.h"
#include "records/paginated_user_list.h"

namespace {

using namespace kestrel;
namespace json = platform::json;
using Kind = json::PullReader::Kind;

// Depth is bounded by the reader's nesting limit.
std::size_t keysAt(json::PullReader& r) {
  std::size_t n = 0;
  if (r.peek() == Kind::kObject) {
    r.enter();
    std::string_view key;
    while (r.nextKey(key)) n += 1 + keysAt(r);
  } else if (r.peek() == Kind::kArray) {
    r.enter();
    while (r.nextElement()) n += keysAt(r);
  } else {
    r.skip();
  }
  return n;
}

std::size_t keysIn(const json::Value& v) {
  std::size_t n = 0;
  if (const auto* object = v.if_object()) {
    n += object->size();
    for (const auto& member : *object) n += keysIn(member.value());
  } else if (const auto* array = v.if_array()) {
    for (const auto& item : *array) n += keysIn(item);
  }
  return n;
}

template <class R>
void agree(std::string_view body, std::string_view written) {
  const auto direct = json::decode<R>(body);
  const auto again = json::decode<R>(written);
  fuzz::check(direct.ok() == again.ok(), "both paths accept or both refuse");
  if (!direct) {
    fuzz::check(direct.error().text() == again.error().text(), "both paths refuse alike");
    return;
  }
  fuzz::check(json::encode(*direct) == json::encode(*again), "both paths fill the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = fuzz::asText(data, size);
  // Whatever the body, reading it must not fail the process.
  (void)json::decode<records::PaginatedUserList>(body);
  const auto tree = json::parse(body);
  if (!tree) return 0;
  json::PullReader reader(body);
  if (keysAt(reader) != keysIn(*tree)) return 0;
  const std::string written = json::write(*tree);
  agree<records::PaginatedUserList>(body, written);
  agree<records::OAuthToken>(body, written);
  return 0;
}
