// The completion scripts in the real shells, asking the built program for
// candidates, as a shell does on Tab.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/cli/completion_scripts.h"

namespace kestrel::cmd {
namespace {

namespace fs = std::filesystem;
using platform::cli::Shell;

// `command -v` exits with 0 when the name can be run. Its output is thrown away, so only that
// status decides whether a test is skipped.
bool haveShell(const char* shell) {
  return std::system((std::string("command -v ") + shell + " >/dev/null 2>&1").c_str()) == 0;
}

// A directory with `kestrel` (a link to the built program) and the scripts.
class CompletionShellsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time in separate directories.
    dir_ = fs::temp_directory_path() / ("kestrel-completion-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    fs::create_symlink(KESTREL_BINARY, dir_ / "kestrel");
    for (Shell shell : {Shell::kBash, Shell::kFish, Shell::kZsh}) {
      // The temporary stream closes at the end of the statement, so the script is fully written
      // before a shell sources it. The file is named after the shell, which is why the tests
      // source "$D/bash", "$D/zsh" and "$D/fish".
      std::ofstream(dir_ / std::string(platform::cli::shellName(shell)))
          << platform::cli::completionScript(shell, "kestrel", true);
    }
  }
  // Tests in one process share the directory name, and create_symlink throws if the link is still
  // there, so the directory has to go after each test.
  void TearDown() override { fs::remove_all(dir_); }

  // Runs `script` in `shell` with the directory first on PATH and the
  // directory in $D; gives its standard output.
  std::string run(const std::string& shell, const std::string& script) {
    const fs::path file = dir_ / "test-script";
    std::ofstream(file) << script;
    // `shell` is left unquoted on purpose: "zsh -f" must split into a program and its option.
    const std::string command = "cd '" + dir_.string() + "' && D='" + dir_.string() + "' PATH='" +
                                dir_.string() + "':\"$PATH\" " + shell + " " + file.string();
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    // An empty result matches none of the expected texts, so a pipe that cannot be opened still
    // fails the test.
    if (!pipe) return out;
    std::array<char, 4096> buffer;
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
      out.append(buffer.data(), n);
    }
    ::pclose(pipe);
    // The shell's exit status is dropped and its standard error is not captured; a script that
    // breaks shows up only as different output.
    return out;
  }

  fs::path dir_;
};

TEST_F(CompletionShellsTest, Bash) {
  if (!haveShell("bash")) GTEST_SKIP() << "no bash";
  // `show` plays the part of bash on Tab: its arguments become the words and the last one is the
  // word being completed. For `show kestrel cr`, $# is 2, so COMP_CWORD is 1 and points at "cr".
  const std::string functionCalls = R"(source "$D/bash"
complete -p kestrel
show() { COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 )); COMPREPLY=(); __kestrel_complete; printf '<%s>' "${COMPREPLY[@]}"; echo; }
show kestrel cr
show kestrel list --z
show kestrel completion p
show kestrel help de
show kestrel list --zone ''
show kestrel d
show kestrel c
show kestrel list --output ''
show kestrel create -o j
)";
  // One line per `show`. A lone candidate comes bare, while the two for "c" carry descriptions,
  // lined up by padding "create" to the width of "completion". printf runs its format once even
  // for an empty array, hence "<>" where --zone has nothing to offer.
  EXPECT_EQ(run("bash", functionCalls),
            "complete -o default -F __kestrel_complete kestrel\n"
            "<create>\n"
            "<--zone>\n"
            "<powershell>\n"
            "<delete>\n"
            "<>\n"
            "<delete>\n"
            "<completion  (Generate the autocompletion script for the specified shell)>"
            "<create      (Creates a machine user in an identity zone.)>\n"
            "<text><json>\n"
            "<json>\n");
}

TEST_F(CompletionShellsTest, Zsh) {
  if (!haveShell("zsh")) GTEST_SKIP() << "no zsh";
  // _describe is the completion system's; here it only shows what it is given.
  const std::string functionCalls = R"(_describe() { print -rl -- "${(@P)${@[-1]}}"; }
source "$D/zsh"
words=(kestrel cr); CURRENT=2; _kestrel
words=(kestrel reset -); CURRENT=3; _kestrel
words=(kestrel zones --output ''); CURRENT=4; _kestrel
)";
  // Candidates are "name:description", and a flag with a shorthand is offered in both forms. The
  // values of --output have no description and so no colon.
  EXPECT_EQ(run("zsh -f", functionCalls),
            "create:Creates a machine user in an identity zone.\n"
            "--file:Reset the passwords of the users of a file, one a line (\"-\": standard "
            "input).\n"
            "--generate-password:Generate the new password and show it once.\n"
            "--help:help for reset\n"
            "--output:Output format: text or json (the result alone on standard output).\n"
            "--password:New password to set.\n"
            "--skip-missing:With --file: a user that does not exist is no failure.\n"
            "--username:Username/email of user whose password will be reset.\n"
            "--zone:Zone of user whose password will be reset.\n"
            "-f:Reset the passwords of the users of a file, one a line (\"-\": standard "
            "input).\n"
            "-h:help for reset\n"
            "-o:Output format: text or json (the result alone on standard output).\n"
            "-p:New password to set.\n"
            "-u:Username/email of user whose password will be reset.\n"
            "-z:Zone of user whose password will be reset.\n"
            "text\n"
            "json\n");
}

TEST_F(CompletionShellsTest, Fish) {
  if (!haveShell("fish")) GTEST_SKIP() << "no fish";
  // `complete -C` prints the candidates for a command line without a terminal. The blank after
  // "--output" starts a new, empty word, so the flag's values are asked for.
  const std::string functionCalls = R"(source "$D/fish"
complete -C"kestrel cr"
complete -C"kestrel list --"
complete -C"kestrel status --output "
)";
  // Fish separates candidate and description with a tab, and here lists json before text, unlike
  // the other two shells.
  EXPECT_EQ(run("fish --no-config", functionCalls),
            "create\tCreates a machine user in an identity zone.\n"
            "--help\thelp for list\n"
            "--output\tOutput format: text or json (the result alone on standard output).\n"
            "--zone\tZone to list users from.\n"
            "json\n"
            "text\n");
}

}  // namespace
}  // namespace kestrel::cmd
