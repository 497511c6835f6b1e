#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/files/files.h"

namespace kestrel::platform::files {
namespace {

constexpr std::size_t kAnySize = std::size_t{1} << 20;

namespace fs = std::filesystem;

TEST(JoinPath, FollowsWindowsRules) {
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
  };
  for (const auto& c : cases) EXPECT_EQ(joinPath(c.parts), c.joined) << c.joined;
}

class WindowsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // CTest runs each test in a process of its own, two at a time: each
    // has a folder of its own.
    dir_ = (fs::temp_directory_path() /
            ("kestrel-files-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

TEST_F(WindowsFiles, MakeReadAndReplace) {
  const std::string deep = dir_ + "\\a\\b";
  ASSERT_FALSE(makeDirectories(deep, 0700));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_FALSE(makeDirectories(deep, 0700));

  const std::string file = deep + "\\credentials";
  const auto missing = readWholeFile(file, kAnySize);
  ASSERT_TRUE(missing.error);
  EXPECT_TRUE(missing.error->notFound);
  EXPECT_EQ(missing.error->text.rfind("open " + file + ": ", 0), 0u) << missing.error->text;

  ASSERT_FALSE(replaceFileContent(file, "one\n", 0600));
  EXPECT_EQ(readWholeFile(file, kAnySize).content, "one\n");  // no text-mode translation
  ASSERT_FALSE(replaceFileContent(file, "two", 0600));
  EXPECT_EQ(readWholeFile(file, kAnySize).content, "two");
  EXPECT_EQ(std::distance(fs::directory_iterator(deep), fs::directory_iterator{}), 1);

  const auto blocked = makeDirectories(file, 0700);
  ASSERT_TRUE(blocked);
  EXPECT_EQ(blocked->text, "mkdir " + file + ": not a directory");

  const auto isDir = readWholeFile(deep, kAnySize);
  ASSERT_TRUE(isDir.error);
  EXPECT_FALSE(isDir.error->notFound);
  const auto replaceDir = replaceFileContent(deep, "x", 0600);
  ASSERT_TRUE(replaceDir);
  EXPECT_TRUE(replaceDir->creating);
}

TEST_F(WindowsFiles, MakeDirectoriesTakesAPathOfAnyLengthOnItsOwnStack) {
  // 60,000 missing names below a file: one stack frame per missing name
  // would overflow the stack before the file is ever met.
  std::ofstream(dir_ + "\\file") << "x";
  std::string deep = dir_ + "\\file";
  for (int i = 0; i < 60000; ++i) deep += "\\a";
  const auto err = makeDirectories(deep, 0700);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text, "mkdir " + dir_ + "\\file: not a directory");
}

TEST_F(WindowsFiles, TemporariesOfEndedRunsAreRemoved) {
  // No process has the largest id (ids are multiples of four, and this one
  // is far above any given out); this process is running.
  const std::string file = dir_ + "\\credentials";
  const std::string ended = file + ".tmp-4294967292-1";
  const std::string running = file + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-2";
  const std::string other = file + ".tmp-4294967292-3x";
  for (const auto& p : {ended, running, other}) std::ofstream(p) << "a copy of a token";
  removeDeadRunsTemporaries(file);
  EXPECT_FALSE(fs::exists(ended));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(other));
}

TEST_F(WindowsFiles, NonAsciiPathsWork) {
  const std::string dir = dir_ + "\\J\xc3\xbcrgen \xe2\x82\xac";
  ASSERT_FALSE(makeDirectories(dir, 0700));
  ASSERT_FALSE(replaceFileContent(dir + "\\f", "tok", 0600));
  EXPECT_EQ(readWholeFile(dir + "\\f", kAnySize).content, "tok");
}

}  // namespace
}  // namespace kestrel::platform::files
