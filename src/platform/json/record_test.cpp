/*
 * Checks decode and encode on records that list their JSON keys through a jsonFields overload
 * chosen by Tag. The records cover flat fields, embedded parts, nested objects, lists and
 * free-form Values. Decoding runs over tables of bodies, comparing either the filled members or
 * the exact error text, so a reworded message or a shifted byte offset fails here. Several bodies
 * carry a number beyond the range of a double, which sends parsing down a different route that
 * must give the same results, limits and errors. Encoding is compared as exact text, including
 * field order, omission and escaping.
 */
#include "platform/json/record.h"

#include <gtest/gtest.h>

namespace kestrel::platform::json {
namespace {

// Records shaped like the ones the tool reads: a token response, a zone with
// an embedded descriptive part, a page of users with nested records.
struct TokenResponse {
  // The member order matters: the writing test fills this record by position, as in {"t", "", 60,
  // "x y"}, so swapping the two leading strings would still compile but put values under the wrong
  // keys.
  std::string AccessToken;
  std::string TokenType;
  std::int64_t ExpiresIn = 0;
  std::string Scope;
};

// The order of entries here is the order in which encode writes the keys. The last two are left
// out when empty, meaning 0 for expires_in and "" for scope, while an empty access_token or
// token_type is still written as "".
constexpr auto jsonFields(Tag<TokenResponse>) {
  return fields(field("access_token", &TokenResponse::AccessToken),
                field("token_type", &TokenResponse::TokenType),
                field("expires_in", &TokenResponse::ExpiresIn, Omit::kWhenEmpty),
                field("scope", &TokenResponse::Scope, Omit::kWhenEmpty));
}

struct ZoneDescription {
  std::string Name;
  std::string Subdomain;
};

// These keys carry no mark of being embedded elsewhere: the same table would serve the record
// alone or as part of Zone.
constexpr auto jsonFields(Tag<ZoneDescription>) {
  return fields(field("name", &ZoneDescription::Name),
                field("subdomain", &ZoneDescription::Subdomain));
}

struct Zone {
  ZoneDescription Description;
  std::string ID;
  std::int32_t Small = 0;
  bool Active = false;
  double Ratio = 0;
  std::vector<std::string> Organizations;
};

// embed puts the keys of Description on the same level as id, so a body has "name" beside "id" and
// no "description" object. Nothing is marked for omission, so zero and false values are written
// too.
constexpr auto jsonFields(Tag<Zone>) {
  return fields(embed(&Zone::Description), field("id", &Zone::ID), field("small", &Zone::Small),
                field("active", &Zone::Active), field("ratio", &Zone::Ratio),
                field("organizations", &Zone::Organizations));
}

struct UserMeta {
  std::int64_t Version = 0;
  DateTime Created;
};

// created goes through DateTime, so a string that is not RFC 3339 fails the decode instead of
// being kept as text.
constexpr auto jsonFields(Tag<UserMeta>) {
  return fields(field("version", &UserMeta::Version), field("created", &UserMeta::Created));
}

struct User {
  std::string UserName;
  UserMeta Meta;
  // Elements may be of different JSON kinds, such as [1,"x",null], but a number too large for a
  // double is still refused, with the target type named "any".
  std::vector<Value> Approvals;
};

// meta is a field here, not an embed, so it reads from its own nested object and adds a step to
// error paths, as in "resources.meta.version".
constexpr auto jsonFields(Tag<User>) {
  return fields(field("userName", &User::UserName), field("meta", &User::Meta),
                field("approvals", &User::Approvals));
}

struct PageHeader {
  std::int64_t TotalResults = 0;
};

constexpr auto jsonFields(Tag<PageHeader>) {
  return fields(field("totalResults", &PageHeader::TotalResults));
}

struct Page {
  PageHeader Paging;
  std::vector<User> Resources;
};

// The header is embedded, so totalResults sits beside resources at the top level and its error
// path has no prefix.
constexpr auto jsonFields(Tag<Page>) {
  return fields(embed(&Page::Paging), field("resources", &Page::Resources));
}

// Expected outcome of a decode that must succeed. An expiresIn of 0 stands for a missing key, a
// null and a literal 0 alike, since the record starts at 0.
struct TokenCase {
  std::string body;
  std::string accessToken;
  std::int64_t expiresIn;
};

// A folded key is used only when no exact one is present, so {"EXPIRES_IN":1e999,"expires_in":3}
// yields 3 and the oversized number under the losing key raises no error.
TEST(RecordTest, KeysMatchExactlyElseUnderCaseFolding) {
  // In the Kelvin row, the "e" after the sign is spelled \x65 because a hex escape takes in every
  // hex digit that follows, and a plain "e" would be read as part of \xaa. The nesting rows use
  // 511 brackets because the enclosing object is a level itself, which makes exactly the permitted
  // 512.
  const TokenCase cases[] = {
      {R"({"access_token":"a","expires_in":5})", "a", 5},
      {R"({"ACCESS_TOKEN":"a","Expires_In":5})", "a", 5},
      // exact wins wherever it stands
      {R"({"access_token":"exact","ACCESS_TOKEN":"folded"})", "exact", 0},
      {R"({"ACCESS_TOKEN":"folded","access_token":"exact"})", "exact", 0},
      // without an exact key the last folded one wins
      {R"({"ACCESS_TOKEN":"first","Access_Token":"last"})", "last", 0},
      // U+212A KELVIN SIGN folds to "k"
      {"{\"ta\xe2\x84\xaa\":1,\"access_to\xe2\x84\xaa\x65n\":\"kelvin\"}", "kelvin", 0},
      {R"({"unknown":[1,{"x":2}],"access_token":"a"})", "a", 0},
      {R"({"access_token":null,"expires_in":null})", "", 0},
      {R"({})", "", 0},
      {"null", "", 0},
      {R"({"expires_in":-9223372036854775808})", "", INT64_MIN},
      {R"({"expires_in":9223372036854775807})", "", INT64_MAX},
      {" {\"expires_in\" : 0}\n", "", 0},
      // Keys matching no field may hold numbers too large for a double.
      {R"({"unknown":1e999,"access_token":"a"})", "a", 0},
      {R"({"unknown":-1e999,"access_token":"a","expires_in":5})", "a", 5},
      {R"({"access_token":"a","unknown":1e400})", "a", 0},
      {R"({"unknown":{"deep":[1,[1e999]],"more":-1e400},"access_token":"a"})", "a", 0},
      {R"({"unknown":[1e999,{"x":-1e999}],"expires_in":7})", "", 7},
      {"{\"unknown\":1" + std::string(400, '0') + ",\"expires_in\":8}", "", 8},
      {R"({"EXPIRES_IN":1e999,"expires_in":3})", "", 3},
      {R"({"unknown":1e999,"access_token":"\u00e9\"","expires_in":-9223372036854775808})",
       "\xc3\xa9\"", INT64_MIN},
      {"{\"unknown\":" + std::string(511, '[') + "1e999" + std::string(511, ']') +
           ",\"access_token\":\"deep\"}",
       "deep", 0},
      // Brackets inside texts do not count as nesting.
      {R"({"u":"[{\"[[","v":)" + std::string(511, '[') + std::string(511, ']') +
           R"(,"access_token":"[{"})",
       "[{", 0},
  };
  for (const auto& c : cases) {
    auto decoded = decode<TokenResponse>(c.body);
    // The assertion must come before the record is read through ->. The streamed error() is
    // evaluated only when the assertion fails, so it is not called on a successful result.
    ASSERT_TRUE(decoded.ok()) << c.body << ": " << decoded.error().text();
    EXPECT_EQ(decoded->AccessToken, c.accessToken) << c.body;
    EXPECT_EQ(decoded->ExpiresIn, c.expiresIn) << c.body;
  }
}

// Pairs a body with the full error text. ScalarKindsAndRanges also uses it with an empty error to
// mean that the decode must succeed.
struct FailureCase {
  std::string body;
  std::string error;
};

// Integer fields refuse any number written with a fraction or exponent, even 1.0 or 1e3, and the
// latter is quoted as 1000.0, whereas numbers too large for a double are quoted as they stand in
// the body. Errors name the key from the field table, so "Token_Type" is reported as "token_type".
TEST(RecordTest, WrongTypesFailTheWholeBody) {
  // Byte positions count from 1: in {"access_token":"a",} the comma is byte 20 and the offending
  // brace byte 21. A misspelt literal is reported at its first letter. In the nesting rows the
  // prefix {"unknown": takes 11 bytes and the object is level one, so the 512th bracket opens
  // level 513 at byte 11 + 512 = 523.
  const FailureCase cases[] = {
      {R"({"access_token":5})",
       "json: cannot decode number 5 into field \"access_token\" of type string"},
      {R"({"expires_in":"5"})",
       "json: cannot decode string into field \"expires_in\" of type int64"},
      {R"({"expires_in":1.5})",
       "json: cannot decode number 1.5 into field \"expires_in\" of type int64"},
      {R"({"expires_in":1.0})",
       "json: cannot decode number 1.0 into field \"expires_in\" of type int64"},
      {R"({"expires_in":1e3})",
       "json: cannot decode number 1000.0 into field \"expires_in\" of type int64"},
      {R"({"expires_in":9223372036854775808})",
       "json: cannot decode number 9223372036854775808 into field \"expires_in\" of type int64"},
      {R"({"scope":["a"]})", "json: cannot decode array into field \"scope\" of type string"},
      {R"({"Token_Type":{}})",
       "json: cannot decode object into field \"token_type\" of type string"},
      {R"([])", "json: cannot decode array into value of type object"},
      {R"("text")", "json: cannot decode string into value of type object"},
      {"", "json: syntax error at byte 1: unexpected end of input"},
      {R"({"access_token":"a",})", "json: syntax error at byte 21: unexpected character"},
      {"<html>", "json: syntax error at byte 1: unexpected character"},
      {R"({"a":1} x)", "json: syntax error at byte 9: unexpected text after the value"},
      {R"({"expires_in":1e999})",
       "json: cannot decode number 1e999 into field \"expires_in\" of type int64"},
      {R"({"expires_in":-1e400})",
       "json: cannot decode number -1e400 into field \"expires_in\" of type int64"},
      {"{\"expires_in\":1" + std::string(400, '0') + "}",
       "json: cannot decode number 1" + std::string(400, '0') +
           " into field \"expires_in\" of type int64"},
      {R"({"access_token":1e999})",
       "json: cannot decode number 1e999 into field \"access_token\" of type string"},
      {R"({"scope":[1e999]})", "json: cannot decode array into field \"scope\" of type string"},
      // A syntax error after a number too large for a double, and before one.
      {R"({"unknown":1e999,})", "json: syntax error at byte 18: unexpected character"},
      {R"({"unknown":1e999,"x":tru})", "json: syntax error at byte 22: unexpected character"},
      {R"({"unknown":1e999} x)", "json: syntax error at byte 19: unexpected text after the value"},
      {R"({"unknown":tru,"x":1e999})", "json: syntax error at byte 12: unexpected character"},
      // Nesting deeper than 512, with or without such a number.
      {"{\"unknown\":" + std::string(512, '[') + std::string(512, ']') + "}",
       "json: syntax error at byte 523: nesting deeper than 512"},
      {"{\"unknown\":" + std::string(512, '[') + "1e999" + std::string(512, ']') + "}",
       "json: syntax error at byte 523: nesting deeper than 512"},
  };
  for (const auto& c : cases) {
    auto decoded = decode<TokenResponse>(c.body);
    ASSERT_FALSE(decoded.ok()) << c.body;
    EXPECT_EQ(decoded.error().text(), c.error) << c.body;
  }
}

// Both int32 limits are accepted and the next value outwards is refused. A double takes the
// integer 2 and the vanishingly small 1e-400, but not 1e999. A null list or list element passes,
// while a wrong element is reported under the list's key with the element's type: [1] gives
// "string", but "o" in place of the list gives "list of string".
TEST(RecordTest, ScalarKindsAndRanges) {
  const FailureCase cases[] = {
      {R"({"small":2147483647,"active":true,"ratio":2,"organizations":["o",null]})", ""},
      {R"({"small":-2147483648,"ratio":0.25,"organizations":null})", ""},
      {R"({"small":2147483648})",
       "json: cannot decode number 2147483648 into field \"small\" of type int32"},
      {R"({"small":-2147483649})",
       "json: cannot decode number -2147483649 into field \"small\" of type int32"},
      {R"({"active":"true"})", "json: cannot decode string into field \"active\" of type bool"},
      {R"({"active":1})", "json: cannot decode number 1 into field \"active\" of type bool"},
      {R"({"ratio":"1"})", "json: cannot decode string into field \"ratio\" of type double"},
      {R"({"organizations":"o"})",
       "json: cannot decode string into field \"organizations\" of type list of string"},
      {R"({"organizations":[1]})",
       "json: cannot decode number 1 into field \"organizations\" of type string"},
      {R"({"subdomain":false})",
       "json: cannot decode bool into field \"subdomain\" of type string"},
      {R"({"ratio":1e999})",
       "json: cannot decode number 1e999 into field \"ratio\" of type double"},
      {R"({"ratio":-1e999})",
       "json: cannot decode number -1e999 into field \"ratio\" of type double"},
      {R"({"ratio":1e-400})", ""},
      {R"({"small":1e400})", "json: cannot decode number 1e400 into field \"small\" of type int32"},
  };
  for (const auto& c : cases) {
    auto decoded = decode<Zone>(c.body);
    // An empty expected text marks a row that must decode, so only the other rows go on to compare
    // messages.
    if (c.error.empty()) {
      EXPECT_TRUE(decoded.ok()) << c.body << ": " << decoded.error().text();
    } else {
      ASSERT_FALSE(decoded.ok()) << c.body;
      EXPECT_EQ(decoded.error().text(), c.error) << c.body;
    }
  }
}

// "Name" reaches the embedded member through case folding, so folding applies to embedded keys as
// well.
TEST(RecordTest, EmbeddedAndNestedRecords) {
  auto zone = decode<Zone>(
      R"({"Name":"Alpha","subdomain":"alpha","id":"z1","active":true,"organizations":["o1","o2"]})");
  ASSERT_TRUE(zone.ok()) << zone.error().text();
  EXPECT_EQ(zone->Description.Name, "Alpha");
  EXPECT_EQ(zone->Description.Subdomain, "alpha");
  EXPECT_EQ(zone->ID, "z1");
  EXPECT_TRUE(zone->Active);
  EXPECT_EQ(zone->Organizations, (std::vector<std::string>{"o1", "o2"}));

  auto page = decode<Page>(R"({"totalResults":2,"resources":[
      {"userName":"a","meta":{"version":1,"created":"2023-02-03T10:00:00.5+01:00"},"approvals":[1,"x",null]},
      null]})");
  ASSERT_TRUE(page.ok()) << page.error().text();
  EXPECT_EQ(page->Paging.TotalResults, 2);
  // Stops the test on a wrong size, because the checks below index elements 0 and 1.
  ASSERT_EQ(page->Resources.size(), 2u);
  EXPECT_EQ(page->Resources[0].UserName, "a");
  // The fraction and the +01:00 offset must come back as they were given, not converted to UTC.
  EXPECT_EQ(formatDateTime(page->Resources[0].Meta.Created), "2023-02-03T10:00:00.5+01:00");
  EXPECT_EQ(page->Resources[0].Approvals.size(), 3u);
  // The null element still takes a place in the list, as a record with its default values.
  EXPECT_EQ(page->Resources[1].UserName, "");

