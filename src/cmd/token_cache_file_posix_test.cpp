/*
 * Exercises the token cache functions on the real file system, with a temporary directory as HOME
 * and a fake console that captures the messages. The tests cover reading, preparing the directory
 * and saving, and compare the printed or returned reason word for word in nearly all refusals.
 * Several tests change ownership to another user with chown and therefore need root. Others change
 * the working directory or fork a child, so the fixture restores the directory afterwards.
 */
#include "cmd/token_cache_file.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "fake_console.h"
#include "platform/files/files.h"

namespace kestrel::cmd {
namespace {

// Bound for readWholeFile when a test checks content; the files read this way are a few bytes
// long, so it is never reached.
constexpr std::size_t kAnySize = std::size_t{1} << 20;

namespace fs = std::filesystem;
using platform::process::fixedEnvironment;
using testing::FakeConsole;

// Gives each test its own home and console. Paths are built from home_ on each call, so they match
// what the code under test derives from HOME.
class TokenCacheFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kestrel-home-XXXXXX";
    home_ = ::mkdtemp(tmpl);
    cwd_ = fs::current_path();
  }
  void TearDown() override {
    // Comes before the removal because a test may have moved into home_; staying in a deleted
    // directory would make the next current_path call fail.
    fs::current_path(cwd_);
    fs::remove_all(home_);
  }
  platform::process::Environment env() const { return fixedEnvironment({{"HOME", home_}}); }
  std::string file() const { return home_ + "/.tarvex-cli/credentials"; }
  // The mask keeps the setuid, setgid and sticky bits as well, so a stray special bit fails a
  // comparison with 0700 or 0600. If stat fails the result is 0.
  static unsigned modeOf(const std::string& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
  }
  // Sets the directory to 0700 explicitly, since a permissive umask could leave it writable by
  // group, and the read would then refuse it.
  void write(const std::string& content) {
    fs::create_directories(home_ + "/.tarvex-cli");
    ::chmod((home_ + "/.tarvex-cli").c_str(), 0700);
    std::ofstream(file(), std::ios::binary) << content;
  }

  std::string home_;
  fs::path cwd_;
  FakeConsole console_;
};

// An empty file and a missing file both give "", and only the printed line tells them apart. A
// trailing line break is returned as part of the token, not trimmed.
TEST_F(TokenCacheFile, ReadReportsWhatItFoundAndKeepsTheBytes) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nothing: no file
    std::string token;
    std::string line;
  } cases[] = {
      {"no file", std::nullopt, "", "No user credentials cached at " + file() + "\n"},
      {"empty", "", "", "Trying cached user credentials found at " + file() + "\n"},
      {"token", "a.b.c", "a.b.c", "Trying cached user credentials found at " + file() + "\n"},
      {"line break kept", "a.b.c\n", "a.b.c\n",
       "Trying cached user credentials found at " + file() + "\n"},
  };
  for (const auto& c : cases) {
    // Each row starts without a cache directory, so the file of the row before cannot stand in for
    // a missing one.
    fs::remove_all(home_ + "/.tarvex-cli");
    if (c.content) write(*c.content);
    console_.clearOutput();
    EXPECT_EQ(readUserCredentials(console_, env()), c.token) << c.name;
    EXPECT_EQ(console_.outText(), c.line) << c.name;
  }
}

TEST_F(TokenCacheFile, ReadOfADirectoryIsReportedWithTheReason) {
  // Creates credentials itself as a directory, not just its parent.
  fs::create_directories(file());
  EXPECT_EQ(readUserCredentials(console_, env()), "");
  EXPECT_EQ(console_.outText(), "Could not read cached user credentials at " + file() + ": read " +
                                    file() + ": is a directory\n");
}

