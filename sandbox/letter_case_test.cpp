#include "letter_case.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrel::sandbox {
namespace {

TEST(LetterCaseTest, MatchesAsTheServersLookupDoes) {
  struct Case {
    const char* name;
    std::string a;
    std::string b;
    bool equal;
  } cases[] = {
      {"same", "bot@acme.example", "bot@acme.example", true},
      {"ASCII case", "Bot@ACME.example", "bOT@acme.EXAMPLE", true},
      {"Kelvin sign and k", "\u212Abot@acme.example", "kbot@acme.example", true},
      {"Kelvin sign and K", "KBOT@acme.example", "\u212Abot@acme.example", true},
      {"long s and s", "\u017Fbot@acme.example", "Sbot@acme.example", true},
      {"dotted capital I", "\u0130-bot@a.example", "i-bot@a.example", true},
      {"dotless small i", "\u0131-bot@a.example", "I-bot@a.example", true},
      {"other letters keep their case", "\u00c9-bot@a.example", "\u00e9-bot@a.example", false},
      {"other letters match themselves", "\u00e9-bot@a.example", "\u00e9-bot@a.example", true},
      {"prefix", "bot@acme.example", "bot@acme.example.org", false},
      {"longer by a look-alike", "bot\u212A", "bot", false},
      {"other letter", "bot@acme.example", "bit@acme.example", false},
      {"byte that is not UTF-8", "b\xffot", "b\xffot", true},
      {"cut look-alike", "bot\xe2\x84", "bot\xe2\x84", true},
      {"cut look-alike is no letter", "bot\xe2\x84", "botk", false},
      {"empty", "", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equalsIgnoringLetterCase(c.a, c.b), c.equal) << c.name;
    EXPECT_EQ(equalsIgnoringLetterCase(c.b, c.a), c.equal) << c.name << ", turned round";
  }
}

}  // namespace
}  // namespace kestrel::sandbox
