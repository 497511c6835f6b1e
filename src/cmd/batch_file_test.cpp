/*
 * Checks what parseBatchFile makes of a text under a command's rules: the users it takes and the
 * problems it lists. LinesTaken runs texts that must give no problem and compares the exact users;
 * LinesRefused compares the exact problem lines and looks for leaked passwords. takenOf and shown
 * turn the parser's lists into plain values that can be compared whole. The tests after the two
 * tables build their texts in code, from the parser's bounds on line length, user count, file
 * size, listed problems and shown names.
 */
#include "cmd/batch_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrel::cmd {
namespace {

// Every password of these tests: a reason that shows it is a finding.
constexpr std::string_view kSecret = "Sekr3t-pw";

// The address check of a domain policy that takes any address of
// acme.example.
bool acmeAddress(const std::string& address) {
  const auto at = address.find('@');
  return at != std::string::npos && at > 0 && address.substr(at) == "@acme.example" &&
         address.find(' ') == std::string::npos;
}

BatchRules rulesFor(BatchCommand command, bool generatePassword = false) {
  return {command, generatePassword, acmeAddress};
}

// The rule sets differ in what they ask of a password: kCreate and kReset need one on each user's
// line, kCreateGenerating and kDelete refuse one. The address check is handed to all of them,
// though only create applies it.
const BatchRules kCreate = rulesFor(BatchCommand::kCreate);
const BatchRules kCreateGenerating = rulesFor(BatchCommand::kCreate, true);
const BatchRules kReset = rulesFor(BatchCommand::kReset);
const BatchRules kDelete = rulesFor(BatchCommand::kDelete);

// The name is pasted in as it is, so a caller must pass it already escaped for JSON, as the
// "bad\\\"name\\t@x" case does. The blanks after the colons and the comma count in the byte
// positions that the syntax error cases expect.
std::string withSecret(std::string_view name) {
  return R"({"userName": ")" + std::string(name) + R"(", "password": ")" + std::string(kSecret) +
         R"("})";
}

// The parts of a taken line that the tests compare. An absent password and an empty one are
// unequal here, so a line without a password can't pass for one that gave "".
struct Taken {
  std::size_t number;
  std::string userName;
  std::optional<std::string> password;
  bool operator==(const Taken&) const = default;
};

std::vector<Taken> takenOf(const BatchFile& file) {
  std::vector<Taken> out;
  for (const BatchLine& line : file.users)
    out.push_back({line.number, line.userName, line.password});
  return out;
}

// Joins number and reason, so one comparison covers the wording, the line, the order and the
// number of problems at once.
std::vector<std::string> shown(const std::vector<BatchProblem>& problems) {
  std::vector<std::string> out;
  for (const BatchProblem& p : problems) {
    out.push_back("line " + std::to_string(p.line) + ": " + p.reason);
  }
  return out;
}

// One text that must parse without problems. The name becomes part of the test's name, so it may
// hold letters, digits and underscores only and must be unique within its table.
struct LinesCase {
  const char* name;
  std::string text;
  BatchRules rules;
  std::vector<Taken> users;
};

class LinesTaken : public ::testing::TestWithParam<LinesCase> {};

TEST_P(LinesTaken, AsTheFileGivesThem) {
  const BatchFile file = parseBatchFile(GetParam().text, GetParam().rules);
  // Compared first, so that a text refused by mistake shows the parser's reason and not just a
  // list of users that differs.
  EXPECT_EQ(shown(file.problems), std::vector<std::string>{});
  EXPECT_EQ(takenOf(file), GetParam().users);
}

const std::string kPw(kSecret);

