/*
 * Runs whole command lines through startUp and run on a fake console, and compares the output, the
 * status and the order of the hooks and actions. Most tests go through runKestrel, which swaps the
 * hooks and actions for recorders, so that no sign-in or user change takes place. The expected
 * help and usage texts are spelled out once as constants and put together per case. The last two
 * tests call startUp themselves, because they need the real zone hook or the redactor.
 */
#include "cmd/program.h"

#include <gtest/gtest.h>

#include <optional>

#include "build_settings.h"
#include "cmd/root_help.h"
#include "fake_console.h"
#include "fake_transport.h"
#include "platform/cli/completion_scripts.h"
#include "platform/process/process.h"

namespace kestrel::cmd {
namespace {

using W = std::vector<std::string>;
using namespace std::chrono;

// The year the clock is set to and the year the expected root help is made with; both have to come
// from here, or the help comparisons fail.
constexpr int kYear = 2031;

// A run of the whole tree, with hooks and actions that record their calls.
struct Outcome {
  // Standard output and error output are kept apart, because many cases check that one of them
  // stays empty.
  std::string out, err;
  // What run returned, or the status of the RunEnd that cut it short.
  int status;
  // The names of the hooks and actions in the order they ran; empty when the command line was
  // answered without any.
  std::vector<std::string> calls;
  RunState state;
  std::optional<SignInAnswers> signInAnswers;  // as the sign-in hook was told
  bool selectsZone = false;                    // likewise
};

// Builds a new program for every call, so no flag value or recorded call passes from one command
// line to the next. The recorders can go in after startUp because the tree looks up its hooks and
// row actions when it runs.
Outcome runKestrel(const W& words, std::map<std::string, std::string> env = {}) {
  // Noon in the middle of the year, so that the local year is kYear in whatever time zone the test
  // runs.
  const platform::clock::ManualClock clock(sys_days{year{kYear} / July / 1} + 12h);
  testing::FakeConsole console;
  auto program = startUp(clock, platform::process::fixedEnvironment(std::move(env)), console);
  std::vector<std::string> calls;
  // The text is captured by value because the closure outlives this call; the list is captured by
  // reference and so must outlive the run.
  auto record = [&calls](std::string what) {
    return [&calls, what](CommandScope&) { calls.push_back(what); };
  };
  std::optional<SignInAnswers> signInAnswers;
  bool selectsZone = false;
  // Also notes both arguments, so a test can check what the tree told the sign-in and not just
  // that it ran.
  program->hooks.signIn = [&calls, &signInAnswers, &selectsZone](CommandScope&,
                                                                 SignInAnswers answers, bool zone) {
    calls.push_back("signIn");
    signInAnswers = answers;
    selectsZone = zone;
  };
  // The zone goes into the recorded text: `list --zone alpha` gives "zoneInfoPreRun(alpha)", and
  // no zone gives "zoneInfoPreRun()".
  program->hooks.selectZone = [&calls](CommandScope&, const std::string& zone) {
    calls.push_back("zoneInfoPreRun(" + zone + ")");
  };
  // Keyed by command name. The names on the right are the labels the tests expect in the list of
  // calls.
  const std::map<std::string, std::string> actions{
      {"list", "runListUsers"}, {"create", "runCreateUserCmd"}, {"delete", "runDeleteUser"},
      {"reset", "runResetPwd"}, {"zones", "runListZones"},      {"status", "runSignInStatus"},
      {"logout", "runSignOut"}};
  // Every row of the command table is replaced. A row whose name is not in the map makes at()
  // throw, so a new command needs an entry above before any test here can run.
  for (CommandRow& row : program->commands) row.action = record(actions.at(row.name));
  int status;
  // A run may end by exception instead of returning; both ways become one status, so the tests
  // need not tell them apart.
  try {
    status = run(*program, words, console);
  } catch (const platform::process::RunEnd& end) {
    status = end.status;
  }
  // Everything is copied out here, since the console and the program end with this function.
  return {console.outText(), console.errText(), status,     calls,
          program->state,    signInAnswers,     selectsZone};
}

// Names the failing case. Brackets keep the word limits visible: the words list, -z and a give
// "kestrel [list] [-z] [a]", and a single empty word gives "kestrel []".
std::string label(const W& words) {
  std::string s = "kestrel";
  for (const auto& w : words) s += " [" + w + "]";
  return s;
}

// Shared by the three root texts below. It must stay above them, since these constants are
// initialised in the order they are written. The commands are sorted by name, with the built-in
// completion and help among them.
const std::string kCommandList =
    "Available Commands:\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  create      Creates a machine user in an identity zone.\n"
    "  delete      Deletes a machine user in an identity zone.\n"
    "  help        Help about any command\n"
    "  list        Lists all machine users in an identity zone.\n"
    "  logout      Signs out: removes the cached user credentials.\n"
    "  reset       Resets the password for a machine user in an identity zone.\n"
    "  status      Shows who is signed in, until when, and where machine users may be "
    "created.\n"
    "  zones       Lists the identity zones you administer.\n";

// The root's help as its own flag prints it: the long text, an empty line, then the usage. Here
// both --help and --version are listed.
const std::string kRootHelp = rootHelpText(kYear) +
                              "\n"
                              "Usage:\n"
                              "  kestrel [flags]\n"
                              "  kestrel [command]\n"
                              "\n" +
                              kCommandList +
                              "\n"
                              "Flags:\n"
                              "  -h, --help      help for kestrel\n"
                              "  -v, --version   version for kestrel\n"
                              "\n"
                              "Use \"kestrel [command] --help\" for more information about a "
                              "command.\n";

// The usage block of the root once --help and --version are declared.
std::string kRootUsageWithFlags() { return kRootHelp.substr(rootHelpText(kYear).size() + 1); }

// `help` alone: the root's flag block has only --help.
const std::string kRootHelpByHelpCommand = rootHelpText(kYear) +
                                           "\n"
                                           "Usage:\n"
                                           "  kestrel [flags]\n"
                                           "  kestrel [command]\n"
                                           "\n" +
                                           kCommandList +
                                           "\n"
                                           "Flags:\n"
                                           "  -h, --help   help for kestrel\n"
                                           "\n"
                                           "Use \"kestrel [command] --help\" for more information "
                                           "about a command.\n";

// The root's usage before any flag is declared on it.
const std::string kRootUsageWithoutFlags =
    "Usage:\n"
    "  kestrel\n"
    "  kestrel [command]\n"
    "\n" +
    kCommandList +
    "\n"
    "Use \"kestrel [command] --help\" for more information about a command.\n";

// The flags are sorted by their long names. One without a short form is indented so that its
// dashes line up with the others, and the widest entry, --generate-password, sets where the
// descriptions start.
const std::string kCreateUsage =
    "Usage:\n"
    "  kestrel create [flags]\n"
    "\n"
    "Flags:\n"
    "  -f, --file string         Create the users of a file, one a line (\"-\": standard "
    "input).\n"
    "      --generate-password   Generate the user's password and show it once.\n"
    "  -h, --help                help for create\n"
    "  -o, --output string       Output format: text or json (the result alone on standard "
    "output).\n"
    "  -p, --password string     Password of user to create.\n"
    "      --skip-existing       With --file: a user that exists already is no failure.\n"
    "  -u, --username string     Username/email of user to create.\n"
    "  -z, --zone string         Zone to create user in.\n";

// Has no password flags, and --skip-missing where create has --skip-existing. Without the wide
// --generate-password the description column moves left, so rows cannot be copied from create
// unchanged.
const std::string kDeleteUsage =
    "Usage:\n"
    "  kestrel delete [flags]\n"
    "\n"
    "Flags:\n"
    "  -f, --file string       Delete the users of a file, one a line (\"-\": standard input).\n"
    "  -h, --help              help for delete\n"
    "  -o, --output string     Output format: text or json (the result alone on standard "
    "output).\n"
    "      --skip-missing      With --file: a user that does not exist is no failure.\n"
    "  -u, --username string   Username/email of user to delete.\n"
    "  -z, --zone string       Zone to delete user from.\n";

// The shortest of the four: list changes nothing, so it takes neither a user name nor a file.
const std::string kListUsage =
    "Usage:\n"
    "  kestrel list [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help            help for list\n"
    "  -o, --output string   Output format: text or json (the result alone on standard "
    "output).\n"
    "  -z, --zone string     Zone to list users from.\n";

// Combines the two password flags of create with the --skip-missing of delete.
const std::string kResetUsage =
    "Usage:\n"
    "  kestrel reset [flags]\n"
    "\n"
    "Flags:\n"
    "  -f, --file string         Reset the passwords of the users of a file, one a line (\"-\": "
    "standard input).\n"
    "      --generate-password   Generate the new password and show it once.\n"
    "  -h, --help                help for reset\n"
    "  -o, --output string       Output format: text or json (the result alone on standard "
    "output).\n"
    "  -p, --password string     New password to set.\n"
    "      --skip-missing        With --file: a user that does not exist is no failure.\n"
    "  -u, --username string     Username/email of user whose password will be reset.\n"
    "  -z, --zone string         Zone of user whose password will be reset.\n";

// Used twice: after the long text for `help --help`, and after the error when `help` is given a
// flag it does not know.
const std::string kHelpUsage =
    "Usage:\n"
    "  kestrel help [command] [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for help\n";

// The whole text, not just the usage, because it is also the answer when no shell or an unknown
// one is named.
const std::string kCompletionHelp =
    "Generate the autocompletion script for kestrel for the specified shell.\n"
    "See each sub-command's help for details on how to use the generated script.\n"
    "\n"
    "Usage:\n"
    "  kestrel completion [command]\n"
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
    "Use \"kestrel completion [command] --help\" for more information about a command.\n";

// The usage of one shell's subcommand. The shell's name stands only at places that do not affect
// the columns, so the fixed padding fits every shell.
std::string shellUsage(const std::string& shell) {
  std::string helpLine = "  -h, --help              help for " + shell + "\n";
  return "Usage:\n"
         "  kestrel completion " +
         shell +
         " [flags]\n"
         "\n"
         "Flags:\n" +
         helpLine + "      --no-descriptions   disable completion descriptions\n";
}

// Takes the loading instructions from the library and joins them to the usage with exactly one
// empty line, however many line breaks the instructions end with.
std::string shellHelp(platform::cli::Shell shell) {
  std::string description = platform::cli::completionLoadingHelp(shell, "kestrel");
  while (description.ends_with("\n")) description.pop_back();
  return description + "\n\n" + shellUsage(std::string(platform::cli::shellName(shell)));
}

// Help asked for by flag, or by a bare `completion`, goes to standard output with status 0 and
// runs no hook, so it needs no sign-in.
TEST(KestrelTreeTest, HelpOfEveryCommand) {
  using platform::cli::Shell;
  // The less plain rows: a help flag ahead of the command word shows the root's help, not the
  // command's; help wins over version in -vh; in -hz the z still takes the next word as its value;
  // and an unknown shell after `completion` is no error.
  const struct {
    W words;
    std::string want;
  } cases[] = {
      {{"--help"}, kRootHelp},
      {{"-h"}, kRootHelp},
      {{"-h", "list"}, kRootHelp},
      {{"-vh"}, kRootHelp},
      {{"create", "--help"}, "Creates a machine user in an identity zone.\n\n" + kCreateUsage},
      {{"delete", "-h"}, "Deletes a machine user in an identity zone.\n\n" + kDeleteUsage},
      {{"list", "-h"}, "Lists all machine users in an identity zone.\n\n" + kListUsage},
      {{"list", "-hz", "x"}, "Lists all machine users in an identity zone.\n\n" + kListUsage},
      {{"reset", "-h"},
       "Resets the password for a machine user in an identity zone.\n\n" + kResetUsage},
      {{"help", "--help"},
       "Help provides help for any command in the application.\n"
       "Simply type kestrel help [path to command] for full details.\n\n" +
           kHelpUsage},
      {{"completion"}, kCompletionHelp},
      {{"completion", "--help"}, kCompletionHelp},
      {{"completion", "foo"}, kCompletionHelp},
      {{"completion", "-h", "bash"}, kCompletionHelp},
      {{"completion", "bash", "-h"}, shellHelp(Shell::kBash)},
      {{"completion", "fish", "-h"}, shellHelp(Shell::kFish)},
      {{"completion", "powershell", "-h"}, shellHelp(Shell::kPowerShell)},
      {{"completion", "zsh", "--help"}, shellHelp(Shell::kZsh)},
  };
  for (const auto& c : cases) {
    const Outcome r = runKestrel(c.words);
    EXPECT_EQ(r.out, c.want) << label(c.words);
    EXPECT_EQ(r.err, "") << label(c.words);
    EXPECT_EQ(r.status, 0) << label(c.words);
    EXPECT_TRUE(r.calls.empty()) << label(c.words);
  }
}

// shellHelp builds its expectation from the same library text that the tool prints, so the test
// above would pass whatever that text said. These lines pin the commands a user has to type.
TEST(KestrelTreeTest, ShellHelpSaysHowToLoadTheScript) {
  using platform::cli::Shell;
  EXPECT_NE(runKestrel({"completion", "bash", "-h"}).out.find("source <(kestrel completion bash)"),
            std::string::npos);
  EXPECT_NE(runKestrel({"completion", "zsh", "-h"}).out.find("source <(kestrel completion zsh)"),
            std::string::npos);
  EXPECT_NE(runKestrel({"completion", "fish", "-h"}).out.find("kestrel completion fish | source"),
            std::string::npos);
  EXPECT_NE(runKestrel({"completion", "powershell", "-h"})
                .out.find("kestrel completion powershell | Out-String | Invoke-Expression"),
            std::string::npos);
}

// Unlike the help flag, `help` runs as a command, and so the sign-in hook comes first. No zone is
// selected and no action runs, even when the topic is a command that has both.
TEST(KestrelTreeTest, HelpCommandSignsInFirst) {
  // Words after the topic that name no further subcommand are ignored, as in `help list extra`. A
  // double dash before the topic changes nothing.
  const struct {
    W words;
    std::string want;
  } cases[] = {
      {{"help"}, kRootHelpByHelpCommand},
      {{"help", "delete"}, "Deletes a machine user in an identity zone.\n\n" + kDeleteUsage},
      {{"help", "completion", "zsh"}, shellHelp(platform::cli::Shell::kZsh)},
      {{"help", "list", "extra"}, "Lists all machine users in an identity zone.\n\n" + kListUsage},
      {{"help", "--", "list"}, "Lists all machine users in an identity zone.\n\n" + kListUsage},
  };
  for (const auto& c : cases) {
    const Outcome r = runKestrel(c.words);
    EXPECT_EQ(r.out, c.want) << label(c.words);
    EXPECT_EQ(r.err, "") << label(c.words);
    EXPECT_EQ(r.status, 0) << label(c.words);
    EXPECT_EQ(r.calls, W{"signIn"}) << label(c.words);
  }
}

// An unknown topic is reported on the error output, yet the status stays 0.
TEST(KestrelTreeTest, UnknownHelpTopic) {
  // All the words of the topic are shown, each quoted on its own. A word with a line break comes
  // out in double quotes with the break escaped, so the message keeps to one line.
  const struct {
    W words;
    std::string topic;
  } cases[] = {
      {{"help", "foo"}, "[`foo`]"},
      {{"help", "foo", "bar"}, "[`foo` `bar`]"},
      {{"help", "lst"}, "[`lst`]"},
      {{"help", "a\nb"}, "[\"a\\nb\"]"},
  };
  for (const auto& c : cases) {
    const Outcome r = runKestrel(c.words);
    EXPECT_EQ(r.out, "") << label(c.words);
    // The usage here lists no flags at all, not even --help, unlike the two root texts with a flag
    // block.
    EXPECT_EQ(r.err, "Unknown help topic " + c.topic + "\n" + kRootUsageWithoutFlags)
        << label(c.words);
    EXPECT_EQ(r.status, 0) << label(c.words);
    EXPECT_EQ(r.calls, W{"signIn"}) << label(c.words);
  }
}

// The version is printed without signing in.
TEST(KestrelTreeTest, Version) {
  const std::string line = std::string("kestrel version ") + settings::kVersionText + "\n";
  // Pins the setting itself. The loop below builds its expectation from kVersionText and would
  // follow any change to it, so a new version text has to be entered here as well.
  EXPECT_EQ(line, "kestrel version 230203-e24666a\n");
  // The flag wins over a command word that follows it, and --help=false leaves the way free for
  // the version.
  for (const W& words : {W{"--version"}, W{"-v"}, W{"-v", "list"}, W{"--help=false", "--version"},
                         W{"--version=true"}}) {
    const Outcome r = runKestrel(words);
    EXPECT_EQ(r.out, line) << label(words);
    EXPECT_EQ(r.err, "") << label(words);
    EXPECT_EQ(r.status, 0) << label(words);
    EXPECT_TRUE(r.calls.empty()) << label(words);
  }
}

// A command line that cannot be parsed gives status 1, writes only to the error output and runs no
// hook, so a typing mistake never costs a sign-in.
TEST(KestrelTreeTest, MalformedCommandLines) {
  // Ends the errors about an unknown root command. Flag errors, and extra words after a shell's
  // name, show the usage of the command concerned instead, followed by an empty line.
  const std::string runHint = "Run 'kestrel --help' for usage.\n";
  // Suggestions cover near misses (lst), other case (List) and beginnings (d, re); c gets two,
  // with create first, while he gets none although help starts with it. In `--zone list` the word
  // list counts as the flag's value, so no command is found and the root rejects the flag. The
  // letter é is two bytes in UTF-8 and the shorthand is read by the byte, so the message shows Ã,
  // the character numbered like the first byte, 0xC3.
  const struct {
    W words;
    std::string wantErr;
  } cases[] = {
      {{"lst"},
       "Error: unknown command \"lst\" for \"kestrel\"\n\nDid you mean this?\n\tlist\n\n" +
           runHint},
      {{"List"},
       "Error: unknown command \"List\" for \"kestrel\"\n\nDid you mean this?\n\tlist\n\n" +
           runHint},
      {{"d"},
       "Error: unknown command \"d\" for \"kestrel\"\n\nDid you mean this?\n\tdelete\n\n" +
           runHint},
      {{"re"},
       "Error: unknown command \"re\" for \"kestrel\"\n\nDid you mean this?\n\treset\n\n" +
           runHint},
      {{"c"},
       "Error: unknown command \"c\" for \"kestrel\"\n\nDid you mean this?\n\tcreate\n"
       "\tcompletion\n\n" +
           runHint},
      {{"he"}, "Error: unknown command \"he\" for \"kestrel\"\n" + runHint},
      {{"xyzzy"}, "Error: unknown command \"xyzzy\" for \"kestrel\"\n" + runHint},
      {{"x y"}, "Error: unknown command \"x y\" for \"kestrel\"\n" + runHint},
      {{"--zone", "a", "lst"},
       "Error: unknown command \"lst\" for \"kestrel\"\n\nDid you mean this?\n\tlist\n\n" +
           runHint},
      {{"-z", "list"}, "Error: unknown shorthand flag: 'z' in -z\n" + kRootUsageWithFlags() + "\n"},
      {{"--zone", "list"}, "Error: unknown flag: --zone\n" + kRootUsageWithFlags() + "\n"},
      {{"list", "--zone"}, "Error: flag needs an argument: --zone\n" + kListUsage + "\n"},
      {{"list", "-z"}, "Error: flag needs an argument: 'z' in -z\n" + kListUsage + "\n"},
      {{"list", "-h", "--zone"}, "Error: flag needs an argument: --zone\n" + kListUsage + "\n"},
      {{"list", "-v"}, "Error: unknown shorthand flag: 'v' in -v\n" + kListUsage + "\n"},
      {{"list", "--ZONE", "a"}, "Error: unknown flag: --ZONE\n" + kListUsage + "\n"},
      {{"list", "--zone-x=a"}, "Error: unknown flag: --zone-x\n" + kListUsage + "\n"},
      {{"list", "-é"}, "Error: unknown shorthand flag: 'Ã' in -é\n" + kListUsage + "\n"},
      {{"list", "---zone"}, "Error: bad flag syntax: ---zone\n" + kListUsage + "\n"},
      {{"list", "--=a"}, "Error: bad flag syntax: --=a\n" + kListUsage + "\n"},
      {{"create", "-u"}, "Error: flag needs an argument: 'u' in -u\n" + kCreateUsage + "\n"},
      {{"delete", "-p", "x"}, "Error: unknown shorthand flag: 'p' in -p\n" + kDeleteUsage + "\n"},
      {{"reset", "--password"}, "Error: flag needs an argument: --password\n" + kResetUsage + "\n"},
      {{"list", "-h=foo"},
       "Error: invalid argument \"foo\" for \"-h, --help\" flag: parsing \"foo\": invalid "
       "syntax\n" +
           kListUsage + "\n"},
      {{"completion", "bash", "--no-descriptions=maybe"},
       "Error: invalid argument \"maybe\" for \"--no-descriptions\" flag: parsing \"maybe\": "
       "invalid syntax\n" +
           shellUsage("bash") + "\n"},
      {{"help", "list", "-z", "x"},
       "Error: unknown shorthand flag: 'z' in -z\n" + kHelpUsage + "\n"},
      {{"completion", "bash", "extra"},
       "Error: unknown command \"extra\" for \"kestrel completion bash\"\n" + shellUsage("bash") +
           "\n"},
      {{"completion", "fish", "--no-descriptions", "x", "y"},
       "Error: unknown command \"x\" for \"kestrel completion fish\"\n" + shellUsage("fish") +
           "\n"},
  };
  for (const auto& c : cases) {
    const Outcome r = runKestrel(c.words);
    EXPECT_EQ(r.status, 1) << label(c.words);
    EXPECT_EQ(r.out, "") << label(c.words);
    EXPECT_EQ(r.err, c.wantErr) << label(c.words);
    // An empty list shows that the whole line is parsed before the first hook.
    EXPECT_TRUE(r.calls.empty()) << label(c.words);
  }
}

// Fixes the order: sign-in, then the zone hook with the value of the zone flag, then the action.
TEST(KestrelTreeTest, CommandsRunHooksInOrderWithFlagValues) {
  // An empty word, a single dash, or anything after a double dash names no command, so the root
  // runs and just signs in. A flag that needs a value takes the next word whatever it looks like,
  // even -u or a double dash. With one dash, -zone is -z with the value "one", and the a after it
  // is a spare word. Of two zone flags the last one counts.
  const struct {
    W words;
    W wantCalls;
  } cases[] = {
      {{}, {"signIn"}},
      {{""}, {"signIn"}},
      {{"-"}, {"signIn"}},
      {{"--", "x"}, {"signIn"}},
      {{"--", "list"}, {"signIn"}},
      {{"list"}, {"signIn", "zoneInfoPreRun()", "runListUsers"}},
      {{"list", "--zone", "alpha", "more", "words"},
       {"signIn", "zoneInfoPreRun(alpha)", "runListUsers"}},
      {{"--zone", "a", "list"}, {"signIn", "zoneInfoPreRun(a)", "runListUsers"}},
      {{"list", "--zone="}, {"signIn", "zoneInfoPreRun()", "runListUsers"}},
      {{"list", "-zalpha"}, {"signIn", "zoneInfoPreRun(alpha)", "runListUsers"}},
      {{"list", "-z=alpha"}, {"signIn", "zoneInfoPreRun(alpha)", "runListUsers"}},
      {{"list", "-zone", "a"}, {"signIn", "zoneInfoPreRun(one)", "runListUsers"}},
      {{"list", "--zone", "-u"}, {"signIn", "zoneInfoPreRun(-u)", "runListUsers"}},
      {{"list", "--zone", "--"}, {"signIn", "zoneInfoPreRun(--)", "runListUsers"}},
      {{"list", "-z", "a", "-z", "b"}, {"signIn", "zoneInfoPreRun(b)", "runListUsers"}},
      {{"list", "--", "--zone", "a"}, {"signIn", "zoneInfoPreRun()", "runListUsers"}},
      {{"list", "--help=false"}, {"signIn", "zoneInfoPreRun()", "runListUsers"}},
      {{"create", "-z", "beta"}, {"signIn", "zoneInfoPreRun(beta)", "runCreateUserCmd"}},
      {{"delete", "--zone=gamma"}, {"signIn", "zoneInfoPreRun(gamma)", "runDeleteUser"}},
      {{"reset", "-zdelta"}, {"signIn", "zoneInfoPreRun(delta)", "runResetPwd"}},
      {{"completion", "zsh"}, {}},
      // zones signs in but selects no zone; status and logout never sign in.
      {{"zones", "-o", "json"}, {"signIn", "runListZones"}},
      {{"status"}, {"runSignInStatus"}},
      {{"status", "--output=json"}, {"runSignInStatus"}},
      {{"logout"}, {"runSignOut"}},
  };
  for (const auto& c : cases) {
    // Standard output is left unchecked here, since `completion zsh` prints its script there.
    const Outcome r = runKestrel(c.words);
    EXPECT_EQ(r.status, 0) << label(c.words);
    EXPECT_EQ(r.err, "") << label(c.words);
    EXPECT_EQ(r.calls, c.wantCalls) << label(c.words);
  }
}

// A pipe into the bare root holds the sign-in's answers; a pipe into any
// other command holds that command's own input. Only the four subcommands go
// on to select a zone (and so want the zone service's connection early).
TEST(KestrelTreeTest, OnlyTheBareRootTakesSignInAnswersFromAnyInput) {
  const struct {
    W words;
    // The answers argument the sign-in hook should receive.
    SignInAnswers want;
    // The flag the sign-in hook is given in advance, which is not the same as the zone hook having
    // run.
    bool selectsZone;
  } cases[] = {
      {{}, SignInAnswers::kAnyInput, false},
      {{"--", "list"}, SignInAnswers::kAnyInput, false},
      {{"list", "-z", "a"}, SignInAnswers::kTerminalOnly, true},
      {{"create", "-z", "a"}, SignInAnswers::kTerminalOnly, true},
      {{"delete", "-z", "a"}, SignInAnswers::kTerminalOnly, true},
      {{"reset", "-z", "a"}, SignInAnswers::kTerminalOnly, true},
      {{"zones"}, SignInAnswers::kTerminalOnly, false},
      {{"help"}, SignInAnswers::kTerminalOnly, false},
      {{"help", "list"}, SignInAnswers::kTerminalOnly, false},
  };
  for (const auto& c : cases) {
    const Outcome r = runKestrel(c.words);
    // Stops the test when the sign-in hook never ran, because the next line opens the optional.
    ASSERT_TRUE(r.signInAnswers.has_value()) << label(c.words);
    EXPECT_EQ(*r.signInAnswers, c.want) << label(c.words);
    EXPECT_EQ(r.selectsZone, c.selectsZone) << label(c.words);
  }
}

// Each command has its own zone, user name and password fields, while output and generatePassword
// are common to them. The values are given in several spellings: as the next word, after an equals
// sign, and joined to the short flag.
TEST(KestrelTreeTest, FlagValuesFillTheRunState) {
  const Outcome create = runKestrel({"create", "-z", "a", "--username=u@x.io", "-psecret"});
  EXPECT_EQ(create.state.createZone, "a");
  EXPECT_EQ(create.state.createUsername, "u@x.io");
  EXPECT_EQ(create.state.createPassword, "secret");
  const Outcome del = runKestrel({"delete", "-u", "bob", "-z", "b"});
  EXPECT_EQ(del.state.deleteZone, "b");
  EXPECT_EQ(del.state.deleteUsername, "bob");
  // The final -p is the value of --password, not a flag of its own, so the password becomes "-p".
  const Outcome reset = runKestrel({"reset", "-zc", "-u", "x", "--password", "-p"});
  EXPECT_EQ(reset.state.resetZone, "c");
  EXPECT_EQ(reset.state.resetUsername, "x");
  EXPECT_EQ(reset.state.resetPassword, "-p");
  const Outcome list = runKestrel({"list", "-z", "alpha"});
  EXPECT_EQ(list.state.listZone, "alpha");
  // The zone given to list must not show up in another command's field, and flags that were not
  // given leave their fields empty or false.
  EXPECT_EQ(list.state.createZone, "");
  EXPECT_EQ(list.state.output, "");
  EXPECT_FALSE(list.state.generatePassword);
  // No zone or user name is given and the run still gets through: missing values are no parsing
  // error, and the recorders ask for none.
  const Outcome generated = runKestrel({"reset", "--generate-password", "-ojson"});
  EXPECT_TRUE(generated.state.generatePassword);
  EXPECT_EQ(generated.state.output, "json");
}

// The last argument of completionScript says whether descriptions are included: they are by
// default, and --no-descriptions turns them off.
TEST(KestrelTreeTest, CompletionScriptPrintedWithoutSigningIn) {
  const Outcome bash = runKestrel({"completion", "bash"});
  EXPECT_EQ(bash.out,
            platform::cli::completionScript(platform::cli::Shell::kBash, "kestrel", true));
  const Outcome bare = runKestrel({"completion", "fish", "--no-descriptions"});
  EXPECT_EQ(bare.out,
            platform::cli::completionScript(platform::cli::Shell::kFish, "kestrel", false));
  EXPECT_TRUE(bash.calls.empty());
  EXPECT_TRUE(bare.calls.empty());
}

// The shell's own requests, sent while the user is typing, so they must neither sign in nor write
// to the error output.
TEST(KestrelTreeTest, CompletionRequestAnswersFromTheTreeWithoutSigningIn) {
  // The last word is the one being completed, and an empty one asks for every choice. So "cr"
  // gives create, with its description after a tab, and "--g" gives --generate-password. Two
  // dashes bring up long flags only, a single dash the short ones too. The value of --zone has no
  // choices to offer, so that answer is just its closing line.
  const struct {
    W words;
    std::string want;
  } cases[] = {
      {{"__complete", "cr"}, "create\tCreates a machine user in an identity zone.\n:4\n"},
      {{"__completeNoDesc", ""},
       "completion\ncreate\ndelete\nhelp\nlist\nlogout\nreset\nstatus\nzones\n:4\n"},
      {{"__completeNoDesc", "list", "--"}, "--help\n--output\n--zone\n:4\n"},
      {{"__completeNoDesc", "zones", "-o", ""}, "text\njson\n:4\n"},
      {{"__completeNoDesc", "create", "--g"}, "--generate-password\n:4\n"},
      {{"__completeNoDesc", "logout", "-"}, "--help\n-h\n:4\n"},
      {{"__completeNoDesc", "reset", "--p"}, "--password\n:4\n"},
      {{"__completeNoDesc", "list", "--zone", ""}, ":0\n"},
      {{"__completeNoDesc", "completion", ""}, "bash\nfish\npowershell\nzsh\n:4\n"},
  };
  for (const auto& c : cases) {
    const Outcome r = runKestrel(c.words);
    EXPECT_EQ(r.out, c.want) << label(c.words);
    EXPECT_EQ(r.err, "") << label(c.words);
    EXPECT_EQ(r.status, 0) << label(c.words);
    EXPECT_TRUE(r.calls.empty()) << label(c.words);
  }
}

// Uses --version because it runs no hook, which leaves the run state as startUp made it.
TEST(KestrelTreeTest, StartUpState) {
  // The profile name is matched with its case: "E2E" in capitals gives the default hosts, and only
  // "e2e" gives the other pair.
  const Outcome production = runKestrel({"--version"}, {{"KESTREL_ENV", "E2E"}});
  EXPECT_EQ(production.state.loginHost, settings::kLoginHost);
  EXPECT_EQ(production.state.zoneServiceHost, settings::kZoneServiceHost);
  const Outcome e2e = runKestrel({"--version"}, {{"KESTREL_ENV", "e2e"}});
  EXPECT_EQ(e2e.state.loginHost, settings::kLoginHostE2E);
  EXPECT_EQ(e2e.state.zoneServiceHost, settings::kZoneServiceHostE2E);
  // The fake console is no terminal, so colour is off.
  EXPECT_FALSE(e2e.state.colorOn);
}

// Start-up wires the zone hook of every subcommand; the hook reaches the
// directory through its operation slot, so a replaced slot is what it sees.
TEST(KestrelTreeTest, ZoneHookGoesThroughItsSlot) {
  // No particular time is set, as nothing checked here depends on it.
  const platform::clock::ManualClock clock;
  for (const char* name : {"list", "create", "delete", "reset"}) {
    testing::FakeConsole console;
    auto program = startUp(clock, platform::process::fixedEnvironment({}), console);
    // Only the sign-in is emptied. The zone hook and the actions stay the real ones, as they are
    // what this test is about.
    program->hooks.signIn = [](CommandScope&, SignInAnswers, bool) {};
    auto transport = std::make_unique<testing::FakeTransport>();
    // Answers every request with an error, so a request made outside the replaced slots fails at
    // once.
    transport->fallback = [](const platform::http::Request&) {
      return platform::Result<platform::http::Response>(platform::Error("offline"));
    };
    program->services.transportInstance = std::move(transport);
    // The flag value "a" matches nothing but this zone's subdomain. The id is found nowhere else
    // in the set-up, so seeing it in the state below proves that the zone came from this slot.
    program->operations.getUserZones = [] {
      records::OrlanIdentityZone zone;
      zone.Zone.Subdomain = "a";
      zone.ID = "zone-a";
      return std::vector<records::OrlanIdentityZone>{zone};
    };
    // Ends the run once an action asks for the zone's token; the transport
    // above keeps anything else off the network.
    program->operations.getToken = [](const records::OrlanIdentityZone&) -> std::string {
      // The status is not checked; it only ends the run before any user is listed or changed.
      platform::process::endRun(7);
    };
    // Returning and ending are both accepted, since the checks concern what happened before the
    // action got this far.
    try {
      (void)run(*program, {name, "-z", "a"}, console);
    } catch (const platform::process::RunEnd&) {
    }
    // A search from the end that starts at position 0 can match only at the start, so this tests a
    // prefix; whatever the action prints afterwards is allowed.
    EXPECT_EQ(console.outText().rfind("Zone selected with flag: a\n", 0), 0u) << name;
    // Must hold before the next line reads the zone's id.
    ASSERT_TRUE(program->state.selectedZone.has_value()) << name;
    EXPECT_EQ(program->state.selectedZone->ID, "zone-a") << name;
  }
}

}  // namespace
}  // namespace kestrel::cmd

