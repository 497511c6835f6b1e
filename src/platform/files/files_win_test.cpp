/*
 * Checks the functions of files.h against a real Windows system. The tests on WindowsFiles work
 * below a folder that SetUp() makes empty and TearDown() deletes; the pipe tests make their own
 * pipes. A call that only reports failure returns an error or nothing, so ASSERT_FALSE around it
 * means that it succeeded, while a read returns its content and an optional error together.
 * NOMINMAX has to be defined before windows.h, whose min and max macros would otherwise replace
 * those names in later headers.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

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
    // Process ids are reused, so an earlier run that was stopped before TearDown() may have left a
    // folder of this very name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // Runs after a failed ASSERT or a skip in the test body as well, since those only return from
  // the body.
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
  // rfind with position 0 looks only at the very start, so 0 means the text begins with this
  // prefix; the system's own reason follows and is left open.
  EXPECT_EQ(missing.error->text.rfind("open " + file + ": ", 0), 0u) << missing.error->text;

  ASSERT_FALSE(replaceFileContent(file, "one\n", 0600));
  EXPECT_EQ(readWholeFile(file, kAnySize).content, "one\n");  // no text-mode translation
  ASSERT_FALSE(replaceFileContent(file, "two", 0600));
  EXPECT_EQ(readWholeFile(file, kAnySize).content, "two");
  // Only the file itself may remain in the folder: a temporary left beside it by either
  // replacement would raise the count.
  EXPECT_EQ(std::distance(fs::directory_iterator(deep), fs::directory_iterator{}), 1);

  const auto blocked = makeDirectories(file, 0700);
  ASSERT_TRUE(blocked);
  EXPECT_EQ(blocked->text, "mkdir " + file + ": not a directory");
  // A file where a directory would be: no directory, so no file in it.
  const auto underAFile = readOwnFile(file + "\\credentials", kAnySize);
  ASSERT_TRUE(underAFile.error);
  EXPECT_TRUE(underAFile.error->notFound) << underAFile.error->text;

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
  // Of a run of another machine sharing the folder, saving at this moment:
  // its id names no process here.
  const std::string recent = file + ".tmp-4294967292-4";
  for (const auto& p : {ended, running, other, recent}) {
    std::ofstream(p) << "a copy of a token";
    // The stream above is a temporary object, closed at the end of its statement, so no later
    // write undoes the time set here. One hour is past the ten minutes of kAbandonedTemporaryAge.
    if (p != recent)
      fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  removeDeadRunsTemporaries(file);
  EXPECT_FALSE(fs::exists(ended));
  // Each survivor lacks just one condition for removal: this one belongs to a living process,
  // `other` has an "x" after its number, and `recent` was written a moment ago.
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(recent));
}

TEST_F(WindowsFiles, NothingIsReadOrWrittenThroughAReparsePoint) {
  // A link to a folder of the user's own, where another file of that name
  // is kept: it could as well lead to anyone's.
  const std::string target = dir_ + "\\target";
  const std::string link = dir_ + "\\link";
  ASSERT_FALSE(makeDirectories(target, 0700));
  ASSERT_FALSE(replaceFileContent(target + "\\credentials", "kept", 0600));
  const std::wstring wideLink = fs::path(link).wstring();
  const std::wstring wideTarget = fs::path(target).wstring();
  // Wine, for one, answers that it made the link and makes none.
  const bool made = CreateSymbolicLinkW(
      wideLink.c_str(), wideTarget.c_str(),
      SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const DWORD attributes = GetFileAttributesW(wideLink.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the reparse bit included, so it has to be ruled out
  // before that bit is tested.
  if (!made || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "this system makes no symbolic link to a folder here";
  }
  const std::string refused = "open " + link + ": a reparse point";
  // Each of the three calls must name the link as the refused place, though the last two are given
  // a file below it.
  const auto place = checkDirectoryPlace(link);
  ASSERT_TRUE(place);
  EXPECT_EQ(place->text, refused);
  const auto read = readOwnFile(link + "\\credentials", kAnySize);
  ASSERT_TRUE(read.error);
  EXPECT_EQ(read.error->text, refused);
  EXPECT_EQ(read.content, "");
  const auto replaced = replaceFileContent(link + "\\credentials", "secret", 0600);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->error.text, refused);
  EXPECT_TRUE(replaced->creating);
  EXPECT_EQ(readWholeFile(target + "\\credentials", kAnySize).content, "kept");
  // The same folder under its own name is accepted, so the link alone causes the refusals.
  EXPECT_FALSE(checkDirectoryPlace(target));
}

TEST_F(WindowsFiles, NonAsciiPathsWork) {
  const std::string dir = dir_ + "\\J\xc3\xbcrgen \xe2\x82\xac";
  ASSERT_FALSE(makeDirectories(dir, 0700));
  ASSERT_FALSE(replaceFileContent(dir + "\\f", "tok", 0600));
  EXPECT_EQ(readWholeFile(dir + "\\f", kAnySize).content, "tok");
}

TEST_F(WindowsFiles, ReadFileOrPipeTakesAFileOrAPipeWithinItsBound) {
  const std::string file = dir_ + "\\users";
  std::ofstream(file, std::ios::binary) << "a\r\nb\r\n";
  const std::string pipeName =
      "\\\\.\\pipe\\kestrel-files-test-" + std::to_string(::GetCurrentProcessId());
  // The bound is inclusive: six bytes pass under a limit of 6 and fail under 5. An oversized read
  // must return no content, not a cut-off piece.
  struct Case {
    std::string path;
    std::size_t maxBytes;
    std::string content;
    std::string error;
  } cases[] = {
      {file, 6, "a\r\nb\r\n", ""},
      {file, 5, "", "read " + file + ": larger than 5 bytes"},
      {dir_, kAnySize, "", "read " + dir_ + ": is a directory"},
      {"NUL", kAnySize, "", "read NUL: a device, not a regular file or a pipe"},
      {pipeName, kAnySize, "from a pipe\n", ""},
      {pipeName, 4, "", "read " + pipeName + ": larger than 4 bytes"},
  };
  for (const Case& c : cases) {
    HANDLE server = INVALID_HANDLE_VALUE;
    if (c.path == pipeName) {
      // Made before the reader starts, so that the name exists when it is opened. The ASSERT comes
      // before the thread too: leaving with a joinable std::thread would end the process.
      server = CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 4096,
                                4096, 0, nullptr);
      ASSERT_NE(server, INVALID_HANDLE_VALUE);
    }
    std::thread writer([&] {
      if (server == INVALID_HANDLE_VALUE) return;
      // The reader may have connected already; the call then returns at once with failure, which
      // is as good, so its result is not looked at.
      ConnectNamedPipe(server, nullptr);
      DWORD n = 0;
      WriteFile(server, "from a pipe\n", 12, &n, nullptr);
      // Waits until the reader has taken the bytes or closed its end.
      FlushFileBuffers(server);
      CloseHandle(server);
    });
    const ReadResult read = readFileOrPipe(c.path, c.maxBytes);
    // The thread uses `server` by reference and closes the pipe, so it has to finish before the
    // next case makes a pipe of the same name, limited to one instance.
    writer.join();
    EXPECT_EQ(read.content, c.content) << c.path;
    EXPECT_EQ(read.error ? read.error->text : "", c.error) << c.path;
  }
}

TEST(StandardInput, APipeIsReadToItsEnd) {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(writeEnd, "a\r\nb\r\n", 6, &n, nullptr));
  // With the only write handle closed, the reader meets the end of the pipe after six bytes; left
  // open, the read would wait for more.
  CloseHandle(writeEnd);
  const HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
  SetStdHandle(STD_INPUT_HANDLE, readEnd);
  const ReadResult read = readStandardInput(kAnySize);
  // The standard handle belongs to the whole process, so it is put back before the checks.
  SetStdHandle(STD_INPUT_HANDLE, saved);
  CloseHandle(readEnd);
  EXPECT_EQ(read.content, "a\r\nb\r\n");
  EXPECT_FALSE(read.error) << read.error->text;
}

}  // namespace
}  // namespace kestrel::platform::files