TEST_F(TokenCacheFile, OnlyARegularFileOfBoundedSizeIsRead) {
  fs::create_directories(fs::path(file()).parent_path());
  // A FIFO would hang the run before any output; /dev/zero would grow
  // memory without bound.
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  EXPECT_EQ(readUserCredentials(console_, env()), "");
  EXPECT_EQ(console_.outText(), "Could not read cached user credentials at " + file() + ": read " +
                                    file() + ": not a regular file\n");
  // The FIFO has to go first: opening it for writing would block until a reader appeared.
  fs::remove(file());
  console_.clearOutput();
  // One byte over the limit: 1048576 + 1 = 1048577. The file must be refused, not cut off at the
  // bound.
  std::ofstream(file()) << std::string((std::size_t{1} << 20) + 1, 'x');
  EXPECT_EQ(readUserCredentials(console_, env()), "");
  EXPECT_EQ(console_.outText(), "Could not read cached user credentials at " + file() + ": read " +
                                    file() + ": larger than 1048576 bytes\n");
}

TEST_F(TokenCacheFile, HomeWithATrailingSeparatorGivesTheSamePath) {
  const auto withSlash = authFile(fixedEnvironment({{"HOME", home_ + "/"}}));
  EXPECT_EQ(withSlash.path, file());
  EXPECT_FALSE(withSlash.error);
}

// Covers HOME set to "" and HOME not set at all, which must behave alike.
TEST_F(TokenCacheFile, WithoutHomeTheWorkingDirectoryIsNeitherReadNorWritten) {
  // A token left in the working directory, by anyone who could write there.
  fs::current_path(home_);
  // home_ is now the working directory, so a path built from an empty home would resolve to
  // exactly this file and find the token.
  write("planted.token");
  for (const auto& e : {fixedEnvironment({{"HOME", ""}}), fixedEnvironment({})}) {
    FakeConsole console;
    try {
      readUserCredentials(console, e);
      // Reached only if the read returns. Without it, a version that came back quietly would pass
      // the status check by never running it.
      ADD_FAILURE() << "the read did not end the run";
    } catch (const platform::process::RunEnd& end) {
      EXPECT_EQ(end.status, 1);
    }
    EXPECT_EQ(console.outText(), "HOME is not set: cannot locate cached user credentials\n");

    // Cleared so that the exists check below shows whether authFile made the directory; the token
    // is planted again for the second round.
    fs::remove_all(home_ + "/.tarvex-cli");
    const auto r = authFile(e);
    EXPECT_EQ(r.error, "HOME is not set");
    EXPECT_FALSE(fs::exists(home_ + "/.tarvex-cli"));
    write("planted.token");
  }
}

// Tests run as root here; 65534 (nobody) stands for another local user.
constexpr uid_t kOtherUser = 65534;

TEST_F(TokenCacheFile, ATokenAnotherUserCouldHavePlacedIsNotRead) {
  const std::string dir = home_ + "/.tarvex-cli";
  // Each row gives a different ground for refusal. In the first, both directory and file are
  // foreign and the directory is the one reported, so it is judged before the file. In the last,
  // both belong to the running user and the mode 0777 alone is enough.
  struct Case {
    const char* name;
    unsigned dirMode;
    bool foreignDir;
    bool foreignFile;
    std::string reason;
  } cases[] = {
      // Made first by another user in a shared HOME, as they would leave it.
      {"their directory and file", 0755, true, true, "open " + dir + ": owned by another user"},
      {"their file in our directory", 0700, false, true,
       "open " + file() + ": owned by another user"},
      {"a directory they may write in", 0777, false, false,
       "open " + dir + ": writable by group or others"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir);
    write("their.valid.token");
    ::chmod(dir.c_str(), c.dirMode);
    ::chmod(file().c_str(), 0644);
    if (c.foreignFile) {
      // ASSERT stops the test if ownership cannot be changed, as happens without root; the row
      // would otherwise test an ordinary file of our own.
      ASSERT_EQ(::chown(file().c_str(), kOtherUser, kOtherUser), 0);
    }
    if (c.foreignDir) {
      ASSERT_EQ(::chown(dir.c_str(), kOtherUser, kOtherUser), 0);
    }
    console_.clearOutput();
    EXPECT_EQ(readUserCredentials(console_, env()), "") << c.name;
    EXPECT_EQ(console_.outText(),
              "Could not read cached user credentials at " + file() + ": " + c.reason + "\n")
        << c.name;
  }
}