  // A list at the top level accepts null as well and comes out empty.
  auto users = decode<std::vector<User>>("null");
  ASSERT_TRUE(users.ok());
  EXPECT_TRUE(users->empty());
}

// Paths join the table keys with dots and carry no list index, so a fault in any element of
// resources reads "resources.meta.created". Inside a free-form value the path stops at the field:
// the 1e999 under "a" is reported as "resources.approvals", and the first oversized number is the
// one quoted.
TEST(RecordTest, NestedFailuresNameTheirPath) {
  // Quoted text is limited to 4096 bytes without splitting a character. After 4095 nines, the
  // two-byte "é" would end at byte 4097, so it is dropped whole and 4095 bytes remain. A minus
  // sign counts towards the limit, which leaves "-1" with 4094 zeros.
  const FailureCase cases[] = {
      {R"({"resources":[{"meta":{"created":"yesterday"}}]})",
       "json: cannot decode \"yesterday\" into field \"resources.meta.created\" of type "
       "date-time: not RFC 3339"},
      {R"({"resources":[{"meta":{"version":"1"}}]})",
       "json: cannot decode string into field \"resources.meta.version\" of type int64"},
      {R"({"resources":{}})",
       "json: cannot decode object into field \"resources\" of type list of object"},
      {R"({"resources":[[]]})",
       "json: cannot decode array into field \"resources\" of type object"},
      {R"({"TOTALRESULTS":0.5})",
       "json: cannot decode number 0.5 into field \"totalResults\" of type int64"},
      {R"({"resources":[{"approvals":[1,{"a":[2,1e999,-1e999]}]}]})",
       "json: cannot decode number 1e999 into field \"resources.approvals\" of type any"},
      {R"({"resources":[{"approvals":[-1e400]}]})",
       "json: cannot decode number -1e400 into field \"resources.approvals\" of type any"},
      {R"({"resources":[{"meta":{"version":1e400}}]})",
       "json: cannot decode number 1e400 into field \"resources.meta.version\" of type int64"},
      // An error quotes no more of the body than a message shows.
      {R"({"resources":[{"meta":{"created":")" + std::string(1 << 20, '9') + R"("}}]})",
       "json: cannot decode \"" + std::string(4096, '9') +
           "\"… (cut at 4096 bytes) into field \"resources.meta.created\" of type date-time: "
           "not RFC 3339"},
      {R"({"resources":[{"meta":{"created":")" + std::string(4095, '9') + "é" + R"("}}]})",
       "json: cannot decode \"" + std::string(4095, '9') +
           "\"… (cut at 4096 bytes) into field \"resources.meta.created\" of type date-time: "
           "not RFC 3339"},
      {R"({"resources":[{"meta":{"version":1)" + std::string(1 << 20, '0') + "}}]}",
       "json: cannot decode number 1" + std::string(4095, '0') +
           "… (cut at 4096 bytes) into field \"resources.meta.version\" of type int64"},
      {R"({"resources":[{"approvals":[-1)" + std::string(1 << 20, '0') + "]}]}",
       "json: cannot decode number -1" + std::string(4094, '0') +
           "… (cut at 4096 bytes) into field \"resources.approvals\" of type any"},
  };
  for (const auto& c : cases) {
    auto decoded = decode<Page>(c.body);
    ASSERT_FALSE(decoded.ok()) << c.body;
    EXPECT_EQ(decoded.error().text(), c.error) << c.body;
  }
}

// A body holding a number too large for a double is parsed another way; what
// it fills must be what parse() would have given.
TEST(RecordTest, BodiesWithNumbersTooLargeForADoubleFillTheSame) {
  // Holds values near the 64-bit limits and just past them, a negative zero, an escape, an empty
  // key and a repeated key "k". None is too large for a double, so parse() can accept this text by
  // itself and serve as the reference.
  const std::string approvals =
      R"([1,-0,0,2.5,1E2,-7,18446744073709551615,18446744073709551616,-9223372036854775808,)"
      R"(-9223372036854775809,123456789012345678901234567890,1e-400,"s\u00e9",true,false,null,)"
      R"({"k":1,"j":[],"k":{"x":2},"":3},[]])";
  // The unmatched "x":1e999 is what forces the other way of parsing, and it leads the body so that
  // approvals and meta are both read that way.
  const auto page = decode<Page>(R"({"x":1e999,"resources":[{"approvals":)" + approvals +
                                 R"(,"meta":{"created":"2023-02-03T10:00:00.5+01:00"}}]})");
  ASSERT_TRUE(page.ok()) << page.error().text();
  ASSERT_EQ(page->Resources.size(), 1u);
  const auto expected = parse(approvals);
  ASSERT_TRUE(expected.ok());
  // Comparing written text covers number forms, key order and the treatment of the repeated key at
  // once.
  EXPECT_EQ(write(toValue(page->Resources[0].Approvals)), write(*expected));
  EXPECT_EQ(formatDateTime(page->Resources[0].Meta.Created), "2023-02-03T10:00:00.5+01:00");
}

TEST(RecordTest, DeepBodiesFailWithoutExhaustingTheStack) {
  // Far deeper than the limit: the error must come at level 513, before the remaining brackets are
  // descended into.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The second body puts an oversized number first to check the limit on the other parsing route.
  // Its prefix is 21 bytes long, so the failing bracket is byte 21 + 512 = 533.
  const FailureCase cases[] = {
      {"{\"unknown\":" + deep + "}", "json: syntax error at byte 523: nesting deeper than 512"},
      {"{\"unknown\":1e999,\"x\":" + deep + "}",
       "json: syntax error at byte 533: nesting deeper than 512"},
  };
  for (const auto& c : cases) {
    const auto decoded = decode<TokenResponse>(c.body);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().text(), c.error);
  }
}

TEST(RecordTest, WritesInTableOrderLeavingOutEmptyMarkedFields) {
  struct Case {
    TokenResponse record;
    std::string json;
  };
  const Case cases[] = {
      {{}, R"({"access_token":"","token_type":""})"},
      {{"a<b>&c", "bearer", 0, ""},
       R"({"access_token":"a\u003cb\u003e\u0026c","token_type":"bearer"})"},
      {{"t", "", 60, "x y"},
       R"({"access_token":"t","token_type":"","expires_in":60,"scope":"x y"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode(c.record), c.json);

  // The embedded keys come first because embed leads the table, and the untouched ratio is written
  // as 0.0, not 0.
  Zone zone;
  zone.Description.Name = "N";
  zone.Description.Subdomain = "s";
  zone.Organizations = {"o"};
  EXPECT_EQ(
      encode(zone),
      R"({"name":"N","subdomain":"s","id":"","small":0,"active":false,"ratio":0.0,"organizations":["o"]})");
  EXPECT_EQ(encode(std::vector<std::string>{"user@example.com"}), R"(["user@example.com"])");
}

}  // namespace
}  // namespace kestrel::platform::json
