/*
 * Checks the steps of a suggestion one by one, from byte distance and lower-casing to the choice
 * of names and the final text.
 */
#include "platform/cli/suggestions.h"

#include <gtest/gtest.h>

#include "platform/cli/sample_tree_test_rig.h"

namespace kestrel::platform::cli {
namespace {

// "é" is two bytes, so turning it into "e" takes one replacement and one deletion. Swapped
// neighbours, as in "dleete", also cost two.
TEST(EditDistanceTest, CountsBytes) {
  const struct {
    std::string a, b;
    std::size_t want;
  } cases[] = {
      {"", "", 0},
      {"list", "list", 0},
      {"lst", "list", 1},
      {"", "abc", 3},
      {"kitten", "sitting", 3},
      {"é", "e", 2},
      {"creat", "create", 1},
      {"dleete", "delete", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(editDistance(c.a, c.b), c.want) << c.a << " " << c.b;
}

TEST(LowerForComparisonTest, AsciiLoweredInvalidBytesReplaced) {
  EXPECT_EQ(lowerForComparison("LiSt"), "list");
  EXPECT_EQ(lowerForComparison("É"), "É");
  EXPECT_EQ(lowerForComparison("a\xff"), "a\xef\xbf\xbd");
}

TEST(SuggestionsTest, DistanceOrPrefixInRegistrationOrder) {
  auto t = testing::makeSampleTree();
  auto& help = t->root->add(makeCommand("help", "Help."));
  // Without this mark "hel" would suggest help, which begins with it.
  help.isHelpCommand = true;
  help.run = [](Call&) {};
  auto& hidden = t->root->add(makeCommand("lisa", "Hidden."));
  // "lisa" is two edits from "lst" and begins with "l", so several rows would list it if hidden
  // commands were considered.
  hidden.hidden = true;
  hidden.run = [](Call&) {};

  // "lis\xff" is six bytes once the bad byte is replaced, three edits away from "list" and so over
  // the limit.
  const struct {
    std::string word;
    std::vector<std::string> want;
  } cases[] = {
      {"lst", {"list"}}, {"List", {"list"}},   {"LIST", {"list"}},      {"l", {"list"}},
      {"c", {"create"}}, {"crea", {"create"}}, {"CREATEX", {"create"}}, {"gr", {"group"}},
      {"hel", {}},                         // the help command is never suggested
      {"xyzzy", {}},     {"lis\xff", {}},  // the invalid byte counts as three
      {"ad", {}},                          // subcommands of subcommands are not considered
  };
  for (const auto& c : cases) EXPECT_EQ(suggestionsFor(*t->root, c.word), c.want) << c.word;
}

TEST(SuggestionsTest, Text) {
  auto t = testing::makeSampleTree();
  EXPECT_EQ(suggestionText(*t->root, "xyzzy"), "");
  EXPECT_EQ(suggestionText(*t->root, "lst"), "\n\nDid you mean this?\n\tlist\n");
  // "last" is one edit from "lst" and comes after "list" since it is added later, although it
  // sorts first by name.
  t->root->add(makeCommand("last", "Last.")).run = [](Call&) {};
  EXPECT_EQ(suggestionText(*t->root, "lst"), "\n\nDid you mean this?\n\tlist\n\tlast\n");
}

}  // namespace
}  // namespace kestrel::platform::cli
