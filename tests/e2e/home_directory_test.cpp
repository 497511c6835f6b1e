// Where the token cache file goes, and which one is trusted: on Windows the
// user's profile folder (USERPROFILE) when HOME is unset or empty, elsewhere
// no file at all then; only a file no other user can have placed; a HOME of
// any length; no copy of a token left by a run killed while saving.
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "sandbox_fixture.h"

namespace kestrel::e2e {
namespace {

namespace fs = std::filesystem;

class HomeDirectory : public SandboxTest {
 protected:
  // Where the file lands on this machine, and the path the program shows.
  struct Place {
    fs::path file;
    std::string shown;
  };

  Place expectedPlace(const std::string& workingDirectory) const {
    if (!underWine()) {
      return {fs::path(workingDirectory) / ".tarvex-cli" / "credentials",
              ".tarvex-cli/credentials"};
    }
    // Wine sets USERPROFILE to the user's folder of its prefix, whatever the
    // environment says, named after the Unix user.
    const std::string user = ::getpwuid(::getuid())->pw_name;
    const char* prefix = std::getenv("WINEPREFIX");
    return {fs::path(prefix != nullptr ? prefix : "") / "drive_c" / "users" / user / ".tarvex-cli" /
                "credentials",
            "C:\\users\\" + user + "\\.tarvex-cli\\credentials"};
  }

  static std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(HomeDirectory, UnsetOrEmptyHomeMeansTheProfileOnWindows) {
  if (!underWine()) GTEST_SKIP() << "only Windows has a profile folder to fall back on";
  struct Case {
    std::string name;
    bool unset;
  } cases[] = {{"unset", true}, {"empty", false}};
  const std::string workingDirectory = home() + "/started-here";
  fs::create_directories(workingDirectory);
  const Place place = expectedPlace(workingDirectory);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove_all(place.file.parent_path(), ignored);
    if (c.unset) {
      env_.erase("HOME");
    } else {
      env_["HOME"] = "";
    }
    RunOptions o = kestrelOptions({});
    o.workingDirectory = workingDirectory;
    o.inputTerminal = true;
    o.steps = {{"Username: ", kAda.userName + "\n"},
               {"Password: ", kAda.password + "\n", true},
               {"MFA: ", "\n"}};
    const RunResult r = runProgram(o);
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              "No user credentials cached at " + place.shown + "\n");
    EXPECT_EQ(r.status, 0);
    const std::string token = contents(place.file);
    EXPECT_EQ(std::count(token.begin(), token.end(), '.'), 2) << place.file;
    EXPECT_FALSE(fs::exists(workingDirectory + "/.tarvex-cli")) << "a secret left behind";
    // A run started from another folder finds the profile's file again.
    RunOptions elsewhere = kestrelOptions({});
    elsewhere.workingDirectory = home();
    const std::string line = runProgram(elsewhere).out;
    EXPECT_EQ(line.substr(0, line.find('\n') + 1),
              "Trying cached user credentials found at " + place.shown + "\n");
    fs::remove_all(place.file.parent_path(), ignored);
  }
}

TEST_F(HomeDirectory, WithoutHomeNothingIsReadFromOrSavedInTheWorkingDirectory) {
  if (underWine()) GTEST_SKIP() << "Windows falls back on the user's profile folder";
  // Whoever could write in the directory the run starts from left a valid
  // token of theirs where the relative path would lead.
  const std::string workingDirectory = home() + "/started-here";
  const std::string planted = workingDirectory + "/.tarvex-cli/credentials";
  fs::create_directories(workingDirectory + "/.tarvex-cli");
  ::chmod((workingDirectory + "/.tarvex-cli").c_str(), 0700);
  const std::string theirs = loginToken(kGrace);
  std::ofstream(planted) << theirs;
  sandbox().clearRequests();
  for (const bool unset : {true, false}) {
    for (const auto& words : {std::vector<std::string>{}, {"list", "--zone", "alpha"}}) {
      SCOPED_TRACE(std::string(unset ? "unset" : "empty") + (words.empty() ? "" : " list"));
      if (unset) {
        env_.erase("HOME");
      } else {
        env_["HOME"] = "";
      }
      RunOptions o = kestrelOptions(words);
      o.workingDirectory = workingDirectory;
      o.input = kAda.userName + "\n" + kAda.password + "\n\n";
      const RunResult r = runProgram(o);
      ASSERT_EQ(r.failure, "");
      EXPECT_EQ(r.out, "HOME is not set: cannot locate cached user credentials\n");
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 1);
    }
  }
  // Nothing asked of any service, the planted file left as it was.
  EXPECT_TRUE(sandbox().requests().empty());
  EXPECT_EQ(contents(planted), theirs);
}

