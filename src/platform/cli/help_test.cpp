/*
 * Compares whole help texts with the expected output, character by character, so a change in
 * spacing, order or a blank line shows up. The trees come from the shared rig or are built in the
 * test. The help and version flags appear only where a test declares them, since building the help
 * text doesn't add them.
 */
#include "platform/cli/help.h"

#include <gtest/gtest.h>

#include "platform/cli/sample_tree_test_rig.h"

namespace kestrel::platform::cli {
namespace {

// Declaring the two flags brings in both the " [flags]" on the first usage line and the Flags
// block.
TEST(HelpTest, RootWithParserFlags) {
  auto t = testing::makeSampleTree();
  declareHelpFlag(*t->root);
  declareVersionFlag(*t->root);
  EXPECT_EQ(helpText(*t->root),
            "App does things.\n"
            "More about it.\n"
            "\n"
            "Usage:\n"
            "  app [flags]\n"
            "  app [command]\n"
            "\n"
            "Available Commands:\n"
            "  create      Creates a thing.\n"
            "  group       Groups things.\n"
            "  list        Lists things.\n"
            "\n"
            "Flags:\n"
            "  -h, --help      help for app\n"
            "  -v, --version   version for app\n"
            "\n"
            "Use \"app [command] --help\" for more information about a command.\n");
}

// The same tree with nothing declared on the root: the usage line ends after the name and the
// Flags block disappears together with its blank line.
TEST(HelpTest, UsageWithoutFlags) {
  auto t = testing::makeSampleTree();
  EXPECT_EQ(usageText(*t->root),
            "Usage:\n"
            "  app\n"
            "  app [command]\n"
            "\n"
            "Available Commands:\n"
            "  create      Creates a thing.\n"
            "  group       Groups things.\n"
            "  list        Lists things.\n"
            "\n"
            "Use \"app [command] --help\" for more information about a command.\n");
}

// Three shapes of command. create has flags but no subcommands, so there is no list and no closing
// hint. group can't be run itself, so its only usage line is the one with [command], without
// "[flags]" although it has a flag. add has neither flags nor subcommands and ends after its usage
// line.
TEST(HelpTest, Subcommands) {
  auto t = testing::makeSampleTree();
  Command& create = *t->root->child("create");
  Command& group = *t->root->child("group");
  Command& add = *group.child("add");
  declareHelpFlag(create);
  declareHelpFlag(group);
  const struct {
    const Command* command;
    std::string want;
  } cases[] = {
      {&create,
       "Creates a thing.\n"
       "\n"
       "Usage:\n"
       "  app create [flags]\n"
       "\n"
       "Flags:\n"
       "  -a, --all               Create all.\n"
       "  -h, --help              help for create\n"
       "  -u, --username string   Name of the thing.\n"},
      {&group,
       "Groups things.\n"
       "\n"
       "Usage:\n"
       "  app group [command]\n"
       "\n"
       "Available Commands:\n"
       "  add         Adds to a group.\n"
       "\n"
       "Flags:\n"
       "  -h, --help   help for group\n"
       "\n"
       "Use \"app group [command] --help\" for more information about a command.\n"},
      {&add,
       "Adds to a group.\n"
       "\n"
       "Usage:\n"
       "  app group add\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(helpText(*c.command), c.want) << c.command->path();
}

// The longest listed name has 16 characters, more than the minimum of 11, and sets the column. The
// hidden name is longer still, with 25, but neither appears nor widens the list.
TEST(HelpTest, CommandListWidthHiddenAndHelpCommands) {
  auto root = makeCommand("app", "");
  // An empty function is enough to make the command runnable, which gives the plain "app" usage
  // line.
  root->run = [](Call&) {};
  auto& longName = root->add(makeCommand("a-very-long-name", "Long."));
  longName.run = [](Call&) {};
  auto& help = root->add(makeCommand("help [command]", "Help."));
  // Being the help command doesn't keep it out of the list.
  help.isHelpCommand = true;
  help.run = [](Call&) {};
  auto& hidden = root->add(makeCommand("__hidden-and-longer-still", "Hidden."));
  hidden.hidden = true;
  hidden.run = [](Call&) {};
  EXPECT_EQ(helpText(*root),
            "Usage:\n"
            "  app\n"
            "  app [command]\n"
            "\n"
            "Available Commands:\n"
            "  a-very-long-name Long.\n"
            "  help             Help.\n"
            "\n"
            "Use \"app [command] --help\" for more information about a command.\n");
}

// The widest flag part, "      --no-descriptions", has 23 characters, so usage texts and their
// later lines start after 26. The line break ending the zone text doesn't show in the block.
TEST(HelpTest, FlagBlockColumnsAndLongUsage) {
  auto c = makeCommand("bash", "Short.", "  \n");
  c->run = [](Call&) {};
  c->addSwitch("no-descriptions", 0, "disable completion descriptions");
  c->addTextFlag("zone", 'z', "First line.\nSecond line.\n");
  EXPECT_EQ(flagBlock(*c),
            "      --no-descriptions   disable completion descriptions\n"
            "  -z, --zone string       First line.\n"
            "                          Second line.");
  // A description of blanks only still gives its empty line.
  EXPECT_EQ(helpText(*c).substr(0, 9), "\n\nUsage:\n");
}

}  // namespace
}  // namespace kestrel::platform::cli
