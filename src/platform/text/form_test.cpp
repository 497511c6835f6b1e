/*
 * Compares whole encoded bodies, which fixes the order of the pairs as well as their escaping.
 */
#include "platform/text/form.h"

#include <gtest/gtest.h>

namespace kestrel::platform::text {
namespace {

struct Case {
  FormFields fields;
  std::string body;
};

TEST(FormTest, NamesInByteOrderAndEscaped) {
  // The map sorts the raw names, not the escaped ones: "a" precedes "a b", and "é" comes last
  // because its first byte, 0xC3, compares as unsigned.
  const Case cases[] = {
      {{}, ""},
      {{{"username", {"ann@example.com"}},
        {"password", {"p&ss=w rd"}},
        {"grant_type", {"password"}}},
       "grant_type=password&password=p%26ss%3Dw+rd&username=ann%40example.com"},
      {{{"b", {"2", "1"}}, {"a", {""}}}, "a=&b=2&b=1"},
      {{{"Z", {"1"}}, {"a", {"2"}}, {"\xc3\xa9", {"3"}}, {"a b", {"4"}}}, "Z=1&a=2&a+b=4&%C3%A9=3"},
      {{{"empty", {}}}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodeForm(c.fields), c.body);
  }
}

}  // namespace
}  // namespace kestrel::platform::text
