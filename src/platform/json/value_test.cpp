/*
 * Checks write() on its escaping and parse() on its error texts and its nesting limit. Failures of
 * parse() come back as results to inspect, not as exceptions.
 */
#include "platform/json/value.h"

#include <gtest/gtest.h>

namespace kestrel::platform::json {
namespace {

TEST(ValueTest, WritesCompactlyWithHtmlSensitiveCharactersEscaped) {
  struct Case {
    Value value;
    std::string text;
  };
  // The first value comes from parse() to show that spaces go and "b" stays ahead of "a". The one
  // with byte 0xff is built directly, since parse() refuses invalid UTF-8; write() puts the three
  // bytes of U+FFFD in its place.
  const Case cases[] = {
      {*parse(R"({ "b" : [1, 2.5, true, null], "a" : {} })"), R"({"b":[1,2.5,true,null],"a":{}})"},
      {"<script>&amp;</script>", R"("\u003cscript\u003e\u0026amp;\u003c/script\u003e")"},
      {"caf\xc3\xa9 \xe2\x82\xac \"q\" \\", "\"caf\xc3\xa9 \xe2\x82\xac \\\"q\\\" \\\\\""},
      {"bad \xff byte", "\"bad \xef\xbf\xbd byte\""},
      {"line\nend\x01", R"("line\nend\u0001")"},
  };
  for (const auto& c : cases) EXPECT_EQ(write(c.value), c.text);
}

TEST(ValueTest, ParseErrorsAreValues) {
  // The whole text is the target here, so no key is ignored and a number too large fails wherever
  // it stands.
  const std::pair<std::string, std::string> cases[] = {
      {"1e400", "json: cannot decode number 1e400 into value of type any"},
      // Unlike decode(), which ignores keys that no field takes.
      {R"({"x":-1e999,"y":1})", "json: cannot decode number -1e999 into value of type any"},
      {"\"\xff\"", "json: syntax error at byte 2: unexpected character"},
  };
  for (const auto& [text, error] : cases) {
    auto parsed = parse(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error().text(), error);
  }
  // Nesting is bounded as in the record readers.
  EXPECT_TRUE(parse(std::string(512, '[') + std::string(512, ']')).ok());
  // The brackets start at byte 1, so the first one past the limit of 512 is byte 513.
  const auto deep = parse(std::string(100000, '[') + std::string(100000, ']'));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().text(), "json: syntax error at byte 513: nesting deeper than 512");

  auto ok = parse(R"({"value":"PEM"})");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->at("value"), "PEM");
}

}  // namespace
}  // namespace kestrel::platform::json