namespace kestrel::cmd {
namespace {

// The secrets known before the command line is read are in the redactor the
// console writes through, whichever proxy variable carries them.
TEST(KestrelTreeTest, StartUpKeepsTheSecretsItKnows) {
  const platform::clock::ManualClock clock;
  for (const char* variable : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    testing::FakeConsole console;
    // Shared with the program, so the test can ask the same object what it hides after start-up.
    auto redactor = std::make_shared<platform::text::Redactor>();
    // The password contains a hash, a slash and a question mark, which normally end a part of a
    // URL. It still has to be taken whole, up to the at sign, or a piece of it would stay
    // readable.
    auto program = startUp(clock,
                           platform::process::fixedEnvironment(
                               {{variable, "http://proxy-user:pa#ss/w?rd@proxy:3128"}}),
                           console, redactor);
    EXPECT_EQ(program->services.redactor, redactor);
    // The password and the proxy's user name are each replaced by three stars, while the quotes
    // and the space around them stay.
    EXPECT_EQ(redactor->redacted("'pa#ss/w?rd' proxy-user"), "'***' ***") << variable;
    // The login client's secret comes from the build settings and is hidden without any proxy
    // being involved.
    EXPECT_EQ(redactor->redacted(std::string("x ") + settings::kLoginClientSecret), "x ***");
  }
}

}  // namespace
}  // namespace kestrel::cmd
