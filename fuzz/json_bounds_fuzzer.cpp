// The element bounds of every JSON read: no array or object of more than
// PullReader::kMaxElements, no text of more than kMaxValues values, however
// small the text that makes them ("{}" is three bytes a record). The input
// chooses a count of copies of an element (first three bytes), how many lists
// hold them (fourth), the shape (fifth: nested lists, a page's resources or a
// zone list) and the element's text (the rest, "{}" when empty).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "platform/json/pull_reader.h"
#include "platform/json/record.h"
#include "records/orlan_identity_zone.h"
#include "records/paginated_user_list.h"

namespace {

using namespace kestrel;
namespace json = platform::json;
using Reader = json::PullReader;

struct Counts {
  std::size_t values = 0;
  std::size_t widest = 0;  // elements of the largest array or object
  std::size_t depth = 0;   // containers nested in one another
};

// Walks the value at the cursor; `around` containers enclose it.
void walk(Reader& r, Counts& c, std::size_t around) {
  ++c.values;
  switch (r.peek()) {
    case Reader::Kind::kObject:
    case Reader::Kind::kArray: {
      const bool object = r.peek() == Reader::Kind::kObject;
      c.widest = std::max(c.widest, r.elements());
      c.depth = std::max(c.depth, around + 1);
      r.enter();
      std::string_view key;
      while (object ? r.nextKey(key) : r.nextElement()) walk(r, c, around + 1);
      break;
    }
    case Reader::Kind::kString:
      r.string();
      break;
    case Reader::Kind::kTrue:
    case Reader::Kind::kFalse:
    case Reader::Kind::kNull:
      r.literal();
      break;
    default:
      r.number();
      break;
  }
}

std::string copies(std::string_view element, std::size_t n) {
  std::string out;
  out.reserve(n * (element.size() + 1));
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += ',';
    out += element;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const std::size_t n = (data[0] | (data[1] << 8) | (static_cast<std::size_t>(data[2]) << 16)) %
                        (2 * Reader::kMaxElements + 3);
  std::size_t lists = 1 + data[3] % 12;
  const int shape = data[4] % 3;  // 0: nested lists, 1: a page, 2: a zone list
  std::string_view element = fuzz::asText(data + 5, std::min<std::size_t>(size - 5, 8));
  if (element.empty()) element = "{}";
  // A few million copies at most, so that each run stays short.
  if (shape != 0) lists = 1;
  if (n > 0) lists = std::min(lists, std::max<std::size_t>(1, 2'500'000 / n));

  std::string text;
  if (shape == 0) {
    text = "[" + copies("[" + copies(element, n) + "]", lists) + "]";
  } else {
    text = (shape == 1 ? R"({"resources":[)" : R"({"zones":[)") + copies(element, n) + "]}";
  }

  Reader whole(text);
  if (whole.error() == nullptr) {
    Counts c;
    walk(whole, c, 0);
    fuzz::check(c.widest <= Reader::kMaxElements, "no array or object past the element bound");
    fuzz::check(c.values <= Reader::kMaxValues, "no text past the value bound");
  }

  // What the element alone holds tells whether the whole must be taken.
  const bool plain = element.find('\0') == std::string_view::npos && element.front() != '\xEF';
  Reader alone(element);
  // Only an element that is one whole value makes n elements: copies of
  // {":0} run into one another ({":0},{":0} is one object whose key is
  // ":0},{").
  const bool wholeValue = plain && alone.error() == nullptr;
  if (wholeValue) {
    Counts e;
    walk(alone, e, 0);
    const std::size_t values = shape == 0 ? 1 + lists + lists * n * e.values : 2 + n * e.values;
    const bool within = n <= Reader::kMaxElements && values <= Reader::kMaxValues &&
                        e.depth + 2 <= Reader::kMaxDepth;
    fuzz::check((whole.error() == nullptr) == within,
                "a text is read exactly when its counts are within the bounds");
  }

  if (!wholeValue) return 0;
  if (shape == 1) {
    const auto page = json::decode<records::PaginatedUserList>(text);
    fuzz::check(!page || page->Resources.size() == n, "a page holds every resource it lists");
    fuzz::check(!page || n <= Reader::kMaxElements, "no page past the element bound");
  } else if (shape == 2) {
    const auto zones = json::decode<records::OrlanIdentityZones>(text);
    fuzz::check(!zones || zones->Zones.size() == n, "a zone list holds every zone it lists");
    fuzz::check(!zones || n <= Reader::kMaxElements, "no zone list past the element bound");
  }
  return 0;
}