INSTANTIATE_TEST_SUITE_P(
    BatchFile, LinesTaken,
    ::testing::Values(
        LinesCase{"Empty", "", kDelete, {}},
        LinesCase{"OnlyCommentsAndBlanks", "# fleet\n\n \t \n  # indented comment\n", kDelete, {}},
        LinesCase{"BareNamesTrimmedNumberedByEveryLine",
                  "# bots of the build farm\n\n  a@acme.example\t\n\tb@acme.example\n",
                  kDelete,
                  {{3, "a@acme.example", {}}, {4, "b@acme.example", {}}}},
        LinesCase{"InnerBlanksStay", "build bot 7\n", kDelete, {{1, "build bot 7", {}}}},
        LinesCase{"WindowsLineEndsAndALastLineWithoutOne",
                  "a@acme.example\r\n\r\n# x\r\nb@acme.example",
                  kDelete,
                  {{1, "a@acme.example", {}}, {4, "b@acme.example", {}}}},
        LinesCase{"ByteOrderMarkSkipped",
                  "\xEF\xBB\xBF"
                  "a@acme.example\n",
                  kDelete,
                  {{1, "a@acme.example", {}}}},
        LinesCase{"ByteOrderMarkOnlyAtTheStart",
                  "a@acme.example\n\xEF\xBB\xBF"
                  "b\n",
                  kDelete,
                  {{1, "a@acme.example", {}},
                   {2,
                    "\xEF\xBB\xBF"
                    "b",
                    {}}}},
        LinesCase{"HashInsideANameIsNoComment",
                  "a#1@acme.example\n",
                  kDelete,
                  {{1, "a#1@acme.example", {}}}},
        LinesCase{"JsonWithPassword",
                  "  " + withSecret("a@acme.example") + " \r\n",
                  kCreate,
                  {{1, "a@acme.example", kPw}}},
        LinesCase{"JsonNameAsWrittenWithEscapes",
                  R"({"userName":"b\u00f8t@acme.example","password":"p\"w"})",
                  kCreate,
                  {{1, "b\xC3\xB8t@acme.example", "p\"w"}}},
        LinesCase{"JsonKeysUnderCaseFolding",
                  R"({"PASSWORD":"x","username":"r@acme.example"})",
                  kReset,
                  {{1, "r@acme.example", "x"}}},
        LinesCase{"JsonWithoutPasswordWhenGenerating",
                  "{\"userName\": \"g@acme.example\"}\nh@acme.example\n",
                  kCreateGenerating,
                  {{1, "g@acme.example", {}}, {2, "h@acme.example", {}}}},
        LinesCase{"JsonDeleteWithNameOnly", R"({"userName":"d"})", kDelete, {{1, "d", {}}}},
        LinesCase{"MixedCreate",
                  "# new farm\n" + withSecret("a@acme.example") + "\n\n" +
                      withSecret("b@acme.example") + "\n",
                  kCreate,
                  {{2, "a@acme.example", kPw}, {4, "b@acme.example", kPw}}}),
    [](const auto& info) { return std::string(info.param.name); });

// One text with the full list of problems it must give, in line order. An empty list means that
// the rules have no objection, as for "bad name" under delete.
struct ProblemCase {
  const char* name;
  std::string text;
  BatchRules rules;
  std::vector<std::string> problems;
};

class LinesRefused : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(LinesRefused, EachProblemOnItsLine) {
  const BatchFile file = parseBatchFile(GetParam().text, GetParam().rules);
  EXPECT_EQ(shown(file.problems), GetParam().problems);
  // Holds for each case, whatever problem it is about: a reason may quote names and members but
  // must not repeat the password from the file.
  for (const BatchProblem& p : file.problems) {
    EXPECT_EQ(p.reason.find(kSecret), std::string::npos) << p.reason;
  }
}