TEST_F(TokenCacheFile, EveryReadRemovesTheTemporariesOfDeadRuns) {
  // The child exits at once and is reaped, which yields a process id that no longer belongs to a
  // running process. _exit keeps the child from running the test program's exit handlers.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  // The process id in the name decides whether the temporary's owner is dead. The second name
  // carries this test's own id, so it counts as live.
  const std::string dead = file() + ".tmp-" + std::to_string(gone) + "-1";
  const std::string live = file() + ".tmp-" + std::to_string(::getpid()) + "-2";
  // Cleaning up must not depend on a token being there, so the read is tried both without and with
  // a cache file.
  for (const bool withFile : {false, true}) {
    fs::remove_all(home_ + "/.tarvex-cli");
    fs::create_directories(home_ + "/.tarvex-cli");
    if (withFile) write("a.b.c");
    std::ofstream(dead) << "a copy of a token";
    std::ofstream(live) << "a copy of a token";
    // Left by a run killed an hour ago.
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Both files get the same age, so the live one surviving shows that age alone does not condemn
    // a temporary.
    fs::last_write_time(dead, hourAgo);
    fs::last_write_time(live, hourAgo);
    readUserCredentials(console_, env());
    EXPECT_FALSE(fs::exists(dead)) << withFile;
    EXPECT_TRUE(fs::exists(live)) << withFile;
  }
}

TEST_F(TokenCacheFile, ACacheDirectoryThroughALinkOrInAnotherUsersHomeIsNeitherReadNorMade) {
  // As root with a user's HOME (sudo -E): that user may have pointed the
  // cache directory at a private directory of root's, or may swap it.
  const std::string elsewhere = home_ + "/elsewhere";
  const std::string theirHome = home_ + "/theirs";
  // prepare runs while the home still belongs to the running user; ownership changes only
  // afterwards. For a foreign home the expected reason names the home even when the cache
  // directory is also a link, so the home is judged first.
  struct Case {
    std::string name;
    std::string home;
    std::function<void()> prepare;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a link to a private directory", home_,
       [&] { fs::create_directory_symlink(elsewhere, home_ + "/.tarvex-cli"); },
       "open " + home_ + "/.tarvex-cli: a symbolic link"},
      {"a dangling link", home_,
       [&] { fs::create_directory_symlink(home_ + "/nowhere", home_ + "/.tarvex-cli"); },
       "open " + home_ + "/.tarvex-cli: a symbolic link"},
      {"a link in another user's home", theirHome,
       [&] { fs::create_directory_symlink(elsewhere, theirHome + "/.tarvex-cli"); },
       "open " + theirHome + ": owned by another user"},
      {"a directory in another user's home", theirHome,
       [&] {
         // An ASSERT inside the lambda leaves only the lambda, not the test; the comparisons below
         // would still run.
         ASSERT_EQ(::mkdir((theirHome + "/.tarvex-cli").c_str(), 0700), 0);
         std::ofstream(theirHome + "/.tarvex-cli/credentials") << "a.b.c";
       },
       "open " + theirHome + ": owned by another user"},
      {"nothing yet in another user's home", theirHome, [] {},
       "open " + theirHome + ": owned by another user"},
  };
  for (const auto& c : cases) {
    fs::remove_all(elsewhere);
    fs::remove_all(theirHome);
    // remove_all deletes a link itself and does not follow it, so elsewhere is untouched by this
    // and is rebuilt separately above and below.
    fs::remove_all(home_ + "/.tarvex-cli");
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    std::ofstream(elsewhere + "/credentials") << "root's own secret";
    ASSERT_EQ(::mkdir(theirHome.c_str(), 0755), 0);
    c.prepare();
    ASSERT_EQ(::chown(theirHome.c_str(), kOtherUser, kOtherUser), 0);
    const auto e = fixedEnvironment({{"HOME", c.home}});
    const std::string path = c.home + "/.tarvex-cli/credentials";

    console_.clearOutput();
    EXPECT_EQ(readUserCredentials(console_, e), "") << c.name;
    EXPECT_EQ(console_.outText(),
              "Could not read cached user credentials at " + path + ": " + c.reason + "\n")
        << c.name;
    // Preparing the directory must refuse for the same reason as reading, and still return the
    // path.
    const auto made = authFile(e);
    EXPECT_EQ(made.path, path) << c.name;
    EXPECT_EQ(made.error, c.reason) << c.name;
    EXPECT_EQ(platform::files::readWholeFile(elsewhere + "/credentials", kAnySize).content,
              "root's own secret")
        << c.name;
    // One entry means only the planted credentials file is there: no token or temporary was
    // written through the link.
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator{}), 1)
        << c.name;
  }
  // Nothing was made in their home.
  EXPECT_FALSE(fs::exists(fs::symlink_status(theirHome + "/.tarvex-cli")));
}

