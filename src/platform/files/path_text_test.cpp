/*
 * Tables of input and expected results for the lexical path functions, run under both rule sets.
 * The Posix and Windows joins share much of their input, so the differences show where volumes and
 * backslashes matter; the last two tests check volumeLength() and isSeparator() on their own.
 */
#include "platform/files/path_text.h"

#include <gtest/gtest.h>

namespace kestrel::platform::files {
namespace {

// Both sets of rules are plain text work, so each is tested on every
// platform.
TEST(PathText, PosixJoinCleansLexically) {
  // Without volumes, "C:" is an ordinary name that ".." removes, which leaves "." for the empty
  // result, and the double slash before a server is cleaned to one.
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
      // Neither a backslash nor a drive means anything here.
      {{"C:\\Users", "ann"}, "C:\\Users/ann"},
      {{"C:", ".."}, "."},
      {{"//server/share", "x"}, "/server/share/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(joinPathByRules(c.parts, kPosixPaths), c.joined);
}

TEST(PathText, WindowsJoinFollowsWindowsRules) {
  // "C:", "a", ".." gives a rooted path because joining writes a separator after the drive, while
  // "C:.." stays relative to the drive. Above a share, ".." stops at its root.
  struct Case {
    std::vector<std::string_view> parts;
    std::string joined;
  } cases[] = {
      {{"C:\\Users\\ann", ".tarvex-cli", "credentials"},
       "C:\\Users\\ann\\.tarvex-cli\\credentials"},
      {{"C:\\Users\\ann\\", ".tarvex-cli"}, "C:\\Users\\ann\\.tarvex-cli"},
      {{"C:/Users//ann/./x/..", ".tarvex-cli"}, "C:\\Users\\ann\\.tarvex-cli"},
      {{"\\\\server\\share\\ann", ".tarvex-cli"}, "\\\\server\\share\\ann\\.tarvex-cli"},
      {{"/tmp/home", ".tarvex-cli"}, "\\tmp\\home\\.tarvex-cli"},
      {{"", ".tarvex-cli", "credentials"}, ".tarvex-cli\\credentials"},
      {{"C:\\", ".."}, "C:\\"},
      {{"..\\up", "a"}, "..\\up\\a"},
      {{"", ""}, ""},
      {{"."}, "."},
      {{"C:"}, "C:."},
      {{"C:", "a", ".."}, "C:\\"},
      {{"C:..", "x"}, "C:..\\x"},
      {{"//server/share"}, "\\\\server\\share"},
      {{"\\\\server\\share\\", "..", ".."}, "\\\\server\\share\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(joinPathByRules(c.parts, kWindowsPaths), c.joined) << c.joined;
  }
}

TEST(PathText, Volumes) {
  // `windows` is the expected length under the Windows rules; the Posix rules must give 0 each
  // time. For "\\server\share" that is 2 + 6 + 1 + 5 = 14. A share missing after the separator
  // counts as empty, so "\\server\" gives 9.
  struct Case {
    std::string_view path;
    std::size_t windows;
  } cases[] = {
      {"C:", 2},
      {"c:\\x", 2},
      {"C:x", 2},
      {"1:", 0},
      {":", 0},
      {"\\\\server\\share\\x", 14},
      {"//server/share", 14},
      {"\\\\server", 8},
      {"\\\\server\\", 9},
      {"\\\\\\x", 0},
      {"\\x", 0},
      {"x", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(volumeLength(c.path, kWindowsPaths), c.windows) << c.path;
    EXPECT_EQ(volumeLength(c.path, kPosixPaths), 0u) << c.path;
  }
}

TEST(PathText, Separators) {
  EXPECT_TRUE(isSeparator('/', kPosixPaths));
  EXPECT_FALSE(isSeparator('\\', kPosixPaths));
  EXPECT_TRUE(isSeparator('/', kWindowsPaths));
  EXPECT_TRUE(isSeparator('\\', kWindowsPaths));
  EXPECT_FALSE(isSeparator(':', kWindowsPaths));
  EXPECT_FALSE(isSeparator('\0', kPosixPaths));
}

}  // namespace
}  // namespace kestrel::platform::files
