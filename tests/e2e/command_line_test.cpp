// Command lines that end before any hook runs, through the real binary:
// what a user sees on each stream, byte for byte, and the exit status.
#include <gtest/gtest.h>

#include "sandbox_fixture.h"

namespace kestrel::e2e {
namespace {

// Runs the built program on command lines that its own command and flag handling answers, and
// checks the text and exit status. A table test compares fixed answers as whole strings; the later
// help and completion tests look for telling parts, because the root help changes with the year
// and the scripts are long. The sandbox's request log shows whether a run stayed off the network.
// The last test hands the printed script to a real bash and completes a word with it. The usage
// text here is shared by the cases in which list refuses its flags.
const char kListUsage[] =
    "Usage:\n"
    "  kestrel list [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help            help for list\n"
    "  -o, --output string   Output format: text or json (the result alone on standard "
    "output).\n"
    "  -z, --zone string     Zone to list users from.\n"
    "\n";

class CommandLine : public SandboxTest {};

// Help and version go to standard output with status 0, refusals to the error stream alone with
// status 1. -v means the version only at the root: after list it is an unknown shorthand.
TEST_F(CommandLine, AnsweredWithoutTheNetwork) {
  struct Case {
    std::vector<std::string> words;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      {{"--version"}, "kestrel version 230203-e24666a\n", "", 0},
      {{"-v"}, "kestrel version 230203-e24666a\n", "", 0},
      {{"create", "--help"},
       "Creates a machine user in an identity zone.\n"
       "\n"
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
       "  -z, --zone string         Zone to create user in.\n",
       "",
       0},
      {{"lst"},
       "",
       "Error: unknown command \"lst\" for \"kestrel\"\n"
       "\n"
       "Did you mean this?\n"
       "\tlist\n"
       "\n"
       "Run 'kestrel --help' for usage.\n",
       1},
      {{"list", "-z"},
       "",
       std::string("Error: flag needs an argument: 'z' in -z\n") + kListUsage,
       1},
      {{"list", "--zone"},
       "",
       std::string("Error: flag needs an argument: --zone\n") + kListUsage,
       1},
      {{"list", "-v"},
       "",
       std::string("Error: unknown shorthand flag: 'v' in -v\n") + kListUsage,
       1},
  };
  for (const auto& c : cases) {
    const RunResult r = kestrel(c.words);
    // Names the command line in a failure message, since all rows share the same three checks.
    const std::string shown = ::testing::PrintToString(c.words);
    EXPECT_EQ(r.out, c.out) << shown;
    EXPECT_EQ(r.err, c.err) << shown;
    EXPECT_EQ(r.status, c.status) << shown;
  }
  // The loop does not clear the log, so this one check covers all seven command lines.
  EXPECT_TRUE(sandbox().requests().empty());
}

TEST_F(CommandLine, RootHelpCarriesTheCurrentYear) {
  const RunResult r = kestrel({"--help"});
  EXPECT_EQ(r.status, 0);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // tm_year counts from 1900, so a value of 124 stands for 2024.
  EXPECT_NE(r.out.find(std::to_string(1900 + local.tm_year)), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Use \"kestrel [command] --help\" for more information about a command.\n"),
            std::string::npos);
}

// The scripts are what a shell's start-up file sources: printing one never
// signs in, prompts or touches the network, whatever the cache holds.
TEST_F(CommandLine, CompletionScriptsPrintOnlyTheScriptWithoutSigningIn) {
  // A run that tried to go out through this proxy would fail to connect, and the status and error
  // stream checked below would show it.
  env_["HTTPS_PROXY"] = "http://127.0.0.1:1";  // nothing listens there
  for (const char* shell : {"bash", "fish", "powershell", "zsh"}) {
    const RunResult r = kestrel({"completion", shell});
    EXPECT_EQ(r.status, 0) << shell;
    EXPECT_EQ(r.err, "") << shell;
    EXPECT_EQ(r.out.find("credentials"), std::string::npos) << shell << ": " << r.out;
    // The checks above would also pass on empty output; this one needs some script to be there.
    EXPECT_NE(r.out.find("__complete"), std::string::npos) << shell;
  }
  const RunResult bash = kestrel({"completion", "bash"});
  // rfind with position 0 matches at the very start only. A line printed ahead of the script would
  // be run by the shell that sources it.
  EXPECT_EQ(bash.out.rfind("# bash completion", 0), 0u) << bash.out.substr(0, 200);
  EXPECT_EQ(cachedToken(), "<missing>");
  EXPECT_TRUE(requestsTo("").empty());
}

TEST_F(CommandLine, BashCompletionCompletesASubcommandInARealBash) {
  // The script calls "kestrel" by name, so the binary's folder goes on PATH.
  if (underWine()) {
    GTEST_SKIP() << "bash runs the program by the name kestrel from PATH, which the Windows "
                    "program under wine does not have; its completion answers are the same "
                    "code as on Linux, covered by the unit tests";
  }
  // Cuts the path at its last slash: /b/bin/kestrel gives /b/bin.
  const std::string bin =
      std::string(KESTREL_BINARY).substr(0, std::string(KESTREL_BINARY).rfind('/'));
  RunOptions o;
  o.program = "/bin/bash";
  // Sets by hand what bash sets when Tab is pressed: word 1 is being completed, and the cursor is
  // at 10, the length of "kestrel cr". complete -p prints how kestrel is registered, and sed takes
  // the function name after -F from it. That function is called with the command, the current word
  // and the previous word, and leaves its candidates in COMPREPLY.
  o.args = {"-c",
            "source <(kestrel completion bash) && COMP_WORDS=(kestrel cr) && COMP_CWORD=1 && "
            "COMP_LINE='kestrel cr' && COMP_POINT=10 && "
            "$(complete -p kestrel | sed 's/.*-F \\([^ ]*\\) .*/\\1/') kestrel cr kestrel && "
            "printf '%s\\n' \"${COMPREPLY[@]}\""};
  o.env = env_;
  // The tested binary's folder comes first, so another installed kestrel cannot answer; the system
  // folders are there for sed.
  o.env["PATH"] = bin + ":/usr/bin:/bin";
  const RunResult r = runProgram(o);
  EXPECT_EQ(r.out, "create\n") << r.err;
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace kestrel::e2e
