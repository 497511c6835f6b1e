/*
 * Runs parseFlags over tables of command lines against the create command of the sample tree. The
 * first test covers the word syntax and the error texts, the other two the rules between flags,
 * which they set up by writing to excludes and needs before parsing. A fresh tree is built for
 * every row, because parsing leaves values and given marks in the flags.
 */
#include "platform/cli/flag_parser.h"

#include <gtest/gtest.h>

#include "platform/cli/sample_tree_test_rig.h"

namespace kestrel::platform::cli {
namespace {

using W = std::vector<std::string>;

// create has --username/-u (text), --all/-a (switch) and here --help/-h.
struct ParseCase {
  // The words after the command's own name, as parseFlags receives them.
  W words;
  std::string wantUsername;
  bool wantAll;
  bool wantHelp;
  W wantArgs;
  // When this isn't empty, parsing must fail with exactly this text and the other expectations of
  // the row are not looked at.
  std::string wantError;
};

// Reads the results from three places: the arguments from the return value, the username from the
// variable in the tree, and the switches from the flags themselves.
TEST(ParseFlagsTest, Cases) {
  // Some rows turn on details of the parser. In "-username" the shorthand u takes the rest,
  // "sername", so "a" is left as an argument. In "-az" the switch a is consumed first, so the
  // error shows only the remaining "-z". The row with an accented letter shows that shorthands are
  // matched byte by byte: the message quotes the first byte of the letter alone, then the whole
  // rest of the word.
  const ParseCase cases[] = {
      {{}, "", false, false, {}, ""},
      {{"--username", "bob"}, "bob", false, false, {}, ""},
      {{"--username=bob"}, "bob", false, false, {}, ""},
      {{"--username="}, "", false, false, {}, ""},
      {{"-u", "bob"}, "bob", false, false, {}, ""},
      {{"-ubob"}, "bob", false, false, {}, ""},
      {{"-u=bob"}, "bob", false, false, {}, ""},
      {{"-u="}, "=", false, false, {}, ""},
      {{"-u", "-a"}, "-a", false, false, {}, ""},
      {{"--username", "--"}, "--", false, false, {}, ""},
      {{"-ha", "x"}, "", true, true, {"x"}, ""},
      {{"-hu", "x"}, "x", false, true, {}, ""},
      {{"-uh"}, "h", false, false, {}, ""},
      {{"-username", "a"}, "sername", false, false, {"a"}, ""},
      {{"-u", "a", "-u", "b"}, "b", false, false, {}, ""},
      {{"x", "-a", "", "-", "y"}, "", true, false, {"x", "", "-", "y"}, ""},
      {{"--", "-u", "a"}, "", false, false, {"-u", "a"}, ""},
      {{"--help=false", "--all=T"}, "", true, false, {}, ""},
      {{"--help=1"}, "", false, true, {}, ""},
      {{"-h=0"}, "", false, false, {}, ""},
      {{"--USERNAME", "a"}, "", false, false, {}, "unknown flag: --USERNAME"},
      {{"--zone=a"}, "", false, false, {}, "unknown flag: --zone"},
      {{"-z"}, "", false, false, {}, "unknown shorthand flag: 'z' in -z"},
      {{"-az"}, "", false, false, {}, "unknown shorthand flag: 'z' in -z"},
      {{"-é"}, "", false, false, {}, "unknown shorthand flag: 'Ã' in -é"},
      {{"-\t"}, "", false, false, {}, "unknown shorthand flag: '\\t' in -\t"},
      {{"-h="}, "", false, false, {}, "unknown shorthand flag: '=' in -="},
      {{"--username"}, "", false, false, {}, "flag needs an argument: --username"},
      {{"-u"}, "", false, false, {}, "flag needs an argument: 'u' in -u"},
      {{"-au"}, "", false, false, {}, "flag needs an argument: 'u' in -u"},
      {{"---x"}, "", false, false, {}, "bad flag syntax: ---x"},
      {{"--=x"}, "", false, false, {}, "bad flag syntax: --=x"},
      {{"-h=foo"},
       "",
       false,
       false,
       {},
       "invalid argument \"foo\" for \"-h, --help\" flag: parsing \"foo\": invalid syntax"},
      {{"--all=yes"},
       "",
       false,
       false,
       {},
       "invalid argument \"yes\" for \"-a, --all\" flag: parsing \"yes\": invalid syntax"},
      {{"-h", "--username"}, "", false, true, {}, "flag needs an argument: --username"},
  };
  for (const auto& c : cases) {
    auto t = testing::makeSampleTree();
    Command& create = *t->root->child("create");
    // Declared here so that the rows with -h and --help find a flag; parseFlags itself adds none.
    declareHelpFlag(create);
    auto r = parseFlags(create, c.words);
    const std::string label = testing::joined(c.words);
    if (!c.wantError.empty()) {
      ASSERT_FALSE(r.ok()) << label;
      EXPECT_EQ(r.error().text(), c.wantError) << label;
      // The result holds no arguments after an error, so the checks below must be skipped.
      continue;
    }
    // Must be an ASSERT: the next line dereferences the result, which is allowed only on success.
    ASSERT_TRUE(r.ok()) << label << ": " << r.error().text();
    EXPECT_EQ(*r, c.wantArgs) << label;
    EXPECT_EQ(t->username, c.wantUsername) << label;
    EXPECT_EQ(create.flag("all")->on, c.wantAll) << label;
    EXPECT_EQ(create.flag("help")->on, c.wantHelp) << label;
  }
}

// In the row with "-au" and an empty word, a is switched on and u takes the empty word as its
// value. That still marks username as given, so the pair is refused. After "--" the word "-u" is a
// plain argument and excludes nothing.
TEST(ParseFlagsTest, FlagsThatExcludeEachOther) {
  // create's --all excludes --username here: given together, in any order
  // and whatever their values, they are an error; one alone is not.
  const struct {
    W words;
    std::string wantError;
  } cases[] = {
      {{"-a"}, ""},
      {{"-u", "x"}, ""},
      {{"--all=false"}, ""},
      {{"-a", "-u", "x"}, "--all and --username cannot be given together"},
      {{"-u", "x", "-a"}, "--all and --username cannot be given together"},
      {{"-au", ""}, "--all and --username cannot be given together"},
      {{"--all=false", "--username="}, "--all and --username cannot be given together"},
      {{"-a", "--", "-u", "x"}, ""},
      // The first error is the one reported.
      {{"-a", "-u", "x", "--nope"}, "unknown flag: --nope"},
  };
  for (const auto& c : cases) {
    auto t = testing::makeSampleTree();
    Command& create = *t->root->child("create");
    // Declared on one side only. Both orders on the command line are still refused, since the
    // check runs after the last word and looks at the given marks, not at positions.
    create.flag("all")->excludes = {"username"};
    auto r = parseFlags(create, c.words);
    const std::string label = testing::joined(c.words);
    if (c.wantError.empty()) {
      // A failed EXPECT here lets the remaining rows run; the label tells which row it was.
      EXPECT_TRUE(r.ok()) << label << ": " << r.error().text();
    } else {
      ASSERT_FALSE(r.ok()) << label;
      EXPECT_EQ(r.error().text(), c.wantError) << label;
    }
  }
}

// Covers a list of several exclusions and a one-way need: --file alone is accepted, --all alone is
// not. With -u and -n together nothing is refused, since the two exclude only --file and not each
// other.
TEST(ParseFlagsTest, FlagsThatExcludeSeveralOrNeedAnother) {
  // Here create's --file excludes both --username and --name, and --all
  // needs --file: given without it, whatever its value, it is an error.
  const struct {
    W words;
    std::string wantError;
  } cases[] = {
      {{"-f", "x"}, ""},
      {{"-f", "x", "-u", "y"}, "--file and --username cannot be given together"},
      {{"-n", "y", "--file=x"}, "--file and --name cannot be given together"},
      {{"-u", "y", "-n", "z"}, ""},
      {{"-a"}, "--all cannot be given without --file"},
      {{"--all=false"}, "--all cannot be given without --file"},
      {{"-a", "-f", "x"}, ""},
      {{"-f", "x", "-a"}, ""},
      // Exclusions are looked at before what a flag needs.
      {{"-a", "-u", "y", "-f", "x"}, "--file and --username cannot be given together"},
  };
  for (const auto& c : cases) {
    auto t = testing::makeSampleTree();
    Command& create = *t->root->child("create");
    // Handed over by address below, so they are declared in the loop body, where they outlive the
    // parseFlags call.
    std::string file, name;
    create.addTextFlag("file", 'f', "File of things.", &file);
    create.addTextFlag("name", 'n', "Another name.", &name);
    // The order matters for the message when several are given: the first name in this list whose
    // flag is given is the one reported.
    create.flag("file")->excludes = {"username", "name"};
    create.flag("all")->needs = "file";
    auto r = parseFlags(create, c.words);
    const std::string label = testing::joined(c.words);
    if (c.wantError.empty()) {
      EXPECT_TRUE(r.ok()) << label << ": " << r.error().text();
    } else {
      ASSERT_FALSE(r.ok()) << label;
      EXPECT_EQ(r.error().text(), c.wantError) << label;
    }
  }
}

}  // namespace
}  // namespace kestrel::platform::cli
