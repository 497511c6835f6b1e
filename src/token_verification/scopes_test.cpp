/*
 * Parses JSON snippets and compares the text forms they get as scopes. The number cases sit on
 * both sides of the change to exponent notation: 999999 has decimal exponent 5 and stays plain,
 * 1000000 has 6 and becomes "1e+06"; 0.0001 has -4 and stays plain, 0.00001 has -5 and becomes
 * "1e-05".
 */
#include "token_verification/scopes.h"

#include <gtest/gtest.h>

namespace kestrel::token_verification {
namespace {

using platform::json::Value;

struct Case {
  std::string json;  // one scope element
  std::string text;
};

TEST(DefaultTextFormTest, EachKindOfElement) {
  const Case cases[] = {
      {R"("zones.read")", "zones.read"},
      {R"("")", ""},
      {R"(" spaced \"q\" ")", R"( spaced "q" )"},
      {"true", "true"},
      {"false", "false"},
      {"null", "<nil>"},
      {"5", "5"},
      {"-5", "-5"},
      {"0", "0"},
      {"-0.0", "-0"},
      {"2.5", "2.5"},
      {"0.1", "0.1"},
      {"1e3", "1000"},
      {"100000", "100000"},
      {"999999", "999999"},
      {"1000000", "1e+06"},
      {"1234567", "1.234567e+06"},
      {"1e21", "1e+21"},
      {"1.5e300", "1.5e+300"},
      {"0.0001", "0.0001"},
      {"0.00001", "1e-05"},
      {"-0.000015", "-1.5e-05"},
      // Integers beyond double precision are read as doubles first.
      {"9007199254740993", "9.007199254740992e+15"},
      {"18446744073709551615", "1.8446744073709552e+19"},
      {R"([1,"a",[true]])", "[1 a [true]]"},
      {"[]", "[]"},
      {R"({"b":2,"a":"x"})", "map[a:x b:2]"},
      {"{}", "map[]"},
  };
  for (const Case& c : cases) {
    // The parse result is dereferenced unchecked, so each `json` must be valid.
    EXPECT_EQ(defaultTextForm(*platform::json::parse(c.json)), c.text) << c.json;
  }
}

// Mixed kinds in an unsorted order show that elements are neither sorted nor dropped.
TEST(GetScopesAsStringsTest, KeepsOrderAndLength) {
  const auto list = platform::json::parse(R"(["b.admin", 5, "a", 2.5, true])");
  // Copies the elements, because the function takes a vector and not a JSON array.
  const std::vector<Value> scopes(list->as_array().begin(), list->as_array().end());
  EXPECT_EQ(getScopesAsStrings(scopes),
            (std::vector<std::string>{"b.admin", "5", "a", "2.5", "true"}));
  EXPECT_TRUE(getScopesAsStrings({}).empty());
}

}  // namespace
}  // namespace kestrel::token_verification
