/*
 * Checks how words lead to a command and which words remain, using a table of command lines
 * against the sample tree, a root with an added switch, and the errors of the lookup built on the
 * walk. Where a row fails, the words joined by commas are printed to identify it in most checks.
 */
#include "platform/cli/resolve.h"

#include <gtest/gtest.h>

#include "platform/cli/sample_tree_test_rig.h"

namespace kestrel::platform::cli {
namespace {

using W = std::vector<std::string>;

// Rows that differ by one word show where the walk stops. In "group -q add" the unknown -q has one
// word after it, so the search ends at group. In "group -q add add" the first add is taken as the
// value and the second is descended into and removed, which leaves "-q add".
TEST(ResolveTest, WalksCommandWordsPastFlagsAndValues) {
  const struct {
    W words;
    std::string wantPath;
    W wantWords;
  } cases[] = {
      {{}, "app", {}},
      {{"list"}, "app list", {}},
      {{"list", "-z", "a", "x"}, "app list", {"-z", "a", "x"}},
      {{"--zone", "a", "list"}, "app list", {"--zone", "a"}},
      {{"-z", "a", "list"}, "app list", {"-z", "a"}},
      {{"--zone", "list"}, "app", {"--zone", "list"}},  // one word after the flag: search ends
      {{"-z", "list"}, "app", {"-z", "list"}},
      {{"-h", "list"}, "app", {"-h", "list"}},  // --help is not declared yet
      {{"-v", "list"}, "app", {"-v", "list"}},
      {{"-h", "x", "list"}, "app list", {"-h", "x"}},
      {{"--zone=a", "list"}, "app list", {"--zone=a"}},
      {{"-za", "list"}, "app list", {"-za"}},
      {{"--", "list"}, "app", {"--", "list"}},
      {{"", "list"}, "app list", {""}},
      {{"-", "list"}, "app list", {"-"}},
      {{"List"}, "app", {"List"}},
      {{"group", "add", "x"}, "app group add", {"x"}},
      {{"group", "-q", "add"}, "app group", {"-q", "add"}},
      {{"group", "-q", "add", "add"}, "app group add", {"-q", "add"}},
      {{"group", "-q", "add", "add", "x"}, "app group add", {"-q", "add", "x"}},
      {{"group", "nothing"}, "app group", {"nothing"}},
      {{"list", "list"}, "app list", {"list"}},
      {{"create", "-a", "list"}, "app create", {"-a", "list"}},
  };
  for (const auto& c : cases) {
    // A new tree for each row keeps the rows independent of each other.
    auto t = testing::makeSampleTree();
    const Resolution r = resolve(*t->root, c.words);
    EXPECT_EQ(r.command->path(), c.wantPath) << testing::joined(c.words);
    EXPECT_EQ(r.words, c.wantWords) << testing::joined(c.words);
  }
}

TEST(ResolveTest, SwitchesOfTheCommandReachedTakeNoValue) {
  auto t = testing::makeSampleTree();
  // Without this declaration "-V list" would stop at app, as "-v list" does in the table above,
  // because the flag would claim "list" as its value.
  t->root->addSwitch("verbose", 'V', "");
  EXPECT_EQ(resolve(*t->root, {"-V", "list"}).command->path(), "app list");
  EXPECT_EQ(resolve(*t->root, {"--verbose", "list"}).command->path(), "app list");
}

// The first command word decides: "xyzzy list" fails although list exists. The rows without an
// error have no command word left at the root, because the word is empty, a lone hyphen, after
// "--" or a flag's value, or they have moved on to group.
TEST(FindTest, RootWithCommandWordFails) {
  const struct {
    W words;
    std::string wantError;  // empty: no error
  } cases[] = {
      {{"lst"}, "unknown command \"lst\" for \"app\"\n\nDid you mean this?\n\tlist\n"},
      {{"xyzzy", "list"}, "unknown command \"xyzzy\" for \"app\""},
      {{"-z", "a", "xyzzy"}, "unknown command \"xyzzy\" for \"app\""},
      {{""}, ""},
      {{"-"}, ""},
      {{"--", "x"}, ""},
      {{"-z", "x"}, ""},
      {{"group", "x"}, ""},  // only the root refuses unknown command words
  };
  for (const auto& c : cases) {
    auto t = testing::makeSampleTree();
    auto r = find(*t->root, c.words);
    if (c.wantError.empty()) {
      EXPECT_TRUE(r.ok()) << testing::joined(c.words);
    } else {
      // Ends the test here on an unexpected success, so that error() is not asked of a result that
      // holds none.
      ASSERT_FALSE(r.ok()) << testing::joined(c.words);
      EXPECT_EQ(r.error().text(), c.wantError);
    }
  }
}

}  // namespace
}  // namespace kestrel::platform::cli
