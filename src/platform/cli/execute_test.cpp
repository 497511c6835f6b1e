/*
 * Runs whole command lines through execute() on the sample tree and compares what a user would
 * notice: both output streams, the exit status, and the log the tree's hooks and actions write.
 * The log carries much of the proof, as its order shows which hook ran when, and its emptiness
 * that a line was answered or refused before them. Expected texts are written out in full where
 * layout matters, so a change of wording or spacing in help shows up here.
 */
#include "platform/cli/execute.h"

#include <gtest/gtest.h>

#include "fake_console.h"
#include "platform/cli/sample_tree_test_rig.h"

namespace kestrel::platform::cli {
namespace {

using W = std::vector<std::string>;

// What one run left behind, copied out so that it outlives the tree and the console.
struct Outcome {
  std::string out, err;
  int status;
  std::vector<std::string> log;
};

// Tree and console are new for each run, because execute() adds commands and switches to the tree
// it is given.
Outcome runSample(const W& words) {
  auto t = testing::makeSampleTree();
  kestrel::testing::FakeConsole console;
  const int status = execute(*t->root, words, console);
  return {console.outText(), console.errText(), status, t->log};
}

// The usage block ends with one line break. A failing run prints one more after it, which is why
// the expected errors append "\n".
const char kListUsage[] =
    "Usage:\n"
    "  app list [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help          help for list\n"
    "  -z, --zone string   Zone to list.\n";

const char kListHelp[] =
    "Lists things.\n"
    "\n"
    "Usage:\n"
    "  app list [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help          help for list\n"
    "  -z, --zone string   Zone to list.\n";

// The root's usage while no switch is declared on it: the first line is "app" without "[flags]",
// and there is no Flags section. This is what an unknown help topic prints, since execute()
// declares switches on the resolved command, here `help`, and not on the root.
const char kRootUsageNoFlags[] =
    "Usage:\n"
    "  app\n"
    "  app [command]\n"
    "\n"
    "Available Commands:\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  create      Creates a thing.\n"
    "  group       Groups things.\n"
    "  help        Help about any command\n"
    "  list        Lists things.\n"
    "\n"
    "Use \"app [command] --help\" for more information about a command.\n";

// An entry reads as the hook or action with its plain words in brackets. The order is persistent
// hook, pre-run hook, action, and `group add` uses the root's persistent hook for want of a nearer
// one. A flag before the command name, as in "--zone a list", still belongs to list. The marker
// "--" is dropped, and the words behind it arrive as they are, "--zone" included.
TEST(ExecuteTest, RunsHooksAndActions) {
  const struct {
    W words;
    std::vector<std::string> wantLog;
  } cases[] = {
      {{}, {"persistent app[]", "app[]"}},
      {{""}, {"persistent app[]", "app[]"}},
      {{"-"}, {"persistent app[-]", "app[-]"}},
      {{"--", "x"}, {"persistent app[x]", "app[x]"}},
      {{"list"}, {"persistent app[]", "pre list[]", "list[]"}},
      {{"list", "-z", "a", "x", "y"}, {"persistent app[x,y]", "pre list[x,y]", "list[x,y]"}},
      {{"--zone", "a", "list"}, {"persistent app[]", "pre list[]", "list[]"}},
      {{"list", "--", "--zone", "a"},
       {"persistent app[--zone,a]", "pre list[--zone,a]", "list[--zone,a]"}},
      {{"list", "--help=false"}, {"persistent app[]", "pre list[]", "list[]"}},
      {{"group", "add", "x"}, {"persistent app[x]", "add[x]"}},
  };
  for (const auto& c : cases) {
    const Outcome r = runSample(c.words);
    EXPECT_EQ(r.status, 0) << testing::joined(c.words);
    EXPECT_EQ(r.out, "") << testing::joined(c.words);
    EXPECT_EQ(r.err, "") << testing::joined(c.words);
    EXPECT_EQ(r.log, c.wantLog) << testing::joined(c.words);
  }
}

// A text flag takes the next word whatever it looks like: "-u" becomes the zone and is not read as
// a flag.
TEST(ExecuteTest, FlagValuesReachTheBoundText) {
  auto t = testing::makeSampleTree();
  kestrel::testing::FakeConsole console;
  EXPECT_EQ(execute(*t->root, {"list", "--zone", "-u", "x"}, console), 0);
  EXPECT_EQ(t->zone, "-u");
}

// These lines end with status 0 before any hook. In "-v list" the root answers with its own
// version; list has no version text, and "list -v" is an error in the malformed cases.
TEST(ExecuteTest, AnswersWithoutHooks) {
  const struct {
    W words;
    std::string wantOut;
  } cases[] = {
      {{"list", "-h"}, kListHelp},
      {{"list", "--help"}, kListHelp},
      {{"-h", "list"}, ""},  // the root's help: checked by prefix below
      {{"--version"}, "app version 1.2.3\n"},
      {{"-v"}, "app version 1.2.3\n"},
      {{"-v", "list"}, "app version 1.2.3\n"},
      {{"--help=false", "--version"}, "app version 1.2.3\n"},
      {{"group", "add", "--help"},
       "Adds to a group.\n\nUsage:\n  app group add [flags]\n\n"
       "Flags:\n  -h, --help   help for add\n"},
  };
  for (const auto& c : cases) {
    const Outcome r = runSample(c.words);
    const std::string label = testing::joined(c.words);
    EXPECT_EQ(r.status, 0) << label;
    EXPECT_EQ(r.err, "") << label;
    EXPECT_TRUE(r.log.empty()) << label;
    // An empty wantOut means that the output is not compared; status, errors and log still are.
    if (!c.wantOut.empty()) {
      EXPECT_EQ(r.out, c.wantOut) << label;
    }
  }
}

// "-vh" turns both switches on, and help is checked first. `group` has no action, so the stray
// word "nothing" does not make the line fail: the help is shown with status 0.
TEST(ExecuteTest, HelpBeatsVersionAndCommandWithoutActionShowsHelp) {
  const Outcome vh = runSample({"-vh"});
  EXPECT_TRUE(vh.out.starts_with("App does things.\nMore about it.\n\nUsage:\n  app [flags]\n"));
  EXPECT_TRUE(vh.log.empty());
  const Outcome group = runSample({"group", "nothing"});
  EXPECT_TRUE(group.out.starts_with("Groups things.\n\nUsage:\n  app group [command]\n"));
  EXPECT_EQ(group.status, 0);
  EXPECT_TRUE(group.log.empty());
}

// Two kinds of failure with different endings: an unresolved command gets the hint to run --help,
// a flag error the usage of the command. "lst" is close enough to "list" for a suggestion,
// "nothing" is not. The std::string around the first literal is needed because two C strings
// cannot be joined with +.
TEST(ExecuteTest, MalformedCommandLines) {
  const struct {
    W words;
    std::string wantErr;
  } cases[] = {
      {{"lst"},
       "Error: unknown command \"lst\" for \"app\"\n\nDid you mean this?\n\tlist\n\n"
       "Run 'app --help' for usage.\n"},
      {{"nothing"},
       "Error: unknown command \"nothing\" for \"app\"\nRun 'app --help' for usage.\n"},
      {{"list", "--zone"},
       std::string("Error: flag needs an argument: --zone\n") + kListUsage + "\n"},
      {{"list", "-z"},
       std::string("Error: flag needs an argument: 'z' in -z\n") + kListUsage + "\n"},
      {{"list", "-h", "--zone"},
       std::string("Error: flag needs an argument: --zone\n") + kListUsage + "\n"},
      {{"list", "-v"},
       std::string("Error: unknown shorthand flag: 'v' in -v\n") + kListUsage + "\n"},
      {{"list", "--version"}, std::string("Error: unknown flag: --version\n") + kListUsage + "\n"},
      {{"list", "--ZONE=a"}, std::string("Error: unknown flag: --ZONE\n") + kListUsage + "\n"},
      {{"list", "-h=foo"},
       std::string("Error: invalid argument \"foo\" for \"-h, --help\" flag: parsing \"foo\": "
                   "invalid syntax\n") +
           kListUsage + "\n"},
  };
  for (const auto& c : cases) {
    const Outcome r = runSample(c.words);
    const std::string label = testing::joined(c.words);
    EXPECT_EQ(r.status, 1) << label;
    EXPECT_EQ(r.out, "") << label;
    EXPECT_EQ(r.err, c.wantErr) << label;
    EXPECT_TRUE(r.log.empty()) << label;
  }
}

// `help` runs as an ordinary command, so the persistent hook sees its words, unlike with --help.
TEST(ExecuteTest, HelpCommand) {
  const Outcome list = runSample({"help", "list"});
  EXPECT_EQ(list.out, kListHelp);
  EXPECT_EQ(list.log, (std::vector<std::string>{"persistent app[list]"}));

  const Outcome root = runSample({"help"});
  EXPECT_NE(root.out.find("Flags:\n  -h, --help   help for app\n\nUse "), std::string::npos)
      << root.out;

  // An unknown topic still counts as a successful run, though its text goes to standard error.
  // Words are shown in backquotes, or in double quotes when they contain a backquote themselves.
  const Outcome unknown = runSample({"help", "foo", "a`b"});
  EXPECT_EQ(unknown.status, 0);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err, std::string("Unknown help topic [`foo` \"a`b\"]\n") + kRootUsageNoFlags);
  EXPECT_EQ(unknown.log, (std::vector<std::string>{"persistent app[foo,a`b]"}));

