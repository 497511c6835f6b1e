#include "platform/json/stream_decode.h"

#include <gtest/gtest.h>

namespace kestrel::platform::json {
namespace {

// Records of the shapes the tool reads: an embedded header, nested records,
// lists, date-times, any-values.
struct Head {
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
  std::vector<Value> Any;
  double Ratio = 0;
};
struct Page {
  Head H;
  std::vector<Item> Items;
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
  return fields(embed(&Page::H), field("items", &Page::Items), field("id", &Page::Id),
                field("ID", &Page::ID));
}

// Every body is read both ways: the in-place reader must accept and refuse
// the same bodies as decode(), and fill the same values.
TEST(DecodeInPlaceTest, AgreesWithDecode) {
  using namespace std::string_literals;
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
  };
  for (const auto& body : bodies) {
    const auto dom = decode<Page>(body);
    const auto inPlace = decodeInPlace<Page>(body);
    ASSERT_EQ(inPlace.ok(), dom.ok()) << body << "\n" << (dom ? "" : dom.error().text());
    if (!dom.ok()) continue;
    EXPECT_EQ(toValue(*inPlace), toValue(*dom)) << body;
  }
}

TEST(DecodeInPlaceTest, ErrorTexts) {
  EXPECT_EQ(decodeInPlace<Page>(R"({"total":)").error().text(), "json: syntax error at byte 10");
  EXPECT_EQ(decodeInPlace<Page>(R"({"total":"1"})").error().text(),
            "json: cannot decode the body into object");
}

}  // namespace
}  // namespace kestrel::platform::json
