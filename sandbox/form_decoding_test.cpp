/*
 * Runs tables of inputs through the form parser and the base64 functions and compares whole
 * results. The rows cover empty values, stray separators and broken escapes, and for base64 both
 * alphabets, optional padding and undecodable text.
 */
#include "form_decoding.h"

#include <gtest/gtest.h>

#include "base64.h"

namespace kestrel::sandbox {
namespace {

TEST(FormDecodingTest, DecodesFieldsAsClientsEscapeThem) {
  struct Case {
    const char* body;
    FormFields fields;
  };
  const Case cases[] = {
      {"grant_type=password&password=a+%26%3D+b&username=ada%40acme.example",
       {{"grant_type", "password"}, {"password", "a &= b"}, {"username", "ada@acme.example"}}},
      {"a=&b", {{"a", ""}, {"b", ""}}},
      {"&&x=%zz%4", {{"x", "%zz%4"}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseFormFields(c.body), c.fields) << c.body;
}

TEST(Base64Test, DecodesEitherAlphabetWithOrWithoutPadding) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"a2VzdHJlbC1jbGk6Y2hhbmdlbWU5", "kestrel-cli:changeme9"},
      {"-_8=", "\xfb\xff"},
      {"+/8", "\xfb\xff"},
      {"a", std::nullopt},
      {"a$==", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(base64DecodeAnyAlphabet(c.text), c.bytes) << c.text;
  // Encoding uses the URL alphabet and leaves the padding off.
  EXPECT_EQ(base64UrlEncode("\xfb\xff"), "-_8");
}

}  // namespace
}  // namespace kestrel::sandbox
