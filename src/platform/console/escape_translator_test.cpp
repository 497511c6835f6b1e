/*
 * Feeds a list of writes through the translator and compares one string, text and codes mixed in
 * the order they came out, with what is expected. Both sinks append to that same string, so a code
 * reported too early or too late fails as surely as a wrong one. The attribute tests need no
 * translator: they call the colour arithmetic directly with chosen current and starting values.
 */
#include "platform/console/escape_translator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gcc_restrict_warning.h"

namespace kestrel::platform::console {
namespace {

// What the console would receive: plain text, and "<code>" where a colour is set.
std::string translate(const std::vector<std::string>& writes) {
  // One translator takes all the writes of a case, because a sequence begun in one write is kept
  // in its state until a later write ends it.
  EscapeTranslator translator;
  std::string seen;
  for (const std::string& w : writes) {
    translator.feed(
        w, [&](std::string_view text) { seen += text; },
        [&](int code) {
          KESTREL_GCC_RESTRICT_FALSE_POSITIVE_BEGIN
          seen += "<" + std::to_string(code) + ">";
          KESTREL_GCC_RESTRICT_FALSE_POSITIVE_END
        });
  }
  return seen;
}

struct TranslateCase {
  // Becomes the test's name through the lambda at the end of the suite, so it must be unique in
  // the suite and hold only letters, digits and underscores.
  const char* name;
  std::vector<std::string> writes;
  std::string seen;
};

class EscapeTranslatorTest : public testing::TestWithParam<TranslateCase> {};

TEST_P(EscapeTranslatorTest, SplitsTextAndCodes) {
  EXPECT_EQ(translate(GetParam().writes), GetParam().seen);
}

// In the split case ESC is held after "a", "[3" is added to it, and "6m" completes code 36 before
// "b" goes out as text. The overlong case is given up at 33 bytes, ESC, "[" and 31 digits; the
// other 9 digits and the "m" then follow as plain text, so nothing is lost.
INSTANTIATE_TEST_SUITE_P(
    Output, EscapeTranslatorTest,
    testing::Values(TranslateCase{"Plain", {"hello\n"}, "hello\n"},
                    TranslateCase{"ColouredLine",
                                  {"\x1b[33mEnter a zone name:\n\x1b[0m"},
                                  "<33>Enter a zone name:\n<0>"},
                    TranslateCase{"EmptyParameterIsReset", {"a\x1b[mb"}, "a<0>b"},
                    TranslateCase{"SeveralCodes", {"\x1b[0;36mx"}, "<0><36>x"},
                    TranslateCase{"SequenceSplitAcrossWrites", {"a\x1b", "[3", "6mb"}, "a<36>b"},
                    TranslateCase{"OtherSequenceRemoved", {"a\x1b[2Kb"}, "ab"},
                    TranslateCase{"NotAColourSequenceRemoved", {"a\x1b[?25mb"}, "ab"},
                    TranslateCase{"EscapeWithoutBracketKept",
                                  {"a\x1b"
                                   "xb"},
                                  "a\x1bxb"},
                    TranslateCase{"OverlongSequencePassedOn",
                                  {"\x1b[" + std::string(40, '1') + "m"},
                                  "\x1b[" + std::string(31, '1') + std::string(9, '1') + "m"}),
    [](const testing::TestParamInfo<TranslateCase>& info) { return info.param.name; });

struct AttributeCase {
  const char* name;
  int code;
  std::uint16_t current;
  std::uint16_t initial;
  std::uint16_t result;
};

class AttributesForCodeTest : public testing::TestWithParam<AttributeCase> {};

TEST_P(AttributesForCodeTest, MapsCodeToAttributes) {
  const AttributeCase& c = GetParam();
  EXPECT_EQ(attributesForCode(c.code, c.current, c.initial), c.result);
}

// Only the low four bits are replaced: 0x1F keeps 0x10 and takes red and green, 0x06, which gives
// 0x16. For 0x8007 the high bit stays and green and blue, 0x03, give 0x8003.
INSTANTIATE_TEST_SUITE_P(
    Codes, AttributesForCodeTest,
    testing::Values(AttributeCase{"YellowKeepsBackground", 33, 0x1F, 0x07, 0x16},
                    AttributeCase{"CyanKeepsBackground", 36, 0x4F, 0x07, 0x43},
                    AttributeCase{"CyanKeepsOtherBits", 36, 0x8007, 0x07, 0x8003},
                    AttributeCase{"ResetRestoresStart", 0, 0x16, 0x1F, 0x1F},
                    AttributeCase{"OtherCodeChangesNothing", 1, 0x16, 0x07, 0x16}),
    [](const testing::TestParamInfo<AttributeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kestrel::platform::console
