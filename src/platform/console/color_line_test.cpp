/*
 * Runs one table of lines through the colour writer and compares the exact bytes that reach a fake
 * console, escape sequences included. Each row uses either the plain form or the form with a
 * value, and plain rows also check the text built without a console.
 */
#include "platform/console/color_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fake_console.h"

namespace kestrel::platform::console {
namespace {

// `text` is the format when `value` is given and literal text otherwise.
struct Case {
  const char* name;
  Color color;
  bool colorOn;
  std::string text;
  std::optional<std::string> value;  // the "%s" form when given
  std::string written;
};

class ColorLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(ColorLineTest, WritesOneLine) {
  const Case& c = GetParam();
  kestrel::testing::FakeConsole console;
  // Tests for presence, not content, so a row could pass an empty value and still use the format
  // form.
  if (c.value) {
    colorLine(console, c.color, c.colorOn, c.text, *c.value);
  } else {
    colorLine(console, c.color, c.colorOn, c.text);
    // The gathered form is the same text.
    EXPECT_EQ(coloredLine(c.color, c.colorOn, c.text), c.written);
  }
  EXPECT_EQ(console.outText(), c.written);
  // Nothing may go to standard error, whichever form was used.
  EXPECT_EQ(console.errText(), "");
}

// The same "%s" stays literal in "100%s %d", which has no value, and is replaced in the rows that
// have one. Row names become test names, so they must be unique and without spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(
    Lines, ColorLineTest,
    ::testing::Values(
        Case{"YellowResetAfterLineBreak", Color::kYellow, true, "Enter a zone name:", std::nullopt,
             "\x1b[33mEnter a zone name:\n\x1b[0m"},
        Case{"ColourOff", Color::kYellow, false, "Enter a zone name:", std::nullopt,
             "Enter a zone name:\n"},
        Case{"LineBreakNotDoubled", Color::kCyan, true, "done\n", std::nullopt,
             "\x1b[36mdone\n\x1b[0m"},
        Case{"EmptyText", Color::kCyan, false, "", std::nullopt, "\n"},
        Case{"PercentLiteralInPlainForm", Color::kYellow, false, "100%s %d", std::nullopt,
             "100%s %d\n"},
        Case{"FormatWithValue", Color::kCyan, true, "%s", "bot@example.com",
             "\x1b[36mbot@example.com\n\x1b[0m"},
        Case{"ValueWithPercent", Color::kCyan, false, "%s", "50%", "50%\n"},
        Case{"ValueEndingInLineBreakGetsAnother", Color::kCyan, false, "%s", "x\n", "x\n\n"},
        Case{"DoublePercent", Color::kCyan, false, "%s 100%%", "a", "a 100%\n"},
        Case{"VerbWithoutValue", Color::kCyan, false, "%s %s", "a", "a %!s(MISSING)\n"},
        Case{"OtherVerbAsIs", Color::kCyan, false, "%d %s", "a", "%d a\n"}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace kestrel::platform::console
