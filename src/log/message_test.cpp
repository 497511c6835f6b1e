/*
 * Pins the exact text that the three message forms make, as one table of named cases. Each case
 * holds a function that builds its message when the test runs, and a single parameterized test
 * compares the result with the wanted text. The small helpers let a case write its arguments as a
 * braced list of mixed types.
 */
#include "log/message.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kestrel::log {
namespace {

// A minimal error type: a text() member is enough for it to be accepted as an argument.
struct FakeError {
  std::string message;
  const std::string& text() const { return message; }
};

const FakeError kBoom{"boom"};
const FakeError kBang{"bang"};
const std::optional<FakeError> kNoError;
// The second element holds quotes, so the cases can tell a list printed bare from one whose
// elements are quoted and escaped.
const std::vector<std::string> kScopes{"a.read", "b \"write\""};
const std::runtime_error kRuntime("runtime failure");

struct MessageCase {
  const char* name;
  std::function<std::string()> make;
  const char* want;
};

// The list's backing array lives only until the end of the caller's full expression, so these
// helpers return a finished string and never a Message, which would refer to dead arguments.
std::string plain(std::initializer_list<Arg> args) { return plainMessage(args); }
std::string line(std::initializer_list<Arg> args) { return lineMessage(args); }
std::string formatted(std::string_view f, std::initializer_list<Arg> args) {
  return formattedMessage(f, args);
}

class MessageTest : public testing::TestWithParam<MessageCase> {};

TEST_P(MessageTest, MakesTheText) { EXPECT_EQ(GetParam().make(), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(
    Forms, MessageTest,
    testing::Values(
        MessageCase{"PlainTextsTouch",
                    [] {
                      return plain({"a", "b"});
                    },
                    "ab"},
        MessageCase{"PlainNumbersSpaced",
                    [] {
                      return plain({1, 2});
                    },
                    "1 2"},
        MessageCase{"PlainTextBesideNumber",
                    [] {
                      return plain({"n=", 1, "!"});
                    },
                    "n=1!"},
        MessageCase{"PlainNumberTextNumber",
                    [] {
                      // Both gaps have the text "x" on one side, so neither number gets a space.
                      return plain({1, "x", 2});
                    },
                    "1x2"},
        MessageCase{"PlainErrorsAreNotText",
                    [] {
                      // An error prints as words but does not count as text, so two of them are
                      // spaced like numbers.
                      return plain({kBoom, kBang});
                    },
                    "boom bang"},
        MessageCase{"PlainBoolAndDouble",
                    [] {
                      return plain({true, 3.5});
                    },
                    "true 3.5"},
        MessageCase{"PlainLargeDouble",
                    [] {
                      // A million switches to exponent form, while 123456.0 stays in plain digits
                      // and drops its fraction.
                      return plain({1e6, 123456.0});
                    },
                    "1e+06 123456"},
        MessageCase{"PlainSmallDouble",
                    [] {
                      return plain({0.0001, 0.00001});
                    },
                    "0.0001 1e-05"},
        MessageCase{"PlainNegativeAndUnsigned",
                    [] {
                      return plain({-7, 7u});
                    },
                    "-7 7"},
        MessageCase{"PlainList", [] { return plain({kScopes}); }, "[a.read b \"write\"]"},
        MessageCase{"PlainAbsentError", [] { return plain({kNoError}); }, "<nil>"},
        MessageCase{"PlainException", [] { return plain({kRuntime}); }, "runtime failure"},
        MessageCase{"LineSpacesAll",
                    [] {
                      return line({"a", "b", 1, kBoom});
                    },
                    "a b 1 boom"},
        MessageCase{"LineNoNewline", [] { return line({"only"}); }, "only"},
        MessageCase{"FormatVerbs",
                    [] {
                      // Six verbs but five arguments, because "%%" takes none.
                      return formatted("%s|%d|%v|%q|%t|%%", {"x", 42, kBoom, "a\"b\n", false});
                    },
                    "x|42|boom|\"a\\\"b\\n\"|false|%"},
        MessageCase{"FormatErrorAsText", [] { return formatted("failed: %s", {kBoom}); },
                    "failed: boom"},
        MessageCase{"FormatQuotedError", [] { return formatted("%q", {kBoom}); }, "\"boom\""},
        MessageCase{"FormatListVerbs",
                    [] {
                      return formatted("%v %q", {kScopes, kScopes});
                    },
                    "[a.read b \"write\"] [\"a.read\" \"b \\\"write\\\"\"]"},
        MessageCase{"FormatControlBytesQuoted",
                    [] { return formatted("%q", {"\x01\x7f\xc3\xa9"}); }, "\"\\x01\\x7f\xc3\xa9\""},
        MessageCase{"FormatWrongVerb",
                    [] {
                      // A verb that does not fit still uses up its argument: %d takes "x", so %s
                      // is left with 5 and nothing is reported as missing or extra.
                      return formatted("%d %s", {"x", 5});
                    },
                    "%!d(x) %!s(5)"},
        MessageCase{"FormatMissing", [] { return formatted("%s and %d", {"x"}); },
                    "x and %!d(MISSING)"},
        MessageCase{"FormatExtra",
                    [] {
                      // The first argument serves %s, so the extras start at 1; they are joined by
                      // commas whatever their kinds.
                      return formatted("%s", {"x", 1, kBoom});
                    },
                    "x%!(EXTRA 1, boom)"},
        MessageCase{"FormatTrailingPercent", [] { return formatted("100%", {}); },
                    "100%!(NOVERB)"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kestrel::log