// Tests run as root here; 65534 (nobody) stands for another local user.
constexpr uid_t kOtherUser = 65534;

TEST_F(HomeDirectory, ATokenPlantedByAnotherUserIsNotUsed) {
  if (underWine()) GTEST_SKIP() << "owners of files are not checked on Windows";
  // HOME in a shared sticky directory: another user made the cache
  // directory first and left a valid token of theirs in it.
  const std::string theirs = loginToken(kGrace);
  fs::create_directories(cacheDir());
  std::ofstream(credentialsPath()) << theirs;
  ::chmod(cacheDir().c_str(), 0755);
  ::chmod(credentialsPath().c_str(), 0644);
  ASSERT_EQ(::chown(credentialsPath().c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(::chown(cacheDir().c_str(), kOtherUser, kOtherUser), 0);
  sandbox().clearRequests();

  RunOptions o = kestrelOptions({});
  o.inputTerminal = true;
  o.steps = {{"Username: ", kAda.userName + "\n"},
             {"Password: ", kAda.password + "\n", true},
             {"MFA: ", "\n"}};
  const RunResult r = runProgram(o);
  ASSERT_EQ(r.failure, "");
  const std::string refused = "open " + cacheDir() + ": owned by another user";
  EXPECT_EQ(r.out,
            "Could not read cached user credentials at " + credentialsPath() + ": " + refused +
                "\n"
                "Enter your Tarvex credentials\n"
                "Username: Password: \n"
                "If your user is opted with MFA, enter MFA code. Otherwise press enter to skip.\n"
                "MFA: \n"
                "failed to create file \"" +
                credentialsPath() + "\" to save token: " + refused + "\n");
  EXPECT_EQ(r.status, 0);
  // The run signed in as the one at the terminal, and left their file alone.
  const auto grants = requestsTo(sandbox::Sandbox::loginHost(false), "/oauth/token");
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_NE(grants[0].body.find("username=ada%40acme.example"), std::string::npos);
  EXPECT_EQ(contents(credentialsPath()), theirs);
}

TEST_F(HomeDirectory, AHomeOfAnyDepthFailsToSaveWithoutACrash) {
  if (underWine()) GTEST_SKIP() << "wine's own handling of a 120,000-character path is not ours";
  // 60,000 names below a file: making the cache directory one stack frame
  // per missing name would overflow the stack before the file is met.
  std::ofstream(home() + "/file") << "x";
  std::string deep = home() + "/file";
  for (int i = 0; i < 60000; ++i) deep += "/a";
  env_["HOME"] = deep;
  RunOptions o = kestrelOptions({});
  o.inputTerminal = true;
  o.steps = {{"Username: ", kAda.userName + "\n"},
             {"Password: ", kAda.password + "\n", true},
             {"MFA: ", "\n"}};
  const RunResult r = runProgram(o);
  ASSERT_EQ(r.failure, "");
  const std::string path = deep + "/.tarvex-cli/credentials";
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "Could not read cached user credentials at " +
                                                       path + ": open " + deep +
                                                       ": file name too long\n");
  const std::string tail = "Could not save user token to file system\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(r.status, 1);
}

TEST_F(HomeDirectory, ARunThatReadsTheCacheRemovesWhatKilledRunsLeft) {
  // A run killed between naming its new file and renaming it left a copy
  // of a token an hour ago; this run reads the cache and saves nothing (its
  // sign-in fails), and the copy goes all the same. On Windows no process
  // has the largest id (ids are multiples of four, far below it).
  std::string gone = "4294967292";
  if (!underWine()) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    gone = std::to_string(child);
  }
  cacheToken("not.a.token");
  const std::string dead = credentialsPath() + ".tmp-" + gone + "-7";
  const std::string live = credentialsPath() + ".tmp-" + std::to_string(::getpid()) + "-8";
  // A run in another container or on another host sharing this home, its
  // pid naming no process here, is saving at this moment.
  const std::string elsewhere = credentialsPath() + ".tmp-" + gone + "-9";
  std::ofstream(dead) << loginToken(kAda);
  std::ofstream(elsewhere) << loginToken(kAda);
  if (!underWine()) std::ofstream(live) << loginToken(kAda);
  const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(dead, hourAgo);
  if (!underWine()) fs::last_write_time(live, hourAgo);
  const RunResult r = kestrel({}, kAda.userName + "\nwrong-password\n\n");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(contents(credentialsPath()), "not.a.token");
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(elsewhere)) << "a save elsewhere under way keeps its file";
  if (!underWine()) {
    EXPECT_TRUE(fs::exists(live)) << "a run saving at this moment keeps its file";
  }
}

