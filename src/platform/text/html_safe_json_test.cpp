/*
 * Checks the escaping on whole JSON texts, in keys as well as values.
 */
#include "platform/text/html_safe_json.h"

#include <gtest/gtest.h>

namespace kestrel::platform::text {
namespace {

TEST(HtmlSafeJson, EscapesOnlyTheThreeHtmlBytes) {
  const struct {
    std::string_view json;
    std::string_view want;
  } cases[] = {
      {"", ""},
      {R"({"a":1})", R"({"a":1})"},
      {R"({"m":"<b>&amp;</b>"})", R"({"m":"\u003cb\u003e\u0026amp;\u003c/b\u003e"})"},
      {R"({"<k>":"v"})", R"({"\u003ck\u003e":"v"})"},
      // Other bytes, UTF-8 and existing escapes pass through unchanged.
      {"[\"\xc3\xa9\\u003c\\\"\"]", "[\"\xc3\xa9\\u003c\\\"\"]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(htmlSafeJson(c.json), c.want) << c.json;
  }
}

}  // namespace
}  // namespace kestrel::platform::text
