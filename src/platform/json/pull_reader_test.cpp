#include "platform/json/pull_reader.h"

#include <gtest/gtest.h>

#include "gcc_restrict_warning.h"

namespace kestrel::platform::json {
namespace {

using Kind = PullReader::Kind;

// The tokens of a text, one word each: strings and numbers with their text.
std::string tokens(std::string_view text) {
  PullReader r(text);
  if (r.error() != nullptr) return r.error()->text();
  std::string out;
  std::size_t open = 0;
  do {
    if (!out.empty()) out += ' ';
    switch (r.peek()) {
      case Kind::kObject:
      case Kind::kArray:
        out += r.peek() == Kind::kObject ? "{" : "[";
        r.enter();
        ++open;
        break;
      case Kind::kEnd:
        out += "end";
        r.literal();
        --open;
        break;
      case Kind::kKey:
        out += "key:" + std::string(r.string());
        break;
      case Kind::kString:
        out += "string:" + std::string(r.string());
        break;
      case Kind::kTrue:
      case Kind::kFalse:
      case Kind::kNull:
        out += r.peek() == Kind::kNull ? "null" : r.peek() == Kind::kTrue ? "true" : "false";
        r.literal();
        break;
      default: {
        const auto kind = r.peek();
        const auto n = r.number();
        out += kind == Kind::kInt    ? "int:"
               : kind == Kind::kUint ? "uint:"
               : kind == Kind::kHuge ? "huge:"
                                     : "double:";
        out += n.text;
      }
    }
  } while (open > 0);
  return out;
}

TEST(PullReaderTest, TokensAndErrors) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> cases[] = {
      {R"({"a":[1,-2,18446744073709551615,1.5,true,null],"b":{}})",
       "{ key:a [ int:1 int:-2 uint:18446744073709551615 double:1.5 true null end key:b { end "
       "end"},
      // Escapes are unescaped, in keys too, whatever the parts they come in.
      {R"(["a\nb\u00e9c","\"","\\\/",{"k\u0065y":"\ud83d\ude00"}])",
       "[ string:a\nb\xc3\xa9"
       "c string:\" string:\\/ { key:key string:\xf0\x9f\x98\x80 end end"},
      {"[\"" + std::string(5000, 'x') + "\\t" + std::string(5000, 'y') + "\"]",
       "[ string:" + std::string(5000, 'x') + "\t" + std::string(5000, 'y') + " end"},
      // Numbers too large for a double, exponents beyond any int among them.
      {"[1e400,-1e999,1" + std::string(400, '0') + ",1e99999999999,1e-99999999999,0e99999999999]",
       "[ huge:1e400 huge:-1e999 huge:1" + std::string(400, '0') +
           " huge:1e99999999999 double:1e-99999999999 double:0e99999999999 end"},
      // At the edge of the range, the value of the text as strtod reads it.
      {"[1.7976931348623157e308,1.7976931348623158e308,1.7976931348623159e308]",
       "[ double:1.7976931348623157e308 double:1.7976931348623158e308 huge:1.7976931348623159e308 "
       "end"},
      {R"(["1e99999999999",1E+0000001])", "[ string:1e99999999999 double:1E+0000001 end"},
      // A byte order mark is skipped, and counted in error positions.
      {"\xEF\xBB\xBF[1]", "[ int:1 end"},
      {"\xEF\xBB\xBF{,}", "json: syntax error at byte 5: unexpected character"},
      // A NUL byte ends the text.
      {"[1]\0[2]"s, "[ int:1 end"},
      {"[1e99999999999,]", "json: syntax error at byte 16: unexpected character"},
      {"[\"\\u12\"]", "json: syntax error at byte 7: expected a hexadecimal digit"},
      {"[\"\\udc00\"]", "json: syntax error at byte 9: unpaired UTF-16 surrogate"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(tokens(text), expected) << text.substr(0, 80);
  }
  EXPECT_EQ(PullReader(std::string(512, '[') + std::string(512, ']')).error(), nullptr);
  EXPECT_EQ(tokens(std::string(513, '[') + std::string(513, ']')),
            "json: syntax error at byte 513: nesting deeper than 512");
}

// n copies of `element`, separated by commas.
std::string repeated(std::string_view element, std::size_t n) {
  std::string out;
  out.reserve(n * (element.size() + 1));
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += ',';
    out += element;
  }
  return out;
}

// What a text may make is bounded before anything is made of it: the error
// names the byte where an element or member past its bound starts, or the
// one after the first value past the bound of the whole text.
TEST(PullReaderTest, ElementAndValueBounds) {
  constexpr std::size_t kMost = PullReader::kMaxElements;
  constexpr std::size_t kAll = PullReader::kMaxValues;
  // Ten arrays of `kMost` zeros but the last, which holds `lastHolds`; with
  // the outer array and the ten, that is 11 + 9 * kMost + lastHolds values.
  KESTREL_GCC_RESTRICT_FALSE_POSITIVE_BEGIN
  const auto tenArrays = [&](std::size_t lastHolds) {
    const std::string full = "[" + repeated("0", kMost) + "]";
    return "[" + repeated(full, 9) + ",[" + repeated("0", lastHolds) + "]]";
  };
  const std::size_t lastAtBound = kAll - 11 - 9 * kMost;
  const std::size_t fullArrayBytes = 2 * kMost + 1;  // "[0,...,0]"
  const std::size_t lastStart = 1 + 9 * (fullArrayBytes + 1);
  struct Case {
    std::string name;
    std::string text;
    std::string error;  // empty: read whole
  };
  const std::vector<Case> cases = {
      {"array at the bound", "[" + repeated("{}", kMost) + "]", ""},
      {"array past the bound", "[" + repeated("{}", kMost + 1) + "]",
       "json: syntax error at byte " + std::to_string(3 * kMost + 2) + ": more than " +
           std::to_string(kMost) + " elements in an array"},
      {"object at the bound", "{" + repeated(R"("":0)", kMost) + "}", ""},
      {"object past the bound", "{" + repeated(R"("":0)", kMost + 1) + "}",
       "json: syntax error at byte " + std::to_string(5 * kMost + 2) + ": more than " +
           std::to_string(kMost) + " members in an object"},
      {"values at the bound", tenArrays(lastAtBound), ""},
      {"values past the bound", tenArrays(lastAtBound + 1),
       "json: syntax error at byte " + std::to_string(lastStart + 1 + 2 * lastAtBound + 2) +
           ": more than " + std::to_string(kAll) + " values in the text"},
  };
  KESTREL_GCC_RESTRICT_FALSE_POSITIVE_END
  for (const auto& c : cases) {
    PullReader r(c.text);
    EXPECT_EQ(r.error() ? r.error()->text() : "", c.error) << c.name;
  }
}

// A value is read again from its mark when two fields take the same key.
TEST(PullReaderTest, SkipAndRewind) {
  PullReader r(R"([{"a":[1,{"b":2}]},"after"])");
  ASSERT_EQ(r.error(), nullptr);
  r.enter();
  ASSERT_TRUE(r.nextElement());
  const std::size_t mark = r.mark();
  r.skip();
  ASSERT_TRUE(r.nextElement());
  EXPECT_EQ(r.string(), "after");
  EXPECT_FALSE(r.nextElement());
  r.rewind(mark);
  EXPECT_EQ(r.peek(), Kind::kObject);
}

}  // namespace
}  // namespace kestrel::platform::json