  // Flags are parsed for `help`, not for the topic, so list's -z is unknown here.
  const Outcome badFlag = runSample({"help", "list", "-z", "x"});
  EXPECT_EQ(badFlag.status, 1);
  EXPECT_EQ(badFlag.err,
            "Error: unknown shorthand flag: 'z' in -z\n"
            "Usage:\n  app help [command] [flags]\n\n"
            "Flags:\n  -h, --help   help for help\n\n");
}

// `completion` has no action of its own, so it shows its help and no hook runs. An unknown shell
// name changes nothing in that output.
TEST(ExecuteTest, CompletionCommands) {
  const Outcome alone = runSample({"completion"});
  EXPECT_EQ(alone.status, 0);
  EXPECT_TRUE(alone.log.empty());
  EXPECT_EQ(alone.out,
            "Generate the autocompletion script for app for the specified shell.\n"
            "See each sub-command's help for details on how to use the generated script.\n"
            "\n"
            "Usage:\n"
            "  app completion [command]\n"
            "\n"
            "Available Commands:\n"
            "  bash        Generate the autocompletion script for bash\n"
            "  fish        Generate the autocompletion script for fish\n"
            "  powershell  Generate the autocompletion script for powershell\n"
            "  zsh         Generate the autocompletion script for zsh\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for completion\n"
            "\n"
            "Use \"app completion [command] --help\" for more information about a command.\n");
  EXPECT_EQ(runSample({"completion", "foo"}).out, alone.out);

  // The scripts are sourced by shells' start-up files: no hook of the
  // program runs for them.
  for (const char* shell : {"bash", "fish", "powershell", "zsh"}) {
    const Outcome script = runSample({"completion", shell});
    EXPECT_EQ(script.status, 0) << shell;
    EXPECT_TRUE(script.log.empty()) << shell;
    EXPECT_TRUE(script.err.empty()) << shell;
  }
  const Outcome bash = runSample({"completion", "bash"});
  // The blank at the end of the searched text matters: without it, "__complete" would also match
  // "__completeNoDesc".
  EXPECT_NE(bash.out.find("app __complete "), std::string::npos);
  const Outcome bare = runSample({"completion", "bash", "--no-descriptions"});
  EXPECT_NE(bare.out.find("app __completeNoDesc "), std::string::npos);

  // The shell commands refuse plain words. The check sits before the hooks, so the log stays
  // empty.
  const Outcome extra = runSample({"completion", "zsh", "x"});
  EXPECT_EQ(extra.status, 1);
  EXPECT_TRUE(extra.log.empty());
  EXPECT_EQ(extra.err,
            "Error: unknown command \"x\" for \"app completion zsh\"\n"
            "Usage:\n"
            "  app completion zsh [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help              help for zsh\n"
            "      --no-descriptions   disable completion descriptions\n"
            "\n");
}

// The first word alone decides between candidates with descriptions and bare ones; both forms
// leave the log empty.
TEST(ExecuteTest, CompletionRequestNeverRunsHooks) {
  const Outcome r = runSample({"__complete", "l"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "list\tLists things.\n:4\n");
  EXPECT_TRUE(r.log.empty());
  const Outcome bare = runSample({"__completeNoDesc", "list", "--z"});
  EXPECT_EQ(bare.out, "--zone\n:4\n");
  EXPECT_TRUE(bare.log.empty());
}

}  // namespace
}  // namespace kestrel::platform::cli
