/*
 * Checks the exact text completionAnswer() gives for a list of words, candidates and directive
 * line together. Each case builds the sample tree, adds the built-in commands and compares the
 * whole answer, so order and line ends count too. The first test covers commands, flag names and
 * plain text flags, the second a text flag with fixed choices.
 */
#include "platform/cli/completion_request.h"

#include <gtest/gtest.h>

#include "platform/cli/builtin_commands.h"
#include "platform/cli/sample_tree_test_rig.h"

namespace kestrel::platform::cli {
namespace {

TEST(CompletionAnswerTest, Cases) {
  const struct {
    std::vector<std::string> words;
    bool descriptions;
    std::string want;
  } cases[] = {
      {{""}, false, "completion\ncreate\ngroup\nhelp\nlist\n:4\n"},
      {{}, false, "completion\ncreate\ngroup\nhelp\nlist\n:4\n"},
      {{"c"},
       true,
       "completion\tGenerate the autocompletion script for the specified shell\n"
       "create\tCreates a thing.\n:4\n"},
      {{"cr"}, false, "create\n:4\n"},
      {{"xyz"}, false, ":4\n"},
      {{"nothing", ""}, false, ":4\n"},
      {{"group", ""}, true, "add\tAdds to a group.\n:4\n"},
      {{"list", ""}, false, ":4\n"},
      {{"list", "-"}, false, "--help\n--zone\n-h\n-z\n:4\n"},
      {{"list", "--"}, true, "--help\thelp for list\n--zone\tZone to list.\n:4\n"},
      {{"list", "--z"}, false, "--zone\n:4\n"},
      {{"list", "--zone="}, false, ":0\n"},
      {{"list", "--zone", ""}, false, ":0\n"},
      {{"list", "-z", "al"}, false, ":0\n"},
      {{"list", "-z", "a", ""}, false, ":4\n"},
      {{"create", "-au", ""}, false, ":0\n"},
      {{"-"}, false, "--help\n--version\n-h\n-v\n:4\n"},
      {{"help", ""}, false, "completion\ncreate\ngroup\nhelp\nlist\n:4\n"},
      {{"help", "group", ""}, false, "add\n:4\n"},
      {{"completion", "p"}, false, "powershell\n:4\n"},
      {{"completion", "bash", "--n"}, false, "--no-descriptions\n:4\n"},
  };
  for (const auto& c : cases) {
    // A new tree for each case: completing flag names declares switches on the tree, which would
    // otherwise carry over to later cases.
    auto t = testing::makeSampleTree();
    addBuiltinCommands(*t->root);
    EXPECT_EQ(completionAnswer(*t->root, c.words, c.descriptions), c.want)
        << testing::joined(c.words);
    // The tree's hooks and actions write to this log; empty means that completing ran none.
    EXPECT_TRUE(t->log.empty());
  }
}

// Choices keep their declared order (text before json) and are offered only for a separate word.
// The joined "--output=j" is left to the shell with ":0", and after "--" the word "-o" is plain,
// so ":4" follows.
TEST(CompletionAnswerTest, FlagWithChoicesIsOfferedThem) {
  const struct {
    std::vector<std::string> words;
    std::string want;
  } cases[] = {
      {{"list", "--output", ""}, "text\njson\n:4\n"},
      {{"list", "-o", "j"}, "json\n:4\n"},
      {{"list", "-o", "x"}, ":4\n"},
      {{"list", "-o", "json", ""}, ":4\n"},
      {{"list", "--", "-o", ""}, ":4\n"},
      {{"list", "--output=j"}, ":0\n"},
      {{"list", "-z", ""}, ":0\n"},
  };
  for (const auto& c : cases) {
    auto t = testing::makeSampleTree();
    addBuiltinCommands(*t->root);
    t->root->child("list")->addTextFlag("output", 'o', "Output format.").choices = {"text", "json"};
    EXPECT_EQ(completionAnswer(*t->root, c.words, true), c.want) << testing::joined(c.words);
  }
}

}  // namespace
}  // namespace kestrel::platform::cli
