/*
 * Runs one-word reads against a fake console that is loaded with input and reports what is left of
 * it. A read takes the first word and swallows the rest of its line, so state passes from one read
 * to the next only through the remaining input. The first two suites are tables, one checking the
 * word and the leftover, the other the word and whether the end of input was met. The last test
 * sets lines at and past the length bound, where the read throws process::RunEnd instead of
 * returning.
 */
#include "platform/console/word_read.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_console.h"
#include "platform/console/long_answer.h"
#include "platform/process/process.h"

namespace kestrel::platform::console {
namespace {

struct Case {
  // Becomes the end of the generated test's name, so it must be unique in its table and hold only
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  std::string input;
  std::string answer;
  std::string left;  // what the next read from the console receives
};

class ReadWordTest : public ::testing::TestWithParam<Case> {};

TEST_P(ReadWordTest, TakesTheFirstWord) {
  const Case& c = GetParam();
  kestrel::testing::FakeConsole console(c.input);
  EXPECT_EQ(readWord(console), c.answer);
  // The word alone does not show that the line was swallowed: a read stopping right after "alpha"
  // in "alpha beta\nnext" would pass the check above and leave " beta\nnext".
  EXPECT_EQ(console.remainingInput(), c.left);
}

// Only a line feed ends a line; a carriage return is a blank wherever it stands. So
// "alpha\rbeta\nnext" gives "alpha", and "beta" goes with the rest of the line. Bytes that form no
// valid character stay in the word, which is why the overlong form of a space does not split it.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReadWordTest,
    ::testing::Values(
        Case{"OneWord", "alpha\nnext\n", "alpha", "next\n"},
        Case{"SecondWordConsumedWithTheLine", "alpha beta\nnext", "alpha", "next"},
        Case{"ManyWordsConsumedWithTheLine", "ada@acme.example x\nada-password\n\n",
             "ada@acme.example", "ada-password\n\n"},
        Case{"SecondWordBeforeCrLf", "alpha beta \r\nnext", "alpha", "next"},
        Case{"SecondWordThenEndOfInput", "alpha beta", "alpha", ""},
        Case{"TrailingBlanksConsumed", "alpha \t \nnext", "alpha", "next"},
        Case{"CrLf", "alpha\r\nnext", "alpha", "next"}, Case{"BlankLine", "\nnext", "", "next"},
        Case{"BlankLineWithCrLf", "\r\nnext", "", "next"},
        Case{"BlanksOnlyLine", " \t\v\f \nnext", "", "next"},
        Case{"LeadingBlanks", "  \talpha\nnext", "alpha", "next"},
        Case{"LoneCarriageReturnIsBlank", "\ralpha\n", "alpha", ""},
        Case{"CarriageReturnEndsWord", "alpha\rbeta\nnext", "alpha", "next"},
        Case{"EndOfInputAtOnce", "", "", ""}, Case{"EndOfInputAfterBlanks", "   ", "", ""},
        Case{"EndOfInputAfterWord", "alpha", "alpha", ""},
        Case{"EndOfInputAfterWordAndBlank", "alpha ", "alpha", ""},
        Case{"NoBreakSpaceSeparates",
             "alpha\xc2\xa0"
             "beta\nnext",
             "alpha", "next"},
        Case{"IdeographicSpaceSkipped",
             "\xe3\x80\x80"
             "alpha\n",
             "alpha", ""},
        Case{"MultiByteSecondWordConsumed", "a \xc3\xa9t\xc3\xa9\nnext", "a", "next"},
        // A character cut short by the line end does not take the line end.
        Case{"TruncatedSequenceInTheRest", "a \xe2\x80\nnext", "a", "next"},
        Case{"Utf8WordKept", "z\xc3\xb6ne\n", "z\xc3\xb6ne", ""},
        Case{"InvalidBytesKept", "a\xff\xc3(b\n", "a\xff\xc3(b", ""},
        Case{"OverlongSpaceIsNotBlank", "a\xc0\xa0z\n", "a\xc0\xa0z", ""},
        Case{"TruncatedSequenceBeforeLineEnd", "a\xe2\x80\nnext", "a\xe2\x80", "next"}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(ReadWordTest, SuccessiveReadsShareTheInput) {
  kestrel::testing::FakeConsole console("alpha beta\n\nmfa 1\nlast");
  EXPECT_EQ(readWord(console), "alpha");
  EXPECT_EQ(readWord(console), "");
  EXPECT_EQ(readWord(console), "mfa");
  EXPECT_EQ(readWord(console), "last");
  // The same empty word as for the blank line at the second read; readWordOrEnd is what tells the
  // two apart.
  EXPECT_EQ(readWord(console), "");
}

}  // namespace
}  // namespace kestrel::platform::console

namespace kestrel::platform::console {
namespace {

struct EndCase {
  const char* name;
  std::string input;
  std::string answer;
  // True when the read ran out of input before a line feed, even with a word in hand: "bob" gives
  // true, "bob\n" false.
  bool inputEnded;
};

class ReadWordOrEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(ReadWordOrEndTest, TellsABlankLineFromTheEndOfInput) {
  const EndCase& c = GetParam();
  kestrel::testing::FakeConsole console(c.input);
  const WordRead read = readWordOrEnd(console);
  EXPECT_EQ(read.word, c.answer);
  EXPECT_EQ(read.inputEnded, c.inputEnded);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ReadWordOrEndTest,
    ::testing::Values(EndCase{"NoInput", "", "", true}, EndCase{"BlanksThenEnd", " \t", "", true},
                      EndCase{"BlankLine", "\n", "", false},
                      EndCase{"BlankLineCrLf", "\r\n", "", false},
                      EndCase{"WordAndLineEnd", "bob\n", "bob", false},
                      EndCase{"WordThenEnd", "bob", "bob", true},
                      EndCase{"WordBlankThenEnd", "bob ", "bob", true},
                      EndCase{"SecondWordThenEnd", "bob x", "bob", true},
                      EndCase{"SecondWordThenLineEnd", "bob x\n", "bob", false},
                      EndCase{"CarriageReturnThenEnd", "\r", "", true},
                      EndCase{"TruncatedCharacterThenEnd", "a\xe2\x80", "a\xe2\x80", true}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// The second read takes the last byte yet reports false, because it stopped on a line feed. A loop
// that reads until the end thus gets one more, empty read.
TEST(ReadWordOrEndTest, OnlyTheReadThatMeetsTheEndReportsIt) {
  kestrel::testing::FakeConsole console("bob\n\n");
  EXPECT_FALSE(readWordOrEnd(console).inputEnded);
  EXPECT_FALSE(readWordOrEnd(console).inputEnded);
  EXPECT_TRUE(readWordOrEnd(console).inputEnded);
}

}  // namespace
}  // namespace kestrel::platform::console

namespace kestrel::platform::console {
namespace {

// A line at the bound is read; past it, whatever the line is made of, the
// read stops at the first byte over the bound and the run ends.
TEST(ReadWordBoundTest, ALineLongerThanTheBoundEndsTheRun) {
  // The line end does not count towards the bound, but blanks do: word.substr(1) plus one blank is
  // again exactly the bound and is accepted, while "w" plus blanks is one byte over.
  const std::string word(kMaxAnswerLineBytes, 'w');
  const std::string blanks(kMaxAnswerLineBytes, ' ');
  struct Case {
    const char* name;
    std::string input;
    std::optional<std::string> answer;  // nothing: the run ends
  } cases[] = {
      {"a word at the bound", word + "\nnext", word},
      {"a word and a blank at the bound", word.substr(1) + " \nnext", word.substr(1)},
      {"a word past the bound", word + "w\nnext", std::nullopt},
      {"zeros without end", std::string(3 * kMaxAnswerLineBytes, '\0'), std::nullopt},
      {"blanks before the word", blanks + "w\nnext", std::nullopt},
      {"blanks after the word", "w" + blanks + "\nnext", std::nullopt},
      {"a second word past the bound", "w " + word + "\nnext", std::nullopt},
  };
  for (const auto& c : cases) {
    kestrel::testing::FakeConsole console(c.input);
    try {
      // No input in the table contains the fallback text, so a case that should end the run fails
      // here if a word comes back.
      EXPECT_EQ(readWord(console), c.answer.value_or("<the run ends>")) << c.name;
      EXPECT_EQ(console.remainingInput(), "next") << c.name;
      EXPECT_EQ(console.outText(), "") << c.name;
    } catch (const process::RunEnd& end) {
      EXPECT_FALSE(c.answer) << c.name;
      EXPECT_EQ(end.status, 1) << c.name;
      EXPECT_EQ(console.outText(), "Answer longer than 65536 bytes\n") << c.name;
      // Exactly one byte past the bound has been taken. With the 65536 of the message, the zeros
      // leave 196608 - 65537 = 131071 bytes.
      EXPECT_EQ(console.remainingInput().size(), c.input.size() - kMaxAnswerLineBytes - 1)
          << c.name;
    }
  }
}

}  // namespace
}  // namespace kestrel::platform::console