// Byte positions start at 1 and include the indentation: in "  {\"userName\": \"b\", \"password\":
// Sekr3t-pw}" the two blanks are bytes 1 and 2, the brace is 3 and the S is 33. An unfinished text
// is reported one past its end, so the 16 bytes of "UnfinishedObject" give 17. A line can give two
// problems, as the empty user name without a password does. The NUL cases build their strings with
// explicit lengths, since a plain literal would end at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    BatchFile, LinesRefused,
    ::testing::Values(
        ProblemCase{"AddressAsTheSingleCommandRefusesIt",
                    withSecret("ok@acme.example") + "\n" + withSecret("bad\\\"name\\t@x") + "\n",
                    kCreate,
                    {"line 2: Invalid email address: \"bad\\\"name\\t@x\". Please specify a valid "
                     "email address."}},
        ProblemCase{"AddressCheckedForCreateOnly", "bad name\nother\n", kDelete, {}},
        ProblemCase{"NameNotUtf8",
                    "ok\n\xFFrobot\n",
                    kDelete,
                    {"line 2: The user name is not valid UTF-8"}},
        ProblemCase{"NameNotUtf8ButAnAcceptedAddress",
                    "{\"userName\":\"x@acme.example\"}\nr\xC3@acme.example\n",
                    kCreateGenerating,
                    {"line 2: The user name is not valid UTF-8"}},
        ProblemCase{"NoUserName",
                    "{\"password\":\"Sekr3t-pw\"}\n{\"userName\":\"\"}\n",
                    kReset,
                    {"line 1: no user name", "line 2: no user name",
                     "line 2: no password: give one as {\"userName\": ..., \"password\": ...}, or "
                     "run with --generate-password"}},
        ProblemCase{"CreateNeedsAPasswordOnEveryLine",
                    withSecret("a@acme.example") + "\nb@acme.example\n",
                    kCreate,
                    {"line 2: no password: give one as {\"userName\": ..., \"password\": ...}, or "
                     "run with --generate-password"}},
        ProblemCase{"GeneratedPasswordsTakeNoneFromTheFile",
                    "a@acme.example\n" + withSecret("b@acme.example") + "\n",
                    kCreateGenerating,
                    {"line 2: a password is given, but --generate-password makes one for every "
                     "user"}},
        ProblemCase{"DeleteTakesNoPassword",
                    withSecret("a") + "\n",
                    kDelete,
                    {"line 1: a password is given, but delete takes none"}},
        ProblemCase{"EmptyPassword",
                    R"({"userName":"a","password":""})",
                    kReset,
                    {"line 1: The password must not be empty"}},
        ProblemCase{"SyntaxErrorCountsBytesFromTheLineStart",
                    "a\n  {\"userName\": \"b\", \"password\": Sekr3t-pw}\n",
                    kCreateGenerating,
                    {"line 1: Invalid email address: \"a\". Please specify a valid email address.",
                     "line 2: json: syntax error at byte 33: unexpected character"}},
        ProblemCase{"TextAfterTheObject",
                    withSecret("a") + " x\n",
                    kReset,
                    {"line 1: json: syntax error at byte 44: unexpected text after the value"}},
        ProblemCase{"UnfinishedObject",
                    "{\"userName\": \"a\"",
                    kDelete,
                    {"line 1: json: syntax error at byte 17: unexpected end of input"}},
        ProblemCase{"MisspeltMemberIsNoSilentLoss",
                    R"({"userName":"a","pasword":"Sekr3t-pw"})",
                    kReset,
                    {"line 1: unknown member \"pasword\": a line holds \"userName\" and "
                     "\"password\" only"}},
        ProblemCase{"MemberTwice",
                    R"({"userName":"a","Password":"Sekr3t-pw","password":"x"})",
                    kReset,
                    {"line 1: \"password\" given twice"}},
        ProblemCase{"PasswordOfAnotherTypeIsNotShown",
                    "{\"userName\":\"a\",\"password\":12345}\n"
                    "{\"userName\":\"b\",\"password\":null}\n"
                    "{\"userName\":[\"c\"]}\n",
                    kReset,
                    {"line 1: \"password\" is not a string", "line 2: \"password\" is not a string",
                     "line 3: \"userName\" is not a string"}},
        ProblemCase{"NulByte",
                    std::string("a\0b\n", 4) + "{\"userName\":\"c\"}" + std::string("\0", 1) +
                        ",\"password\":\"x\"}\n",
                    kDelete,
                    {"line 1: a NUL byte in the line", "line 2: a NUL byte in the line"}},
        ProblemCase{"SameUserTwiceUnderCaseFolding",
                    "bot@acme.example\nother\nBOT@Acme.Example\n\nbot@acme.example\n",
                    kDelete,
                    {"line 3: the user \"BOT@Acme.Example\" is named on line 1 already, as "
                     "\"bot@acme.example\"",
                     "line 5: the user \"bot@acme.example\" is named on line 1 already"}},
        ProblemCase{"SameUserBeyondAscii",
                    "\xC3\x84rger@acme.example\n\xC3\xA4rger@acme.example\n",
                    kDelete,
                    {"line 2: the user \"\xC3\xA4rger@acme.example\" is named on line 1 already, "
                     "as \"\xC3\x84rger@acme.example\""}},
        ProblemCase{"SameUserBareAndJson",
                    "a@acme.example\n" + withSecret("A@acme.example"),
                    kReset,
                    {"line 1: no password: give one as {\"userName\": ..., \"password\": ...}, or "
                     "run with --generate-password",
                     "line 2: the user \"A@acme.example\" is named on line 1 already, as "
                     "\"a@acme.example\""}},
        ProblemCase{"NamesShownWithControlCharactersVisible",
                    "a\x1b[2Jb\na\x1B[2jB\n",
                    kDelete,
                    {"line 2: the user \"a\\x1b[2jB\" is named on line 1 already, as "
                     "\"a\\x1b[2Jb\""}},
        ProblemCase{"EveryLineChecked",
                    "a@acme.example\nbad\n" + withSecret("c@acme.example") + "\n{\n",
                    kCreateGenerating,
                    {"line 2: Invalid email address: \"bad\". Please specify a valid email "
                     "address.",
                     "line 3: a password is given, but --generate-password makes one for every "
                     "user",
                     "line 4: json: syntax error at byte 2: unexpected end of input"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BatchFile, ALineBeyondTheBoundIsOneProblemCountingTheOthers) {
  // The carriage return after this line is not counted, or the 65536 bytes before it would be one
  // too many.
  const std::string atBound(kBatchMaxLineBytes, 'a');
  const std::string beyond(kBatchMaxLineBytes + 1, 'b');
  const std::string text =
      atBound + "\r\n" + beyond + "\n" + "c\n" + beyond + "\n" + "# " + beyond + "\n";
  const BatchFile file = parseBatchFile(text, kDelete);
  EXPECT_EQ(shown(file.problems),
            std::vector<std::string>{
                "line 2: longer than 65536 bytes, the most a line may hold (and so are 2 later "
                "lines)"});
  EXPECT_EQ(file.users.size(), 2u);
}

TEST(BatchFile, UsersBeyondTheBoundAreOneProblem) {
  std::string text = "# many\n";
  for (std::size_t i = 0; i <= kBatchMaxUsers + 5; ++i) text += "u" + std::to_string(i) + "\n";
  const BatchFile file = parseBatchFile(text, kDelete);
  EXPECT_EQ(shown(file.problems),
            std::vector<std::string>{"line 100002: more than 100000 users, the most a run takes"});
  EXPECT_EQ(file.users.size(), kBatchMaxUsers);
}

TEST(BatchFile, TextBeyondTheFileBoundIsOneProblem) {
  // With its '#' the comment is exactly as long as a line may be, so the file's bound is reached
  // in few lines without breaking the line's bound. The newline makes it 65537 bytes of text.
  const std::string comment = "#" + std::string(kBatchMaxLineBytes - 1, '.') + "\n";
  std::string text =
      "\xEF\xBB\xBF"
      "a\n";
  std::size_t lines = 1;
  // Stops when another whole comment would pass the bound. The text starts with 5 bytes, the byte
  // order mark among them, so 1023 comments fit and 64508 bytes remain. The last line fills these
  // with 64507 letters and a newline, which is within the bound of a line too.
  while (text.size() + comment.size() <= kBatchMaxFileBytes) {
    text += comment;
    ++lines;
  }
  // Up to the last byte the bound allows, then one byte more.
  text += std::string(kBatchMaxFileBytes - text.size() - 1, 'x') + "\n";
  ++lines;
  EXPECT_EQ(shown(parseBatchFile(text, kDelete).problems), std::vector<std::string>{});
  // This one byte starts a new line after the last newline, so the problem is expected on line
  // lines + 1.
  text += "y";
  EXPECT_EQ(shown(parseBatchFile(text, kDelete).problems),
            std::vector<std::string>{"line " + std::to_string(lines + 1) +
                                     ": the file goes on past 67108864 bytes, the most a run "
                                     "reads"});
}

TEST(BatchFile, ProblemsListedUpToTheBoundThenCounted) {
  struct Case {
    std::size_t badLines;
    std::size_t listed;
    std::string last;
  } cases[] = {
      {kBatchMaxProblems, kBatchMaxProblems, "line 200: no password"},
      {kBatchMaxProblems + 1, kBatchMaxProblems + 1,
       "line 202: ... and 1 more problem on this and later lines"},
      {250, kBatchMaxProblems + 1, "line 202: ... and 150 more problems on this and later lines"},
  };
  for (const Case& c : cases) {
    std::string text;
    for (std::size_t i = 0; i < c.badLines; ++i) text += "# bot\nbot" + std::to_string(i) + "\n";
    const auto problems = shown(parseBatchFile(text, kReset).problems);
    ASSERT_EQ(problems.size(), c.listed) << c.badLines;
    // Only the start is compared, because the reason for a missing password goes on after these
    // words.
    EXPECT_EQ(problems.back().substr(0, c.last.size()), c.last) << c.badLines;
  }
}

TEST(BatchFile, LongNamesAreShownCut) {
  // Longer than the 4096 bytes a message shows. Both messages must put the note on the cut after
  // the closing quote, so it can't be taken for part of the name. The repeated name is spelt alike
  // on both lines, hence no "as ..." follows.
  const std::string name(5000, 'n');
  const std::string shownName = "\"" + std::string(4096, 'n') + "\"\u2026 (cut at 4096 bytes)";
  EXPECT_EQ(
      shown(parseBatchFile(name + "\n" + name + "\n", kDelete).problems),
      std::vector<std::string>{"line 2: the user " + shownName + " is named on line 1 already"});
  EXPECT_EQ(shown(parseBatchFile(name + "\n", kCreateGenerating).problems),
            std::vector<std::string>{"line 1: Invalid email address: " + shownName +
                                     ". Please specify a valid email address."});
}

// The null address check must be skipped and not called: "anything" is no address, yet create
// takes it.
TEST(BatchFile, CreateWithoutAnAddressCheckTakesEveryName) {
  const BatchFile file = parseBatchFile("anything\n", {BatchCommand::kCreate, true, nullptr});
  EXPECT_EQ(shown(file.problems), std::vector<std::string>{});
  // The parentheses are needed because the macro would otherwise split its arguments at the commas
  // inside the braces.
  EXPECT_EQ(takenOf(file), (std::vector<Taken>{{1, "anything", {}}}));
}

}  // namespace
}  // namespace kestrel::cmd
