/*
 * Pins the exact manual text made from command trees: first the escaping of single strings, then
 * whole outputs compared byte for byte, once for the shared sample tree and once for a small tree
 * built in place. A change to the sample tree's names, flags or descriptions therefore changes
 * what is expected here too.
 */
#include "platform/cli/man_page.h"

#include <gtest/gtest.h>

#include "platform/cli/sample_tree_test_rig.h"

namespace kestrel::platform::cli {
namespace {

// A dot or quote is guarded at the start of the text, where roff would read a request; the
// "mid.dle 'quote'" row shows both left alone further in.
TEST(ManPageTest, RoffText) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain words", "plain words"},
      {"--zone -z", "\\-\\-zone \\-z"},
      {"a\\b", "a\\eb"},
      {".starts a request", "\\&.starts a request"},
      {"'starts one too", "\\&'starts one too"},
      {"mid.dle 'quote'", "mid.dle 'quote'"},
      {"", ""},
  };
  for (const auto& [text, roff] : cases) EXPECT_EQ(roffText(text), roff) << text;
}

// Every listed command with its flags, sorted, nested ones indented; the
// help command and hidden commands left out.
TEST(ManPageTest, SectionsOfATree) {
  auto t = testing::makeSampleTree();
  // It has an action, as the listed leaf commands do, so the hidden mark is what sets it apart.
  auto hidden = makeCommand("secret", "Never shown.");
  hidden->hidden = true;
  hidden->run = [](Call&) {};
  t->root->add(std::move(hidden));
  // The tree registers list before create, and --username before --all, so this order shows that
  // both commands and flags are sorted.
  EXPECT_EQ(manSections(*t->root),
            ".SH COMMANDS\n"
            ".TP\n.B app create [flags]\nCreates a thing.\n"
            ".RS\n"
            ".TP\n.B \\-a, \\-\\-all\nCreate all.\n"
            ".TP\n.B \\-u, \\-\\-username \\fIstring\\fR\nName of the thing.\n"
            ".RE\n"
            ".TP\n.B app group\nGroups things.\n"
            ".RS\n"
            ".TP\n.B app group add\nAdds to a group.\n"
            ".RE\n"
            ".TP\n.B app list [flags]\nLists things.\n"
            ".RS\n"
            ".TP\n.B \\-z, \\-\\-zone \\fIstring\\fR\nZone to list.\n"
            ".RE\n"
            ".SH OPTIONS\n"
            ".TP\n.B \\-h, \\-\\-help\nShow the help of the command it follows.\n"
            ".TP\n.B \\-v, \\-\\-version\nShow the version line.\n");
}

// A long description's lines: paragraphs, breaks, and indented lines kept
// as typed.
TEST(ManPageTest, LongDescriptions) {
  auto root = makeCommand("app", "Does things.");
  // The long description replaces "Short." in the output; its blank lines turn into .sp.
  auto shell = makeCommand("shell", "Short.", "Loads it.\n\n  source <(app shell)\n\nDone.\n");
  shell->run = [](Call&) {};
  root->add(std::move(shell));
  EXPECT_EQ(manSections(*root),
            ".SH COMMANDS\n"
            ".TP\n.B app shell\nLoads it.\n.sp\n.nf\n  source <(app shell)\n.fi\n.sp\nDone.\n"
            ".SH OPTIONS\n"
            ".TP\n.B \\-h, \\-\\-help\nShow the help of the command it follows.\n");
}

}  // namespace
}  // namespace kestrel::platform::cli
