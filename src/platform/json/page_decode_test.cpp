/*
 * Pins what JSON bodies become when decoded into records, and how those records look when encoded
 * again. The structs are bound to JSON keys by their jsonFields overloads. The tests drive them
 * through decode, which makes a new record, and decodeInto, which fills a given one with a
 * PullReader that can be kept between calls. Results are mostly compared as encoded text, or as
 * the error's text when reading fails. Two tests keep one record and one reader through a sequence
 * of bodies, so the order of their rows matters: each starts from what the one before left behind.
 */
#include "platform/json/record.h"

#include <gtest/gtest.h>

namespace kestrel::platform::json {
namespace {

// Records of the shapes the tool reads: an embedded header, nested records,
// lists, date-times, any-values.
struct Head {
  // The spelling of a number counts as well as its value: 1.0 and 1e2 are refused, though both are
  // whole.
  std::int64_t Total = 0;
  // Holds 0 to 4294967295; 4294967296 and -1 are errors, not wrapped round.
  std::uint32_t Small = 0;
};
struct Mail {
  std::string Value;
  bool Primary = false;
};
struct Item {
  std::string Name;
  std::vector<Mail> Mails;
  // Its entry in jsonFields has no Omit, so it is written even when the body had no date-time, as
  // 0001-01-01T00:00:00Z.
  DateTime When;
  // Integers stay exact from -9223372036854775808 to 18446744073709551615; one step beyond either
  // end they become doubles, so 18446744073709551616 is written 1.8446744073709552e+19. When a key
  // comes twice in an object, the later value wins but takes the place of the first.
  std::vector<Value> Any;
  // 1e999 is refused here, while 1e-400 becomes zero and is then left out when written.
  double Ratio = 0;
};
struct Page {
  // Embedded, so its keys stand at the top level of the page, as in {"total":3}.
  Head H;
  std::vector<Item> Items;
  // Differs from ID by case alone, which makes key matching tell them apart. A key that matches
  // neither exactly goes to both: {"iD":"both"} fills the two. An exact match is not overwritten
  // by a folded one, whichever comes first, so {"ID":"up","iD":"mixed"} gives id "mixed" and
  // leaves ID as "up".
  std::string Id;
  std::string ID;
};

// Folding of keys goes past ASCII: the long s, bytes C5 BF, matches the s of "small".
constexpr auto jsonFields(Tag<Head>) {
  return fields(field("total", &Head::Total, Omit::kWhenEmpty),
                field("small", &Head::Small, Omit::kWhenEmpty));
}
constexpr auto jsonFields(Tag<Mail>) {
  return fields(field("value", &Mail::Value, Omit::kWhenEmpty),
                field("primary", &Mail::Primary, Omit::kWhenEmpty));
}
// Fields are written in this order, whatever order the body had: ratio comes out last even when it
// was read first.
constexpr auto jsonFields(Tag<Item>) {
  return fields(field("name", &Item::Name, Omit::kWhenEmpty),
                field("mails", &Item::Mails, Omit::kWhenEmpty), field("when", &Item::When),
                field("any", &Item::Any, Omit::kWhenEmpty),
                field("ratio", &Item::Ratio, Omit::kWhenEmpty));
}
// Errors name a field by the keys on the way to it, without list positions: a bad value in the
// second mail of an item is reported under "items.mails.value".
constexpr auto jsonFields(Tag<Page>) {
  return fields(embed(&Page::H), field("items", &Page::Items, Omit::kWhenEmpty),
                field("id", &Page::Id, Omit::kWhenEmpty), field("ID", &Page::ID, Omit::kWhenEmpty));
}

// Bodies of every shape a page may take, read into the records above:
// what they fill (fields left empty are not written), or the error. Keys
// match exactly, else under case folding; numbers too large for a double
// pass under keys that no field takes; nesting is bounded.
TEST(PageDecodeTest, FillsOrRefuses) {
  using namespace std::string_literals;
  // Byte positions in errors count from 1: in {"other":01} the 1 is byte 11. Depth includes the
  // outer object, so 511 brackets under "other" make 512 and pass, while a 512th, at byte 9 + 512
  // = 521, is refused.
  const struct {
    // A std::string, so that NUL bytes inside survive. A raw NUL counts as the end of input:
    // "null\0garbage" reads as null, but a NUL within an object or a string is an unexpected end.
    std::string body;
    // The record encoded again, or the error's text. Errors give a number in its parsed form if it
    // fits a double (1e2 as 100.0), else as it stands in the body (1e999).
    std::string expected;
  } cases[] = {
      {R"({"total":3,"items":[{"name":"a","mails":[{"value":"a@x","primary":true}]}]})",
       R"({"total":3,"items":[{"name":"a","mails":[{"value":"a@x","primary":true}],"when":"0001-01-01T00:00:00Z"}]})"},
      {R"({"Total":3,"ITEMS":[{"NAME":"b"}]})",
       R"({"total":3,"items":[{"name":"b","when":"0001-01-01T00:00:00Z"}]})"},
      {R"({"total":1,"TOTAL":2})", R"({"total":1})"},
      {R"({"TOTAL":2,"total":1})", R"({"total":1})"},
      {R"({"TOTAL":2,"Total":4})", R"({"total":4})"},
      {R"({"total":1,"TOTAL":"x"})", R"({"total":1})"},
      {R"({"TOTAL":"x","total":1})", R"({"total":1})"},
      {R"({"total":"x"})", R"(json: cannot decode string into field "total" of type int64)"},
      {R"({"total":null})", R"({})"},
      {R"({"total":1.0})", R"(json: cannot decode number 1.0 into field "total" of type int64)"},
      {R"({"total":1e2})", R"(json: cannot decode number 100.0 into field "total" of type int64)"},
      {R"({"total":-0})", R"({})"},
      {R"({"total":9223372036854775807})", R"({"total":9223372036854775807})"},
      {R"({"total":9223372036854775808})",
       R"(json: cannot decode number 9223372036854775808 into field "total" of type int64)"},
      {R"({"total":-9223372036854775808})", R"({"total":-9223372036854775808})"},
      {R"({"total":-9223372036854775809})",
       R"(json: cannot decode number -9.223372036854776e+18 into field "total" of type int64)"},
      {R"({"small":4294967295})", R"({"small":4294967295})"},
      {R"({"small":4294967296})",
       R"(json: cannot decode number 4294967296 into field "small" of type uint32)"},
      {R"({"small":-1})", R"(json: cannot decode number -1 into field "small" of type uint32)"},
      {R"({"other":123456789012345678901234567890})", R"({})"},
      {R"({"other":1e400})", R"({})"},
      {R"({"other":1e-400})", R"({})"},
      {R"({"other":01})", R"(json: syntax error at byte 11: unexpected character)"},
      {R"({"other":-})", R"(json: syntax error at byte 11: unexpected character)"},
      {R"({"other":1.})", R"(json: syntax error at byte 12: unexpected character)"},
      {R"({"other":.5})", R"(json: syntax error at byte 10: unexpected character)"},
      {R"({"other":[1,]})", R"(json: syntax error at byte 13: unexpected character)"},
      {R"({"other":{"a":1,}})", R"(json: syntax error at byte 17: unexpected character)"},
      {R"({,})", R"(json: syntax error at byte 2: unexpected character)"},
      {R"({"a" 1})", R"(json: syntax error at byte 6: unexpected character)"},
      {R"({"other":tru})", R"(json: syntax error at byte 10: unexpected character)"},
      {R"({"other":nulll})", R"(json: syntax error at byte 14: unexpected character)"},
      {R"({"other":"\u00e9\ud83d\ude00"})", R"({})"},
      {R"({"other":"\ud83d"})", R"(json: syntax error at byte 17: unexpected character)"},
      {R"({"other":"\ude00"})", R"(json: syntax error at byte 17: unpaired UTF-16 surrogate)"},
      {R"({"other":"\x"})", R"(json: syntax error at byte 12: unexpected character)"},
      {"{\"other\":\"tab\there\"}", R"(json: syntax error at byte 14: unexpected character)"},
      {"{\"other\":\"\xff\"}", R"(json: syntax error at byte 11: unexpected character)"},
      {"{\"other\":\"\xed\xa0\x80\"}", R"(json: syntax error at byte 11: unexpected character)"},
      {"{\"other\":\"\xc3\xa9\"}", R"({})"},
      {"\xEF\xBB\xBF{\"total\":5}", R"({"total":5})"},
      {R"( {"total":5} )", R"({"total":5})"},
      {R"({"total":5} x)", R"(json: syntax error at byte 13: unexpected text after the value)"},
      {R"({"total":5}{})", R"(json: syntax error at byte 12: unexpected text after the value)"},
      {"null", R"({})"},
      {"null\0garbage"s, R"({})"},
      {"{\"total\":12\0}"s, R"(json: syntax error at byte 12: unexpected end of input)"},
      {"{\"id\":\"a\0b\"}"s, R"(json: syntax error at byte 9: unexpected end of input)"},
      {"[]", R"(json: cannot decode array into value of type object)"},
      {"\"text\"", R"(json: cannot decode string into value of type object)"},
      {"", R"(json: syntax error at byte 1: unexpected end of input)"},
      {"   ", R"(json: syntax error at byte 4: unexpected end of input)"},
      {R"({"id":"lower","ID":"upper"})", R"({"id":"lower","ID":"upper"})"},
      {R"({"id":"only"})", R"({"id":"only","ID":"only"})"},
      {R"({"ID":"up","iD":"mixed"})", R"({"id":"mixed","ID":"up"})"},
      {R"({"iD":"mixed","ID":"up","id":"low"})", R"({"id":"low","ID":"up"})"},
      {R"({"iD":"both"})", R"({"id":"both","ID":"both"})"},
      {R"({"items":[{"when":"2023-02-03T10:20:30Z"}]})",
       R"({"items":[{"when":"2023-02-03T10:20:30Z"}]})"},
      {R"({"items":[{"when":"2023-02-03 10:20:30"}]})",
       R"(json: cannot decode "2023-02-03 10:20:30" into field "items.when" of type date-time: not RFC 3339)"},
      {R"({"items":[{"when":5}]})",
       R"(json: cannot decode number 5 into field "items.when" of type date-time)"},
      {R"({"items":[{"any":[1,"x",{"a":[null]},true]}]})",
       R"({"items":[{"when":"0001-01-01T00:00:00Z","any":[1,"x",{"a":[null]},true]}]})"},
      {R"({"items":[{"ratio":1.5e3}]})",
       R"({"items":[{"when":"0001-01-01T00:00:00Z","ratio":1500.0}]})"},
      {R"({"items":[{"ratio":"1"}]})",
       R"(json: cannot decode string into field "items.ratio" of type double)"},
      {R"({"items":[{"mails":["x"]}]})",
       R"(json: cannot decode string into field "items.mails" of type object)"},
      {R"({"items":[{"mails":[{"value":"a"},{"value":1}]}]})",
       R"(json: cannot decode number 1 into field "items.mails.value" of type string)"},
      {R"({"items":{}})",
       R"(json: cannot decode object into field "items" of type list of object)"},
      {R"({"items":null})", R"({})"},
      {R"({"items":[null,{"name":"n"}]})",
       R"({"items":[{"when":"0001-01-01T00:00:00Z"},{"name":"n","when":"0001-01-01T00:00:00Z"}]})"},
      {R"({"\u0074otal":6})", R"({"total":6})"},
      {"{\"\xc5\xbf"
       "mall\":7}",
       R"({"small":7})"},
      // Numbers too large for a double: ignored under keys that no field
      // takes, refused by the fields that take them.
      {R"({"other":1e999,"total":1})", R"({"total":1})"},
      {R"({"other":-1e999,"total":1})", R"({"total":1})"},
      {R"({"total":1,"other":1E400})", R"({"total":1})"},
      {"{\"other\":1" + std::string(400, '0') + ",\"total\":1}", R"({"total":1})"},
      {R"({"other":{"a":[1,[1e999]],"b":-1e400},"id":"x"})", R"({"id":"x","ID":"x"})"},
      {R"({"other":[1e999,{"x":-1e999}],"items":[{"other":1e999,"name":"n"}]})",
       R"({"items":[{"name":"n","when":"0001-01-01T00:00:00Z"}]})"},
      {R"({"TOTAL":1e999,"total":1})", R"({"total":1})"},
      {R"({"total":1e999})",
       R"(json: cannot decode number 1e999 into field "total" of type int64)"},
      {R"({"total":-1e400})",
       R"(json: cannot decode number -1e400 into field "total" of type int64)"},
      {"{\"total\":1" + std::string(400, '0') + "}", "json: cannot decode number " +
                                                         std::string("1") + std::string(400, '0') +
                                                         " into field \"total\" of type int64"},
      {"{\"small\":-1" + std::string(400, '0') + "}", "json: cannot decode number -" +
                                                          std::string("1") + std::string(400, '0') +
                                                          " into field \"small\" of type uint32"},
      {R"({"id":1e999})", R"(json: cannot decode number 1e999 into field "id" of type string)"},
      {R"({"items":1e999})",
       R"(json: cannot decode number 1e999 into field "items" of type list of object)"},
      {R"({"items":[{"mails":[1e999]}]})",
       R"(json: cannot decode number 1e999 into field "items.mails" of type object)"},
      {R"({"items":[{"ratio":1e999}]})",
       R"(json: cannot decode number 1e999 into field "items.ratio" of type double)"},
      {R"({"items":[{"ratio":-1e999}]})",
       R"(json: cannot decode number -1e999 into field "items.ratio" of type double)"},
      {R"({"items":[{"ratio":1e-400}]})", R"({"items":[{"when":"0001-01-01T00:00:00Z"}]})"},
      {R"({"items":[{"ratio":123456789012345678901234567890}]})",
       R"({"items":[{"when":"0001-01-01T00:00:00Z","ratio":1.2345678901234568e+29}]})"},
      {R"({"items":[{"any":[1e999]}]})",
       R"(json: cannot decode number 1e999 into field "items.any" of type any)"},
      {R"({"items":[{"any":[1,{"a":[true,-1e400]}]}]})",
       R"(json: cannot decode number -1e400 into field "items.any" of type any)"},
      {R"({"other":1e999,"items":[{"ratio":1e308,"any":[1,-0,0,2.5,1E2,-7,18446744073709551615,)"
       R"(18446744073709551616,-9223372036854775808,-9223372036854775809,1e-400,"s\u00e9",)"
       R"(true,false,null,{"k":1,"j":[],"k":{"x":2},"":3},[]],"when":"2023-02-03T10:20:30Z"}]})",
       R"({"items":[{"when":"2023-02-03T10:20:30Z","any":[1,0,0,2.5,100.0,-7,18446744073709551615,1.8446744073709552e+19,-9223372036854775808,-9.223372036854776e+18,0.0,"sé",true,false,null,{"k":{"x":2},"j":[],"":3},[]],"ratio":1e+308}]})"},
      {R"({"other":1e999,})", R"(json: syntax error at byte 16: unexpected character)"},
      {R"({"other":1e999,"x":tru})", R"(json: syntax error at byte 20: unexpected character)"},
      {R"({"other":tru,"x":1e999})", R"(json: syntax error at byte 10: unexpected character)"},
      {R"({"other":1e999} x)", R"(json: syntax error at byte 17: unexpected text after the value)"},
      {R"({"other":1e999)", R"(json: syntax error at byte 15: unexpected end of input)"},
      // Any number of fraction digits in a date-time.
      {R"({"items":[{"when":"2024-01-02T03:04:05.123456789012Z"}]})",
       R"({"items":[{"when":"2024-01-02T03:04:05.123456789Z"}]})"},
      {R"({"items":[{"when":"2024-01-02T03:04:05.123456789999999999999999999999+01:00"}]})",
       R"({"items":[{"when":"2024-01-02T03:04:05.123456789+01:00"}]})"},
      {R"({"items":[{"when":"2024-01-02T03:04:05.Z"}]})",
       R"(json: cannot decode "2024-01-02T03:04:05.Z" into field "items.when" of type date-time: not RFC 3339)"},
      // Nesting up to 512 deep, with or without such numbers.
      {"{\"other\":" + std::string(511, '[') + std::string(511, ']') + "}", R"({})"},
      {"{\"other\":" + std::string(512, '[') + std::string(512, ']') + "}",
       R"(json: syntax error at byte 521: nesting deeper than 512)"},
      {"{\"other\":" + std::string(511, '[') + "1e999" + std::string(511, ']') + "}", R"({})"},
      {"{\"other\":" + std::string(512, '[') + "1e999" + std::string(512, ']') + "}",
       R"(json: syntax error at byte 521: nesting deeper than 512)"},
      {"{\"items\":[{\"any\":[" + std::string(509, '[') + "1e999" + std::string(509, ']') + "]}]}",
       R"(json: syntax error at byte 527: nesting deeper than 512)"},
      {"{\"items\":[{\"any\":[" + std::string(509, '{') + "}]}]}",
       R"(json: syntax error at byte 20: unexpected character)"},
      {"{\"other\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
       R"(json: syntax error at byte 521: nesting deeper than 512)"},
      {"{\"other\":1e999,\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
       R"(json: syntax error at byte 531: nesting deeper than 512)"},
  };
  for (const auto& c : cases) {
    const auto page = decode<Page>(c.body);
    // An encoded record starts with "{" and an error with "json:", so one column can hold either.
    // The message is cut to 200 bytes because some bodies have 200000 brackets.
    EXPECT_EQ(page ? encode(*page) : page.error().text(), c.expected) << c.body.substr(0, 200);
  }
}

// One record and one reader read body after body, as a listing reads its
// pages: each read gives what a new record would (absent and null fields as
// made, elements beyond the body's gone), whatever the body before held or
// however it failed.
TEST(PageDecodeTest, ReadingIntoARecordReadBeforeGivesWhatANewOneWould) {
  // Sets every field of Page and its nested records, so that a value the next read did not clear
  // would show in its result.
  const std::string full =
      R"({"total":3,"small":2,"items":[{"name":"a","mails":[{"value":"a@x","primary":true},)"
      R"({"value":"b@x"}],"when":"2023-02-03T10:20:30+01:00","any":[1,{"k":"v"}],"ratio":2.5},)"
      R"({"name":"b","ratio":1}],"id":"i","ID":"I"})";
  // The order matters: full keeps coming back to leave old values under shorter lists, null
  // elements, null members and folded keys. The fourth body also has three items, one more than
  // full. Two bodies fail, one in its second item after the first was read, the other for lack of
  // its closing brace, and the body after each must still read as into a new record.
  const std::string bodies[] = {
      full,
      R"({"items":[{"name":"c"}]})",
      full,
      R"({"total":null,"items":[null,{"mails":null,"name":null,"any":null},)"
      R"({"name":"d","mails":[{"value":"d@x"}]}]})",
      full,
      R"({"items":[{"mails":[{"primary":true}]},{"mails":[]}],"ID":"only"})",
      "null",
      full,
      R"({"items":[{"name":"x","mails":[{"value":"x@x"}]},{"name":"y","when":5}],"id":"z"})",
      R"({"items":[{}, {}],"small":1})",
      full,
      "{",
      R"({"total":1})",
      full,
      R"({"ITEMS":[{"NAME":"folded","Mails":[{"VALUE":"f@x"}]}]})",
      R"({"items":[]})",
  };
  // Made outside the loop, as page is: what either might carry over from an earlier body, a failed
  // one included, is what this test looks for.
  PullReader reader;
  Page page;
  for (const auto& body : bodies) {
    const auto fresh = decode<Page>(body);
    const Status read = decodeInto(body, page, reader);
    // Both must succeed or both fail, or the comparison below would set a record against an error.
    ASSERT_EQ(read.ok(), fresh.ok()) << body;
    // The records declare no operator==, so their encoded texts are compared. After a failure only
    // the errors are; what page then holds is not checked until the next read.
    EXPECT_EQ(read.ok() ? encode(page) : read.error().text(),
              fresh ? encode(*fresh) : fresh.error().text())
        << body;
  }
}

// Fields that start other than empty go back to where they started.
struct Preset {
  std::int64_t Limit = 7;
  // Hides the template Tag inside this struct only; jsonFields stands outside, so Tag<Preset>
  // there still means the template.
  std::string Tag = "none";
  // A list in the body replaces this one rather than adding to it, so [] leaves it empty. A null
  // element takes the default of the element type: ["x",null] gives "x" and an empty string, not
  // "first".
  std::vector<std::string> Seen = {"first"};
};
// Without Omit each field is written whatever it holds, so an empty list shows as [] instead of
// vanishing.
constexpr auto jsonFields(Tag<Preset>) {
  return fields(field("limit", &Preset::Limit), field("tag", &Preset::Tag),
                field("seen", &Preset::Seen));
}

TEST(PageDecodeTest, ReadingIntoARecordReadBeforeResetsFieldsToHowTheyStart) {
  // Each row is read over the one before. {} must turn limit 1 back into 7, not 0, and the row of
  // nulls follows limit 2 and an empty list, so a null that left its field alone would show 2 and
  // [].
  const struct {
    std::string body;
    std::string expected;
  } cases[] = {
      {R"({"limit":1,"tag":"t","seen":["a","b"]})", R"({"limit":1,"tag":"t","seen":["a","b"]})"},
      {R"({})", R"({"limit":7,"tag":"none","seen":["first"]})"},
      {R"({"limit":2,"seen":[]})", R"({"limit":2,"tag":"none","seen":[]})"},
      {R"({"limit":null,"tag":null,"seen":null})", R"({"limit":7,"tag":"none","seen":["first"]})"},
      {R"({"seen":["x",null]})", R"({"limit":7,"tag":"none","seen":["x",""]})"},
      {"null", R"({"limit":7,"tag":"none","seen":["first"]})"},
  };
  PullReader reader;
  Preset preset;
  for (const auto& c : cases) {
    ASSERT_TRUE(decodeInto(c.body, preset, reader).ok()) << c.body;
    EXPECT_EQ(encode(preset), c.expected) << c.body;
    const auto fresh = decode<Preset>(c.body);
    ASSERT_TRUE(fresh.ok()) << c.body;
    EXPECT_EQ(encode(*fresh), c.expected) << c.body;
  }
}

// Looks at the decoded nanoseconds directly, where the table above sees date-times only once they
// are formatted.
TEST(PageDecodeTest, DateTimesWithManyFractionDigits) {
  const std::string body =
      R"({"items":[{"when":"2024-01-02T03:04:05.123456789012Z"},)"
      R"({"when":"2024-01-02T03:04:05.999999999999999999999999999999-02:30"}]})";
  {
    const auto page = decode<Page>(body);
    // Must hold before page is dereferenced; the error is asked for only when it does not.
    ASSERT_TRUE(page.ok()) << page.error().text();
    ASSERT_EQ(page->Items.size(), 2u);
    EXPECT_EQ(page->Items[0].When.nanoseconds, 123456789);
    // Rounding would carry the nines into the seconds and give 03:04:06; dropping the digits past
    // the ninth keeps .999999999, and the offset comes back as it was read.
    EXPECT_EQ(formatDateTime(page->Items[1].When), "2024-01-02T03:04:05.999999999-02:30");
  }
}

}  // namespace
}  // namespace kestrel::platform::json