TEST_F(HomeDirectory, RootWithAnotherUsersHomeNeitherReadsNorWritesThroughIt) {
  if (underWine()) GTEST_SKIP() << "owners and symbolic links of POSIX are not Windows'";
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a home to another user";
  // Root runs with a user's HOME, as sudo -E leaves it. Root's own private
  // directory holds a file named like the cache's (a valid token here, so
  // that a run reading it would sign in without a word); the user has
  // pointed the cache directory at it, or made one of their own.
  const std::string rootsOwn = home() + "/roots-own";
  const std::string theirHome = home() + "/theirs";
  const std::string ourHome = home() + "/ours";
  const std::string secret = loginToken(kAda);
  struct Case {
    std::string name;
    std::string home;
    bool link;  // else a directory of root's, with a valid token
    std::string reason;
  } cases[] = {
      {"their home, a link", theirHome, true, "open " + theirHome + ": owned by another user"},
      {"their home, a directory", theirHome, false,
       "open " + theirHome + ": owned by another user"},
      {"root's home, a link", ourHome, true, "open " + ourHome + "/.tarvex-cli: a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& dir : {rootsOwn, theirHome, ourHome}) {
      fs::remove_all(dir);
      fs::create_directories(dir);
    }
    ::chmod(rootsOwn.c_str(), 0700);
    std::ofstream(rootsOwn + "/credentials") << secret;
    ::chmod((rootsOwn + "/credentials").c_str(), 0600);
    const std::string cache = c.home + "/.tarvex-cli";
    if (c.link) {
      fs::create_directory_symlink(rootsOwn, cache);
    } else {
      fs::create_directories(cache);
      ::chmod(cache.c_str(), 0700);
      std::ofstream(cache + "/credentials") << secret;
    }
    ASSERT_EQ(::chown(theirHome.c_str(), kOtherUser, kOtherUser), 0);
    const auto before = fs::last_write_time(rootsOwn + "/credentials");
    env_["HOME"] = c.home;

    // The run asks for the password as for any unreadable cache, signs in,
    // and keeps the token nowhere.
    const RunResult r = kestrel({}, kAda.userName + "\n" + kAda.password + "\n\n");
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(
        r.out.substr(0, r.out.find('\n') + 1),
        "Could not read cached user credentials at " + cache + "/credentials: " + c.reason + "\n");
    EXPECT_NE(r.out.find("Username: "), std::string::npos) << r.out;
    const std::string tail = "Could not save user token to file system\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_EQ(r.status, 1);
    // Root's file as it was, nothing beside it.
    EXPECT_EQ(contents(rootsOwn + "/credentials"), secret);
    EXPECT_EQ(fs::last_write_time(rootsOwn + "/credentials"), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(rootsOwn), fs::directory_iterator{}), 1);
  }
}

}  // namespace
}  // namespace kestrel::e2e
