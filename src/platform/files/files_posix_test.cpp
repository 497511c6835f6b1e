/*
 * Exercises the POSIX file operations on a real file system. The fixture gives each of its tests a
 * fresh directory under /tmp, where the test sets up files, links, FIFOs, owners and ages, calls
 * one operation and compares the content, the whole error text and often the notFound or creating
 * flag. Most expectations sit in tables local to their test. Cases about another user's files call
 * chown and so need root. The standard input tests swap descriptor 0 of the whole process for the
 * length of a scope, so they cannot share the process with anything else reading it.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/files/files.h"

namespace kestrel::platform::files {
namespace {

// 1 MiB, far more than any file written here, so the bound decides nothing in tests that are not
// about it.
constexpr std::size_t kAnySize = std::size_t{1} << 20;

namespace fs = std::filesystem;

// mkdtemp makes the directory with mode 0700 for the running user, below a /tmp that root owns. It
// therefore passes both the place check and the private directory check until a test changes its
// mode.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/kestrel-files-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  // The owner's rights are put back first, whatever mode a test left, since remove_all has to list
  // the directory and unlink in it.
  void TearDown() override {
    ::chmod(dir_.c_str(), 0700);
    fs::remove_all(dir_);
  }
  static unsigned modeOf(const std::string& p) {
    // Zeroed, so that a failed stat yields mode 0, which no test expects.
    struct stat st {};
    ::stat(p.c_str(), &st);
    // Keeps the permission, set-id and sticky bits and drops the file type.
    return st.st_mode & 07777;
  }
  // Sets the time `path` (not a link's target) was last modified to this
  // long ago.
  static void modifiedAgo(const std::string& path, std::chrono::seconds ago) {
    // A negative age gives a time in the future, which the case of a clock ahead of ours relies
    // on.
    const auto at = std::chrono::system_clock::now() - ago;
    const auto since = at.time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    // Whole seconds and the remainder in nanoseconds: 12.5 s since the epoch becomes 12 and
    // 500000000.
    const timespec t{secs.count(), static_cast<long>((since - secs) / std::chrono::nanoseconds(1))};
    const timespec times[2] = {t, t};
    // The link itself is stamped, not its target. Otherwise the link case below would be kept
    // merely for being recent, and its file type would go untested.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }
  std::string dir_;
};

// What a run killed while saving has left, long enough ago.
constexpr std::chrono::seconds kLongAgo = std::chrono::hours(1);

// Resolution looks at the text alone: "x/.." vanishes whether or not x exists. At the root ".."
// has nowhere to go and is dropped, while in a relative path it is kept once nothing is left to
// cancel, so "a" with "../.." becomes "..".
TEST(JoinPath, CleansLexically) {
  struct Case {
    std::vector<std::string_view> parts;
    std::string joined;
  } cases[] = {
      {{"/home/ann", ".tarvex-cli", "credentials"}, "/home/ann/.tarvex-cli/credentials"},
      {{"/home/ann/", ".tarvex-cli"}, "/home/ann/.tarvex-cli"},
      {{"/home//ann/./x/..", ".tarvex-cli"}, "/home/ann/.tarvex-cli"},
      {{"", ".tarvex-cli", "credentials"}, ".tarvex-cli/credentials"},
      {{"/", ".."}, "/"},
      {{"../up", "a"}, "../up/a"},
      {{"a", "../.."}, ".."},
      {{"", ""}, ""},
      {{"."}, "."},
  };
  for (const auto& c : cases) EXPECT_EQ(joinPath(c.parts), c.joined);
}

TEST_F(TempDir, MakeDirectoriesCreatesParentsWithTheModeAndAcceptsExisting) {
  const std::string deep = dir_ + "/a/b/c";
  // An empty optional means success, hence the negated assertion.
  ASSERT_FALSE(makeDirectories(deep, 0700));
  // mkdir applies the umask, but 0700 has no group or other bits for a usual umask to take away,
  // so the exact mode can be compared.
  EXPECT_EQ(modeOf(dir_ + "/a"), 0700u);
  EXPECT_EQ(modeOf(deep), 0700u);
  EXPECT_FALSE(makeDirectories(deep, 0700));

  std::ofstream(dir_ + "/file") << "x";
  const auto err = makeDirectories(dir_ + "/file", 0700);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text, "mkdir " + dir_ + "/file: not a directory");
  // The walk ends at the prefix that names the file, before "below" is tried.
  EXPECT_TRUE(makeDirectories(dir_ + "/file/below", 0700));
}

TEST_F(TempDir, MakeDirectoriesTakesAPathOfAnyLengthOnItsOwnStack) {
  // 60,000 missing names below a file: one stack frame per missing name
  // would overflow the stack before the file is ever met.
  std::ofstream(dir_ + "/file") << "x";
  std::string deep = dir_ + "/file";
  for (int i = 0; i < 60000; ++i) deep += "/a";
  const auto err = makeDirectories(deep, 0700);
  ASSERT_TRUE(err);
  // The message names the prefix that stopped the walk. The buffer is cut there by a NUL, so the
  // system does not see the 120,000 bytes that follow, which would be too long for one path.
  EXPECT_EQ(err->text, "mkdir " + dir_ + "/file: not a directory");
}

TEST_F(TempDir, ReadWholeFileTellsMissingFromOtherFailures) {
  std::ofstream(dir_ + "/f") << "tok\n";
  EXPECT_EQ(readWholeFile(dir_ + "/f", kAnySize).content, "tok\n");

  const auto missing = readWholeFile(dir_ + "/nope/f", kAnySize);
  ASSERT_TRUE(missing.error);
  EXPECT_TRUE(missing.error->notFound);
  EXPECT_EQ(missing.error->text, "open " + dir_ + "/nope/f: no such file or directory");

  // Opening a directory for reading succeeds; the refusal comes from the look at the file type
  // afterwards, so notFound stays false.
  const auto isDir = readWholeFile(dir_, kAnySize);
  ASSERT_TRUE(isDir.error);
  EXPECT_FALSE(isDir.error->notFound);
}

TEST_F(TempDir, RemoveFileTellsMissingFromOtherFailures) {
  std::ofstream(dir_ + "/f") << "tok\n";
  EXPECT_FALSE(removeFile(dir_ + "/f"));
  EXPECT_FALSE(fs::exists(dir_ + "/f"));

  const auto gone = removeFile(dir_ + "/f");
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->notFound);
  EXPECT_EQ(gone->text, "remove " + dir_ + "/f: no such file or directory");

  fs::create_directory(dir_ + "/d");
  // Systems differ in the errno unlink gives for a directory (EPERM in POSIX, EISDIR on Linux),
  // but neither counts as not found.
  const auto isDir = removeFile(dir_ + "/d");
  ASSERT_TRUE(isDir);
  EXPECT_FALSE(isDir->notFound);
  EXPECT_TRUE(fs::exists(dir_ + "/d"));

  if (::geteuid() == 0) GTEST_SKIP() << "root removes from any directory";
  std::ofstream(dir_ + "/d/kept") << "tok\n";
  ::chmod((dir_ + "/d").c_str(), 0500);
  // Unlinking needs write permission on the directory, not on the file, and 0500 withholds it. The
  // mode is restored right after so that TearDown can empty the directory.
  const auto refused = removeFile(dir_ + "/d/kept");
  ::chmod((dir_ + "/d").c_str(), 0700);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->notFound);
  EXPECT_EQ(refused->text, "remove " + dir_ + "/d/kept: permission denied");
}

TEST_F(TempDir, ReadWholeFileTakesOnlyARegularFileWithinItsBound) {
  ASSERT_EQ(::mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
  // The open follows the link, so it is the device's own type that gets refused.
  std::filesystem::create_symlink("/dev/zero", dir_ + "/zero");
  std::ofstream(dir_ + "/five") << "12345";
  struct Case {
    std::string name;
    std::size_t bound;
    std::string content;
    std::string error;
  } cases[] = {
      // Neither waits for a writer nor reads for ever.
      {"fifo", kAnySize, "", "read " + dir_ + "/fifo: not a regular file"},
      {"zero", kAnySize, "", "read " + dir_ + "/zero: not a regular file"},
      {"five", 5, "12345", ""},
      {"five", 4, "", "read " + dir_ + "/five: larger than 4 bytes"},
  };
  for (const auto& c : cases) {
    // With bound 4 the first read returns all 5 bytes, 5 > 4 - 0 holds and the content is cleared,
    // so a refusal hands out no part of the file.
    const auto r = readWholeFile(dir_ + "/" + c.name, c.bound);
    EXPECT_EQ(r.content, c.content) << c.name;
    EXPECT_EQ(r.error ? r.error->text : "", c.error) << c.name;
  }
}

// Tests run as root here; 65534 (nobody) stands for another local user.
constexpr uid_t kOtherUser = 65534;

TEST_F(TempDir, ReadOwnFileTakesOnlyTheUsersFileInAPrivateDirectory) {
  const std::string own = dir_ + "/own";
  ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
  std::ofstream(own + "/f") << "mine";
  // The directory passes every check here; only the owner of the file itself, looked at once it is
  // open, gives this one away.
  std::ofstream(own + "/planted") << "theirs";
  ASSERT_EQ(::chown((own + "/planted").c_str(), kOtherUser, kOtherUser), 0);
  // Another user's directory, made first where the user's would go.
  const std::string foreign = dir_ + "/foreign";
  ASSERT_EQ(::mkdir(foreign.c_str(), 0755), 0);
  std::ofstream(foreign + "/f") << "theirs";
  ::chmod((foreign + "/f").c_str(), 0644);
  ASSERT_EQ(::chown((foreign + "/f").c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(::chown(foreign.c_str(), kOtherUser, kOtherUser), 0);
  fs::create_directory_symlink(foreign, dir_ + "/link");
  // A link to the user's own private directory, as another user who owns
  // the directory above could have left it: it may lead anywhere.
  fs::create_directory_symlink(own, dir_ + "/own-link");
  // The target is missing, yet the error speaks of the link and notFound is false: the open does
  // not follow it, so the target is not looked for.
  fs::create_directory_symlink(dir_ + "/nowhere", dir_ + "/dangling");
  // The user's own private directory, in one that another user owns.
  const std::string theirs = dir_ + "/theirs";
  ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
  // Owner and mode of this directory are fine, so only the check on the directory above it can
  // refuse the path.
  ASSERT_EQ(::mkdir((theirs + "/mine").c_str(), 0700), 0);
  std::ofstream(theirs + "/mine/f") << "mine";
  ASSERT_EQ(::chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
  std::ofstream(dir_ + "/plain") << "x";
  // 0770 lets the group write and 0703 others. 01777 shows that the sticky bit does not help: it
  // restrains deleting, but anyone may still add a file.
  for (const auto& [name, mode] : {std::pair{"group", 0770}, {"others", 0703}, {"sticky", 01777}}) {
    // The umask may strip the very write bits that make the case, so chmod sets the mode again
    // after mkdir.
    ASSERT_EQ(::mkdir((dir_ + "/" + name).c_str(), mode), 0);
    ::chmod((dir_ + "/" + name).c_str(), mode);
    std::ofstream(dir_ + "/" + name + "/f") << "anyone's";
  }
  struct Case {
    std::string path;
    std::string content;
    std::string error;
    // False for a missing file in a refused directory, because the directory is judged before the
    // name is looked up. It is true for "plain/f", since ENOTDIR counts as not found just as
    // ENOENT does.
    bool notFound;
  } cases[] = {
      {own + "/f", "mine", "", false},
      {own + "/planted", "", "open " + own + "/planted: owned by another user", false},
      {foreign + "/f", "", "open " + foreign + ": owned by another user", false},
      {foreign + "/missing", "", "open " + foreign + ": owned by another user", false},
      {dir_ + "/link/f", "", "open " + dir_ + "/link: a symbolic link", false},
      {dir_ + "/own-link/f", "", "open " + dir_ + "/own-link: a symbolic link", false},
      {dir_ + "/dangling/f", "", "open " + dir_ + "/dangling: a symbolic link", false},
      {theirs + "/mine/f", "", "open " + theirs + ": owned by another user", false},
      {theirs + "/mine/missing", "", "open " + theirs + ": owned by another user", false},
      {dir_ + "/group/f", "", "open " + dir_ + "/group: writable by group or others", false},
      {dir_ + "/others/f", "", "open " + dir_ + "/others: writable by group or others", false},
      {dir_ + "/sticky/f", "", "open " + dir_ + "/sticky: writable by group or others", false},
      {own + "/missing", "", "open " + own + "/missing: no such file or directory", true},
      {dir_ + "/missing/f", "", "open " + dir_ + "/missing: no such file or directory", true},
      {dir_ + "/plain/f", "", "open " + dir_ + "/plain: not a directory", true},
  };
  for (const auto& c : cases) {
    const auto r = readOwnFile(c.path, kAnySize);
    EXPECT_EQ(r.content, c.content) << c.path;
    EXPECT_EQ(r.error ? r.error->text : "", c.error) << c.path;
    EXPECT_EQ(r.error && r.error->notFound, c.notFound) << c.path;
  }
}

TEST_F(TempDir, DeadRunsTemporariesAreRemovedOnlyWhenExactlyOursOldAndDead) {
  const pid_t gone = ::fork();
  // _exit leaves the child without running the exit handlers or flushing the output buffers it
  // shares by copy with the test program. The parent must then reap it: an unreaped child still
  // has its pid, and kill(pid, 0) would succeed.
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::string dead = "f.tmp-" + std::to_string(gone) + "-";
  const std::string live = "f.tmp-" + std::to_string(::getpid()) + "-";
  using std::chrono::minutes;
  using std::chrono::seconds;
  struct Case {
    std::string name;
    bool removed;
    // An hour unless the case says otherwise. The cases at 10 min 30 s and 9 min 30 s lie on
    // either side of the age limit, with half a minute to spare for a slow run.
    seconds modified = kLongAgo;  // ago
  } cases[] = {
      {dead + "1", true},
      {dead + "4294967295", true},
      {dead + "11", true, minutes(10) + seconds(30)},
      {live + "2", false},  // a run saving at this moment
      // A pid that names no process here may be a run's of another host or
      // container sharing the directory, saving at this moment.
      {dead + "12", false, seconds(0)},
      {dead + "13", false, minutes(9) + seconds(30)},
      {dead + "14", false, -minutes(60)},  // a clock ahead of ours
      // Not the exact pattern of this file's temporaries.
      {dead + "3x", false},
      {dead, false},
      {dead + "5.other", false},
      {"g.tmp-" + std::to_string(gone) + "-4", false},
      {dead + "6", false},  // another user's (made below)
      {dead + "7", false},  // a directory (made below)
      {dead + "8", false},  // a link (made below)
  };
  for (const auto& c : cases) {
    const std::string path = dir_ + "/" + c.name;
    if (c.name == dead + "7") {
      fs::create_directory(path);
    } else if (c.name == dead + "8") {
      std::ofstream(dir_ + "/target") << "x";
      fs::create_symlink(dir_ + "/target", path);
    } else {
      std::ofstream(path) << "old token";
    }
    // Comes after the file is written, as writing would set the time to now.
    modifiedAgo(path, c.modified);
  }
  // chown leaves the modification time alone, so this file is still old enough and only its owner
  // keeps it.
  ASSERT_EQ(::chown((dir_ + "/" + dead + "6").c_str(), kOtherUser, kOtherUser), 0);

  // Nothing is touched where others may write, nor through a link to the
  // directory.
  fs::create_directory_symlink(dir_, dir_ + "-link");
  removeDeadRunsTemporaries(dir_ + "-link/f");
  fs::remove(dir_ + "-link");
  // This is a file that the accepted call further down does remove, so finding it here shows that
  // the call stopped at the directory.
  EXPECT_TRUE(fs::exists(dir_ + "/" + dead + "1"));
  ::chmod(dir_.c_str(), 0777);
  removeDeadRunsTemporaries(dir_ + "/f");
  EXPECT_TRUE(fs::exists(dir_ + "/" + dead + "1"));
  ::chmod(dir_.c_str(), 0700);

  removeDeadRunsTemporaries(dir_ + "/f");
  for (const auto& c : cases) {
    // symlink_status looks at the entry itself, so the link case is judged by the link and not by
    // its target.
    EXPECT_EQ(fs::exists(fs::symlink_status(dir_ + "/" + c.name)), !c.removed) << c.name;
  }
  EXPECT_TRUE(fs::exists(dir_ + "/target"));
}

TEST_F(TempDir, ReplaceAlwaysGivesTheModeAskedFor) {
  const std::string fresh = dir_ + "/new";
  ASSERT_FALSE(replaceFileContent(fresh, "one", 0600));
  EXPECT_EQ(modeOf(fresh), 0600u);
  EXPECT_EQ(readWholeFile(fresh, kAnySize).content, "one");

  // A file another user made readable, or a link to a readable file: the
  // new content is private all the same, and the link's target untouched.
  ::chmod(fresh.c_str(), 0666);
  // A file is there now, so the new one takes its name by a rename; the old file goes, and its
  // 0666 with it.
  ASSERT_FALSE(replaceFileContent(fresh, "two", 0600));
  EXPECT_EQ(modeOf(fresh), 0600u);
  EXPECT_EQ(readWholeFile(fresh, kAnySize).content, "two");
  std::ofstream(dir_ + "/public") << "public";
  ::chmod((dir_ + "/public").c_str(), 0644);
  fs::create_symlink(dir_ + "/public", dir_ + "/link");
  // The rename replaces the link, not what it points to.
  ASSERT_FALSE(replaceFileContent(dir_ + "/link", "three", 0600));
  EXPECT_FALSE(fs::is_symlink(dir_ + "/link"));
  EXPECT_EQ(modeOf(dir_ + "/link"), 0600u);
  EXPECT_EQ(readWholeFile(dir_ + "/public", kAnySize).content, "public");
  // The three are "new", "public" and "link"; a leftover temporary would be a fourth.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 3);
}

TEST_F(TempDir, ReplaceRefusesADirectoryOthersMayWriteIn) {
  for (const unsigned mode : {0770u, 0707u, 01777u}) {
    ::chmod(dir_.c_str(), mode);
    const auto err = replaceFileContent(dir_ + "/f", "secret", 0600);
    ASSERT_TRUE(err) << std::oct << mode;
    EXPECT_TRUE(err->creating);
    EXPECT_EQ(err->error.text, "open " + dir_ + ": writable by group or others");
    EXPECT_FALSE(fs::exists(dir_ + "/f"));
  }
  ::chmod(dir_.c_str(), 0755);
  // At 0755 others may read and search the directory, which is accepted: only their write bits are
  // judged.
  EXPECT_FALSE(replaceFileContent(dir_ + "/f", "secret", 0600));
}

TEST_F(TempDir, ReplaceRemovesTemporariesOfDeadRunsOnly) {
  // A process that has ended, and this one, which is alive.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  // Each of the other three differs from this one in a single respect that saves it: a running
  // process, another file's name, or a recent time.
  const std::string dead = dir_ + "/f.tmp-" + std::to_string(gone) + "-1";
  const std::string live = dir_ + "/f.tmp-" + std::to_string(::getpid()) + "-2";
  const std::string other = dir_ + "/g.tmp-" + std::to_string(gone) + "-3";
  const std::string recent = dir_ + "/f.tmp-" + std::to_string(gone) + "-4";
  for (const auto& p : {dead, live, other, recent}) {
    std::ofstream(p) << "old token";
    if (p != recent) modifiedAgo(p, kLongAgo);
  }
  // The cleaning is part of the replacement and runs before the new content is written.
  ASSERT_FALSE(replaceFileContent(dir_ + "/f", "new", 0600));
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(recent));
  EXPECT_EQ(readWholeFile(dir_ + "/f", kAnySize).content, "new");
}

TEST_F(TempDir, ReplaceWritesNothingThroughALinkedDirectoryOrInAnotherUsersOne) {
  // The link's target is the user's own private directory: what matters is
  // who could have pointed the link there.
  const std::string target = dir_ + "/target";
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  std::ofstream(target + "/f") << "kept";
  fs::create_directory_symlink(target, dir_ + "/link");
  const std::string theirs = dir_ + "/theirs";
  ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((theirs + "/mine").c_str(), 0700), 0);
  ASSERT_EQ(::chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {dir_ + "/link/f", "open " + dir_ + "/link: a symbolic link"},
      {theirs + "/mine/f", "open " + theirs + ": owned by another user"},
  };
  for (const auto& c : cases) {
    const auto err = replaceFileContent(c.path, "secret", 0600);
    ASSERT_TRUE(err) << c.path;
    EXPECT_TRUE(err->creating) << c.path;
    EXPECT_EQ(err->error.text, c.error);
  }
  EXPECT_EQ(readWholeFile(target + "/f", kAnySize).content, "kept");
  // Only "f" remains, so not even a temporary was made behind the link.
  EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator{}), 1);
  EXPECT_TRUE(fs::is_empty(theirs + "/mine"));
}

TEST_F(TempDir, CheckDirectoryPlaceTellsMissingFromRefused) {
  const std::string theirs = dir_ + "/theirs";
  ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
  ASSERT_EQ(::chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
  fs::create_directory_symlink(dir_, dir_ + "/link");
  ASSERT_EQ(::mkdir((dir_ + "/d").c_str(), 0700), 0);
  struct Case {
    std::string dir;
    // A refused parent hides what is below it: theirs + "/missing" reports the owner and not a
    // missing directory. For "missing/d" the error names the parent, the first directory that
    // fails to open. "/" has no last name, so it is opened as it is with nothing above it to
    // judge.
    std::string error;  // "": accepted
    bool notFound;
  } cases[] = {
      {dir_ + "/d", "", false},
      {dir_, "", false},  // in /tmp, which root owns
      {"/", "", false},
      {dir_ + "/missing", "open " + dir_ + "/missing: no such file or directory", true},
      {dir_ + "/missing/d", "open " + dir_ + "/missing: no such file or directory", true},
      {dir_ + "/link", "open " + dir_ + "/link: a symbolic link", false},
      {theirs + "/missing", "open " + theirs + ": owned by another user", false},
  };
  for (const auto& c : cases) {
    const auto err = checkDirectoryPlace(c.dir);
    EXPECT_EQ(err ? err->text : "", c.error) << c.dir;
    EXPECT_EQ(err && err->notFound, c.notFound) << c.dir;
  }
}

TEST_F(TempDir, ReplaceFailsWhileCreatingWhenTheFileCannotBeMade) {
  // Both fail before any file is made. For dir_ itself the directory to write in is /tmp, which,
  // shared as it usually is, is refused as not private.
  for (const std::string& path : {dir_ + "/missing/f", dir_}) {
    const auto err = replaceFileContent(path, "x", 0600);
    ASSERT_TRUE(err) << path;
    EXPECT_TRUE(err->creating) << path;
  }
}

TEST_F(TempDir, ConcurrentReplacementsLeaveOneWholeContent) {
  const std::string path = dir_ + "/f";
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop goes on changing it; the path can be a
    // reference, as every thread is joined before the test returns.
    writers.emplace_back([&, i] {
      // Letter and length belong together, so that a content can be recognised as whole: writer 2
      // writes 174 times 'c'.
      const std::string content(100 + i * 37, static_cast<char>('a' + i));
      for (int n = 0; n < 50; ++n) replaceFileContent(path, content, 0600);
    });
  }
  for (auto& t : writers) t.join();
  const std::string got = readWholeFile(path, kAnySize).content;
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got, std::string(got.size(), got[0]));
  // The length has to be the one of the letter found, e.g. 100 + 2 * 37 = 174 for 'c'; a content
  // cut short would be uniform and still fail here.
  EXPECT_EQ(got.size(), 100u + (got[0] - 'a') * 37u);
}

// Standard input taken from `fd` for the test's length.
class StandardInputFrom {
 public:
  // The member is initialised before the body runs, so the original is saved before dup2 replaces
  // it. Descriptor 0 becomes a duplicate, and the caller still owns the one passed in.
  explicit StandardInputFrom(int fd) : saved_(::dup(STDIN_FILENO)) { ::dup2(fd, STDIN_FILENO); }
  ~StandardInputFrom() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }
  // A copy would restore and close the saved descriptor a second time.
  StandardInputFrom(const StandardInputFrom&) = delete;
  StandardInputFrom& operator=(const StandardInputFrom&) = delete;

 private:
  int saved_;
};

// Closes at the end of its scope, which the standard input test uses to end the writing side of
// its pipe and socket pair before reading.
struct OwnedFd {
  int fd = -1;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};

// A listening socket bound at `path`, for as long as the test runs.
OwnedFd socketAt(const std::string& path) {
  OwnedFd s{::socket(AF_UNIX, SOCK_STREAM, 0)};
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The array was zeroed and its last byte is left alone, so the path stays terminated.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  // A fatal assertion cannot be used in a function that returns a value.
  EXPECT_EQ(::bind(s.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  return s;
}

TEST_F(TempDir, ReadFileOrPipeTakesARegularFileWithinItsBound) {
  const std::string file = dir_ + "/users";
  std::ofstream(file) << "a\nb\n";
  const std::string sock = dir_ + "/sock";
  const OwnedFd listening = socketAt(sock);
  struct Case {
    std::string path;
    std::size_t maxBytes;
    std::string content;
    std::string error;
    bool notFound;
  } cases[] = {
      {file, 4, "a\nb\n", "", false},
      {file, 3, "", "read " + file + ": larger than 3 bytes", false},
      {dir_, kAnySize, "", "read " + dir_ + ": is a directory", false},
      {"/dev/null", kAnySize, "", "read /dev/null: a device, not a regular file or a pipe", false},
      {sock, kAnySize, "", "read " + sock + ": a socket, not a regular file or a pipe", false},
      {dir_ + "/none", kAnySize, "", "open " + dir_ + "/none: no such file or directory", true},
  };
  for (const Case& c : cases) {
    // With bound 3 the size of 4 that fstat reports is already too large, so the file is refused
    // before a byte is read.
    const ReadResult read = readFileOrPipe(c.path, c.maxBytes);
    EXPECT_EQ(read.content, c.content) << c.path;
    EXPECT_EQ(read.error ? read.error->text : "", c.error) << c.path;
    EXPECT_EQ(read.error && read.error->notFound, c.notFound) << c.path;
  }
}

TEST_F(TempDir, ReadFileOrPipeWaitsForTheWriterOfAFifo) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string written;
    std::size_t maxBytes;
    std::string content;
    std::string error;
  } cases[] = {
      {"a\nb\n", 4, "a\nb\n", ""},
      {"", 4, "", ""},
      {"a\nb\nc", 4, "", "read " + fifo + ": larger than 4 bytes"},
  };
  for (const Case& c : cases) {
    // The writer opens only once the reader has: opening waits for it.
    std::thread writer([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      // In the empty case only the close that follows lets the reader finish: it sees the end with
      // nothing read, which is an empty content and not an error.
      [[maybe_unused]] const auto n = ::write(fd, c.written.data(), c.written.size());
      ::close(fd);
    });
    // A FIFO reports no useful size, so the bound is found from the bytes that arrive: 5 read
    // against 4 allowed.
    const ReadResult read = readFileOrPipe(fifo, c.maxBytes);
    writer.join();
    EXPECT_EQ(read.content, c.content) << c.written;
    EXPECT_EQ(read.error ? read.error->text : "", c.error) << c.written;
  }
}

TEST_F(TempDir, StandardInputMustBeAFileOrAPipe) {
  const std::string file = dir_ + "/users";
  std::ofstream(file) << "from a file\n";
  OwnedFd regular{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  OwnedFd device{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  OwnedFd pipeRead{pipeFds[0]};
  {
    // Closed at the end of this block; with a write end still open the read would wait for more
    // instead of meeting the end. The 12 bytes wait in the pipe's buffer meanwhile.
    OwnedFd pipeWrite{pipeFds[1]};
    ASSERT_EQ(::write(pipeWrite.fd, "from a pipe\n", 12), 12);
  }
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  OwnedFd socketRead{pair[0]};
  {
    OwnedFd socketWrite{pair[1]};
    ASSERT_EQ(::write(socketWrite.fd, "from a socket\n", 14), 14);
  }
  // A pseudo-terminal stands in for a user's terminal. Its other side can be opened only after
  // grantpt and unlockpt, and O_NOCTTY keeps either from becoming the test's controlling terminal.
  OwnedFd terminal{::posix_openpt(O_RDWR | O_NOCTTY)};
  ASSERT_GE(terminal.fd, 0);
  ASSERT_EQ(::grantpt(terminal.fd), 0);
  ASSERT_EQ(::unlockpt(terminal.fd), 0);
  OwnedFd terminalSide{::open(::ptsname(terminal.fd), O_RDWR | O_NOCTTY)};
  ASSERT_GE(terminalSide.fd, 0);
  struct Case {
    const char* name;
    int fd;
    std::string content;
    // A terminal is a character device too, but it is asked about first and so gets its own text.
    std::string error;
  } cases[] = {
      {"regular file", regular.fd, "from a file\n", ""},
      {"pipe", pipeRead.fd, "from a pipe\n", ""},
      {"socket", socketRead.fd, "from a socket\n", ""},
      {"device", device.fd, "", "read standard input: a device, not a regular file or a pipe"},
      {"terminal", terminalSide.fd, "", "read standard input: a terminal"},
  };
  for (const Case& c : cases) {
    // Lives for one pass of the loop, so the real standard input is back before the next case.
    const StandardInputFrom input(c.fd);
    const ReadResult read = readStandardInput(kAnySize);
    EXPECT_EQ(read.content, c.content) << c.name;
    EXPECT_EQ(read.error ? read.error->text : "", c.error) << c.name;
  }
}

TEST(StandardInput, ANonBlockingPipeIsWaitedOnAndReadWithinItsBound) {
  struct Case {
    std::string written;
    std::size_t maxBytes;
    std::string content;
    std::string error;
  } cases[] = {
      {"a\nb\n", 4, "a\nb\n", ""},
      {"a\nb\nc\n", 4, "", "read standard input: larger than 4 bytes"},
  };
  for (const Case& c : cases) {
    int fds[2];
    // Reading this pipe while it is empty and still has a writer fails with EAGAIN, which must
    // lead to a wait and not be taken for the end.
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    OwnedFd readEnd{fds[0]};
    // A plain descriptor, since the writer thread closes it and a second close could hit a reused
    // number.
    int writeEnd = fds[1];
    const StandardInputFrom input(readEnd.fd);
    // Written only once the reader may have met an empty pipe; closed after.
    std::thread writer([&] {
      // Single bytes with a yield between them give the reader chances to find the pipe empty
      // midway.
      for (char ch : c.written) {
        [[maybe_unused]] const auto n = ::write(writeEnd, &ch, 1);
        std::this_thread::yield();
      }
      ::close(writeEnd);
    });
    const ReadResult read = readStandardInput(c.maxBytes);
    // Over the bound the read may return while bytes are still being written. The read end stays
    // open until after the join, so those writes do not raise SIGPIPE.
    writer.join();
    EXPECT_EQ(read.content, c.content) << c.written;
    EXPECT_EQ(read.error ? read.error->text : "", c.error) << c.written;
  }
}

}  // namespace
}  // namespace kestrel::platform::files
