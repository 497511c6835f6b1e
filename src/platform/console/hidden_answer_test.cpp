/*
 * Drives both reads from strings through a callback that moves a position forward, so a test sees
 * the answer and also how far the read went. The tables cover typed input under both Enter
 * conventions and piped input, where no key is interpreted. The last tests run the reads at the
 * length bound, where the number of bytes consumed matters as much as the result.
 */
#include "platform/console/hidden_answer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/console/long_answer.h"

namespace kestrel::platform::console {
namespace {

struct Case {
  const char* name;
  std::string input;
  EnterKey enter;
  std::string answer;
  // Checked because the next question takes its bytes from the same input: a read that took one
  // byte too many would spoil the following answer.
  std::string left;  // what stays unread
};

class HiddenAnswerTest : public testing::TestWithParam<Case> {};

TEST_P(HiddenAnswerTest, CollectsTheAnswer) {
  const Case& c = GetParam();
  std::size_t pos = 0;
  const auto next = [&]() -> int {
    if (pos == c.input.size()) return -1;
    // Without the cast, a byte such as 0xC3 would be negative where char is signed, and the read
    // would take it for the end of input.
    return static_cast<unsigned char>(c.input[pos++]);
  };
  // The result is an optional compared with a plain string, so a refused line fails here even when
  // the expected answer is empty.
  EXPECT_EQ(collectHiddenAnswer(next, c.enter), c.answer);
  EXPECT_EQ(c.input.substr(pos), c.left);
}

// Backspace works on bytes, not characters: after 0xC3 0xA9 it removes 0xA9 and leaves 0xC3. With
// the Windows keys "one\r\ntwo" ends at CR, so the LF stays unread; the next read would drop it as
// it goes by.
INSTANTIATE_TEST_SUITE_P(
    Bytes, HiddenAnswerTest,
    testing::Values(Case{"Backspace", "ab\bc\n", kPosixEnter, "ac", ""},
                    Case{"BackspaceOnEmpty", "\b\ba\n", kPosixEnter, "a", ""},
                    Case{"BackspaceRemovesOneByteOfUtf8", "\xc3\xa9\b\n", kPosixEnter, "\xc3", ""},
                    Case{"BlanksKept", " pass word \n", kPosixEnter, " pass word ", ""},
                    Case{"StopsAtLineFeed", "one\ntwo\n", kPosixEnter, "one", "two\n"},
                    Case{"CarriageReturnDroppedOnPosix", "a\rb\r\n", kPosixEnter, "ab", ""},
                    Case{"CarriageReturnEndsOnWindows", "one\r\ntwo", kWindowsEnter, "one",
                         "\ntwo"},
                    Case{"LineFeedDroppedOnWindows", "a\nb\r", kWindowsEnter, "ab", ""},
                    Case{"EndOfInputAfterBytes", "abc", kPosixEnter, "abc", ""},
                    Case{"EndOfInputAtOnce", "", kPosixEnter, "", ""},
                    Case{"EmptyLine", "\nrest", kPosixEnter, "", "rest"},
                    Case{"OtherControlBytesKept", "a\x7f\x01\n", kPosixEnter, "a\x7f\x01", ""}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace kestrel::platform::console

namespace kestrel::platform::console {
namespace {

struct PipedCase {
  const char* name;
  std::string input;
  std::string answer;
  std::string left;
};

class PipedAnswerTest : public testing::TestWithParam<PipedCase> {};

// The same check as for typed input, but without an Enter convention: LF ends the line on every
// platform.
TEST_P(PipedAnswerTest, TakesTheLine) {
  const PipedCase& c = GetParam();
  std::size_t pos = 0;
  const auto next = [&]() -> int {
    if (pos == c.input.size()) return -1;
    return static_cast<unsigned char>(c.input[pos++]);
  };
  EXPECT_EQ(readPipedAnswer(next), c.answer);
  EXPECT_EQ(c.input.substr(pos), c.left);
}

// "a\rb\r\r\n" keeps two of its three CRs, since just the one next to the LF belongs to the line
// end. "ab\bc" comes back with its backspace in it, where the typed read would give "ac".
INSTANTIATE_TEST_SUITE_P(
    Lines, PipedAnswerTest,
    testing::Values(PipedCase{"StopsAtLineFeed", "ada-password\n\nrest", "ada-password", "\nrest"},
                    PipedCase{"CarriageReturnBeforeLineFeedDropped", "pw\r\nx", "pw", "x"},
                    PipedCase{"OtherCarriageReturnsKept", "a\rb\r\r\n", "a\rb\r", ""},
                    PipedCase{"BlanksKept", " pass word \n", " pass word ", ""},
                    PipedCase{"BackspaceIsAByte", "ab\bc\n", "ab\bc", ""},
                    PipedCase{"EmptyLine", "\nS3cret\n", "", "S3cret\n"},
                    PipedCase{"EndOfInputAfterBytes", "abc", "abc", ""},
                    PipedCase{"EndOfInputAtOnce", "", "", ""}),
    [](const testing::TestParamInfo<PipedCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kestrel::platform::console

namespace kestrel::platform::console {
namespace {

// Both reads over a line at the bound and one byte past it: the first is
// an answer, the second is not, and reading stops at the byte past the
// bound rather than running on to the end of the line (or of the input).
TEST(AnswerBoundTest, ALineLongerThanTheBoundIsNoAnswer) {
  const std::string atBound(kMaxAnswerLineBytes, 'x');
  struct Case {
    const char* name;
    std::string input;
    std::optional<std::string> answer;
    // The bound plus one in each case: at the bound the extra byte is the line end, otherwise it
    // is the first byte too many.
    std::size_t consumed;
  } cases[] = {
      {"at the bound", atBound + "\nrest", atBound, kMaxAnswerLineBytes + 1},
      {"one byte over", atBound + "y\nrest", std::nullopt, kMaxAnswerLineBytes + 1},
      {"without end", std::string(3 * kMaxAnswerLineBytes, '\0'), std::nullopt,
       kMaxAnswerLineBytes + 1},
  };
  // The unary plus turns each lambda into a plain function pointer. Lambdas have distinct types,
  // and the list needs one common type.
  const auto reads = {
      +[](const std::function<int()>& next) { return readPipedAnswer(next); },
      +[](const std::function<int()>& next) { return collectHiddenAnswer(next, kPosixEnter); },
      +[](const std::function<int()>& next) { return collectHiddenAnswer(next, kWindowsEnter); },
  };
  for (const auto& c : cases) {
    int which = 0;
    for (const auto read : reads) {
      std::string input = c.input;
      // The third read uses the Windows keys, for which LF is dropped and CR ends the answer. Left
      // as LF, the line at the bound would run on into "rest" and be refused.
      if (which == 2) std::replace(input.begin(), input.end(), '\n', '\r');
      std::size_t pos = 0;
      const auto next = [&]() -> int {
        if (pos == input.size()) return -1;
        return static_cast<unsigned char>(input[pos++]);
      };
      const std::optional<std::string> answer = read(next);
      EXPECT_EQ(answer, c.answer) << c.name << " " << which;
      EXPECT_EQ(pos, c.consumed) << c.name << " " << which;
      ++which;
    }
  }
}

// The bound is on what the line brought, not on what is left of it after
// backspaces: a stream of "a\b" would otherwise be read for ever.
TEST(AnswerBoundTest, BackspacesCountTowardsTheBound) {
  std::string input;
  // The answer never holds more than one byte here, yet the input is 131072 bytes before its LF.
  // The read gives up at byte 65537, the "a" that follows 32768 pairs.
  for (std::size_t i = 0; i < kMaxAnswerLineBytes; ++i) input += "a\b";
  input += "\n";
  std::size_t pos = 0;
  const auto next = [&]() -> int {
    return pos == input.size() ? -1 : static_cast<unsigned char>(input[pos++]);
  };
  EXPECT_EQ(collectHiddenAnswer(next, kPosixEnter), std::nullopt);
}

}  // namespace
}  // namespace kestrel::platform::console