TEST_F(TokenCacheFile, AuthFileCreatesThePrivateDirectoryOrSaysWhyNot) {
  const auto r = authFile(env());
  EXPECT_EQ(r.path, file());
  EXPECT_FALSE(r.error);
  EXPECT_EQ(modeOf(home_ + "/.tarvex-cli"), 0700u);

  fs::remove_all(home_ + "/.tarvex-cli");
  // A regular file now holds the directory's name, so mkdir cannot succeed and its error is passed
  // on with the path still filled in.
  std::ofstream(home_ + "/.tarvex-cli") << "in the way";
  const auto blocked = authFile(env());
  EXPECT_EQ(blocked.path, file());
  ASSERT_TRUE(blocked.error);
  EXPECT_EQ(*blocked.error, "mkdir " + home_ + "/.tarvex-cli: not a directory");
}

TEST_F(TokenCacheFile, SaveWritesExactlyTheTokenAlwaysPrivate) {
  // saveToken does not create the directory, so authFile has to succeed first.
  ASSERT_FALSE(authFile(env()).error);
  saveToken(console_, file(), "first.token.longer");
  EXPECT_EQ(platform::files::readWholeFile(file(), kAnySize).content, "first.token.longer");
  EXPECT_EQ(modeOf(file()), 0600u);

  ::chmod(file().c_str(), 0666);
  // The second token is shorter and the old file is open to everyone. Exact content and mode 0600
  // show that neither a tail of the first token nor the old mode survives.
  saveToken(console_, file(), "second");
  EXPECT_EQ(platform::files::readWholeFile(file(), kAnySize).content, "second");
  EXPECT_EQ(modeOf(file()), 0600u);
  EXPECT_EQ(console_.outText(), "");
}

TEST_F(TokenCacheFile, ADirectoryOthersMayWriteInIsNotUsedForSaving) {
  ASSERT_FALSE(authFile(env()).error);
  ::chmod((home_ + "/.tarvex-cli").c_str(), 0777);
  saveToken(console_, file(), "tok");
  EXPECT_EQ(console_.outText(), "failed to create file \"" + file() + "\" to save token: open " +
                                    home_ + "/.tarvex-cli: writable by group or others\n");
  // The refusal comes before anything is placed under the final name.
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(TokenCacheFile, SaveFailurePrintsTheQuotedPathAndReturns) {
  // The tab in the directory name shows that the path is printed quoted, as a backslash and a t.
  // The directory does not exist, so creating the file fails.
  const std::string path = home_ + "/missing\tdir/credentials";
  saveToken(console_, path, "tok");
  const std::string quoted = "\"" + home_ + "/missing\\tdir/credentials\"";
  // rfind with position 0 is a starts-with test; the system's own error text after "open " is left
  // unchecked.
  EXPECT_EQ(
      console_.outText().rfind("failed to create file " + quoted + " to save token: open ", 0), 0u)
      << console_.outText();
  EXPECT_EQ(console_.outText().back(), '\n');
}

}  // namespace
}  // namespace kestrel::cmd
