/*
 * Holds decodeInPlace() to the behaviour of decode() by running both over one list of bodies. The
 * records below are shaped to reach the embedded, nested, list, date-time and any-value decoders,
 * and their jsonFields() tables serve both readers. Error texts are not compared between the two,
 * so those of the in-place reader have a test of their own.
 */
#include "platform/json/stream_decode.h"

#include <gtest/gtest.h>

namespace kestrel::platform::json {
namespace {

// Records of the shapes the tool reads: an embedded header, nested records,
// lists, date-times, any-values.
struct Head {
  // A signed 64-bit and an unsigned 32-bit field let the bodies probe both integer paths. For
  // Small, 4294967295 fits and 4294967296 does not, while -1 parses as a signed number and then
  // fails the lower bound of 0.
  std::int64_t Total = 0;
  std::uint32_t Small = 0;
};
struct Mail {
  std::string Value;
  bool Primary = false;
};
struct Item {
  std::string Name;
  std::vector<Mail> Mails;
  DateTime When;
  // A null inside this list is kept as a JSON null element, whereas a null in Items adds an Item
  // with its defaults.
  std::vector<Value> Any;
  double Ratio = 0;
};
struct Page {
  Head H;
  std::vector<Item> Items;
  // These two names differ only in case, so one key can fill both. With "iD" each matches by
  // folding, and the second field reads the same bytes again through a second PullReader. With
  // "id" and then "ID", the first key fills both, then "ID" replaces only the second, leaving
  // "lower" and "upper".
  std::string Id;
  std::string ID;
};

constexpr auto jsonFields(Tag<Head>) {
  return fields(field("total", &Head::Total), field("small", &Head::Small));
}
constexpr auto jsonFields(Tag<Mail>) {
  return fields(field("value", &Mail::Value), field("primary", &Mail::Primary));
}
constexpr auto jsonFields(Tag<Item>) {
  return fields(field("name", &Item::Name), field("mails", &Item::Mails),
                field("when", &Item::When), field("any", &Item::Any), field("ratio", &Item::Ratio));
}
constexpr auto jsonFields(Tag<Page>) {
  // Embedding puts the fields of Head at the level of Page, so the bodies write "total" at the top
  // and never "H".
  return fields(embed(&Page::H), field("items", &Page::Items), field("id", &Page::Id),
                field("ID", &Page::ID));
}

// Every body is read both ways: the in-place reader must accept and refuse
// the same bodies as decode(), and fill the same values.
TEST(DecodeInPlaceTest, AgreesWithDecode) {
  using namespace std::string_literals;
  // With "TOTAL":"x" before "total":1, the folded key marks the field wrong, then the exact key
  // resets it and clears the mark, so the body passes with 1. In the other order the field is
  // already settled and "x" is only skipped. The "s" suffix on some literals keeps the bytes after
  // an embedded \0, which a plain literal would lose. Depth counts the enclosing containers too:
  // 511 brackets under "other" make 512 levels with the object, while 509 under "any" make 513, as
  // four containers are already open there.
  const std::vector<std::string> bodies = {
      R"({"total":3,"items":[{"name":"a","mails":[{"value":"a@x","primary":true}]}]})",
      R"({"Total":3,"ITEMS":[{"NAME":"b"}]})",
      R"({"total":1,"TOTAL":2})",
      R"({"TOTAL":2,"total":1})",
      R"({"TOTAL":2,"Total":4})",
      R"({"total":1,"TOTAL":"x"})",
      R"({"TOTAL":"x","total":1})",
      R"({"total":"x"})",
      R"({"total":null})",
      R"({"total":1.0})",
      R"({"total":1e2})",
      R"({"total":-0})",
      R"({"total":9223372036854775807})",
      R"({"total":9223372036854775808})",
      R"({"total":-9223372036854775808})",
      R"({"total":-9223372036854775809})",
      R"({"small":4294967295})",
      R"({"small":4294967296})",
      R"({"small":-1})",
      R"({"other":123456789012345678901234567890})",
      R"({"other":1e400})",
      R"({"other":1e-400})",
      R"({"other":01})",
      R"({"other":-})",
      R"({"other":1.})",
      R"({"other":.5})",
      R"({"other":[1,]})",
      R"({"other":{"a":1,}})",
      R"({,})",
      R"({"a" 1})",
      R"({"other":tru})",
      R"({"other":nulll})",
      R"({"other":"\u00e9\ud83d\ude00"})",
      R"({"other":"\ud83d"})",
      R"({"other":"\ude00"})",
      R"({"other":"\x"})",
      "{\"other\":\"tab\there\"}",
      "{\"other\":\"\xff\"}",
      "{\"other\":\"\xed\xa0\x80\"}",
      "{\"other\":\"\xc3\xa9\"}",
      "\xEF\xBB\xBF{\"total\":5}",
      R"( {"total":5} )",
      R"({"total":5} x)",
      R"({"total":5}{})",
      "null",
      "null\0garbage"s,
      "{\"total\":12\0}"s,
      "{\"id\":\"a\0b\"}"s,
      "[]",
      "\"text\"",
      "",
      "   ",
      R"({"id":"lower","ID":"upper"})",
      R"({"iD":"both"})",
      R"({"items":[{"when":"2023-02-03T10:20:30Z"}]})",
      R"({"items":[{"when":"2023-02-03 10:20:30"}]})",
      R"({"items":[{"when":5}]})",
      R"({"items":[{"any":[1,"x",{"a":[null]},true]}]})",
      R"({"items":[{"ratio":1.5e3}]})",
      R"({"items":[{"ratio":"1"}]})",
      R"({"items":[{"mails":["x"]}]})",
      R"({"items":[{"mails":[{"value":"a"},{"value":1}]}]})",
      R"({"items":{}})",
      R"({"items":null})",
      R"({"items":[null,{"name":"n"}]})",
      R"({"\u0074otal":6})",
      "{\"\xc5\xbf"
      "mall\":7}",
      // Numbers too large for a double: ignored under keys that no field
      // takes, refused by the fields that take them.
      R"({"other":1e999,"total":1})",
      R"({"other":-1e999,"total":1})",
      R"({"total":1,"other":1E400})",
      "{\"other\":1" + std::string(400, '0') + ",\"total\":1}",
      R"({"other":{"a":[1,[1e999]],"b":-1e400},"id":"x"})",
      R"({"other":[1e999,{"x":-1e999}],"items":[{"other":1e999,"name":"n"}]})",
      R"({"TOTAL":1e999,"total":1})",
      R"({"total":1e999})",
      R"({"total":-1e400})",
      "{\"total\":1" + std::string(400, '0') + "}",
      "{\"small\":-1" + std::string(400, '0') + "}",
      R"({"id":1e999})",
      R"({"items":1e999})",
      R"({"items":[{"mails":[1e999]}]})",
      R"({"items":[{"ratio":1e999}]})",
      R"({"items":[{"ratio":-1e999}]})",
      R"({"items":[{"ratio":1e-400}]})",
      R"({"items":[{"ratio":123456789012345678901234567890}]})",
      R"({"items":[{"any":[1e999]}]})",
      R"({"items":[{"any":[1,{"a":[true,-1e400]}]}]})",
      R"({"other":1e999,"items":[{"ratio":1e308,"any":[1,-0,0,2.5,1E2,-7,18446744073709551615,)"
      R"(18446744073709551616,-9223372036854775808,-9223372036854775809,1e-400,"s\u00e9",)"
      R"(true,false,null,{"k":1,"j":[],"k":{"x":2},"":3},[]],"when":"2023-02-03T10:20:30Z"}]})",
      R"({"other":1e999,})",
      R"({"other":1e999,"x":tru})",
      R"({"other":tru,"x":1e999})",
      R"({"other":1e999} x)",
      R"({"other":1e999)",
      // Any number of fraction digits in a date-time.
      R"({"items":[{"when":"2024-01-02T03:04:05.123456789012Z"}]})",
      R"({"items":[{"when":"2024-01-02T03:04:05.123456789999999999999999999999+01:00"}]})",
      R"({"items":[{"when":"2024-01-02T03:04:05.Z"}]})",
      // Nesting up to 512 deep, with or without such numbers.
      "{\"other\":" + std::string(511, '[') + std::string(511, ']') + "}",
      "{\"other\":" + std::string(512, '[') + std::string(512, ']') + "}",
      "{\"other\":" + std::string(511, '[') + "1e999" + std::string(511, ']') + "}",
      "{\"other\":" + std::string(512, '[') + "1e999" + std::string(512, ']') + "}",
      "{\"items\":[{\"any\":[" + std::string(509, '[') + "1e999" + std::string(509, ']') + "]}]}",
      "{\"items\":[{\"any\":[" + std::string(509, '{') + "}]}]}",
      "{\"other\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
      "{\"other\":1e999,\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
  };
  for (const auto& body : bodies) {
    const auto dom = decode<Page>(body);
    const auto inPlace = decodeInPlace<Page>(body);
    // ASSERT, not EXPECT, because the lines below dereference both results: once this holds, a
    // good dom means a good inPlace. It also ends the test at the first body on which the readers
    // disagree.
    ASSERT_EQ(inPlace.ok(), dom.ok()) << body << "\n" << (dom ? "" : dom.error().text());
    if (!dom.ok()) continue;
    // Page has no equality operator, so both records are turned into JSON values, which compare
    // all listed fields at once.
    EXPECT_EQ(toValue(*inPlace), toValue(*dom)) << body;
  }
}

TEST(DecodeInPlaceTest, ErrorTexts) {
  EXPECT_EQ(decodeInPlace<Page>(R"({"total":)").error().text(), "json: syntax error at byte 10");
  // The type named is that of the outermost record, however deep the bad value lies, so the next
  // two cases give the same text.
  EXPECT_EQ(decodeInPlace<Page>(R"({"total":"1"})").error().text(),
            "json: cannot decode the body into object");
  EXPECT_EQ(decodeInPlace<Page>(R"({"items":[{"ratio":1e999}]})").error().text(),
            "json: cannot decode the body into object");
  // The nested number is well-formed, so skipValue() passes it; the parse() of that slice then
  // refuses it as too large.
  EXPECT_EQ(decodeInPlace<Page>(R"({"items":[{"any":[[-1e999]]}]})").error().text(),
            "json: cannot decode the body into object");
  // 1e999 under a key that no field takes is no error. The fault is the closing brace after the
  // comma, where a key must stand: nine bytes up to the colon, five for the number, one for the
  // comma, so byte 16.
  EXPECT_EQ(decodeInPlace<Page>(R"({"other":1e999,})").error().text(),
            "json: syntax error at byte 16");
  // The object is level 1, so the 512th bracket opens level 513, one too deep. It follows the nine
  // bytes of {"other": and is therefore byte 521.
  EXPECT_EQ(
      decodeInPlace<Page>("{\"other\":" + std::string(100000, '[') + std::string(100000, ']') + "}")
          .error()
          .text(),
      "json: syntax error at byte 521");
}

TEST(DecodeInPlaceTest, DateTimesWithManyFractionDigits) {
  const std::string body =
      R"({"items":[{"when":"2024-01-02T03:04:05.123456789012Z"},)"
      R"({"when":"2024-01-02T03:04:05.999999999999999999999999999999-02:30"}]})";
  for (const auto& page : {decode<Page>(body), decodeInPlace<Page>(body)}) {
    ASSERT_TRUE(page.ok()) << page.error().text();
    ASSERT_EQ(page->Items.size(), 2u);
    // Twelve digits were given; those after the ninth are dropped.
    EXPECT_EQ(page->Items[0].When.nanoseconds, 123456789);
    // The digits are cut, not rounded: rounding this run of nines up would carry into second 06.
    // The offset is kept as written.
    EXPECT_EQ(formatDateTime(page->Items[1].When), "2024-01-02T03:04:05.999999999-02:30");
  }
}

}  // namespace
}  // namespace kestrel::platform::json
