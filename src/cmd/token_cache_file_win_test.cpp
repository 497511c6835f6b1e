// The token cache file where Windows puts a user's files: below the user's
// profile when HOME is not set.
#include <windows.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "cmd/token_cache_file.h"
#include "fake_console.h"
#include "platform/files/files.h"

namespace kestrel::cmd {
namespace {

namespace fs = std::filesystem;
using platform::process::fixedEnvironment;
using testing::FakeConsole;

class TokenCacheFileWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // CTest runs each test in a process of its own, two at a time: the
    // process id keeps their profiles apart (the random seed is the clock's
    // milliseconds, the same for two that start together).
    profile_ = fs::temp_directory_path() /
               ("kestrel-profile-" + std::to_string(::GetCurrentProcessId()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(profile_);
    fs::create_directories(profile_);
  }
  void TearDown() override { fs::remove_all(profile_); }
  std::string profile() const { return profile_.string(); }

  fs::path profile_;
  FakeConsole console_;
};

TEST_F(TokenCacheFileWindows, WithoutHomeTheFileLiesInTheUserProfile) {
  const std::string file = profile() + "\\.tarvex-cli\\credentials";
  for (const auto& env : {fixedEnvironment({{"USERPROFILE", profile()}}),
                          fixedEnvironment({{"HOME", ""}, {"USERPROFILE", profile()}})}) {
    fs::remove_all(profile_ / ".tarvex-cli");
    const auto where = authFile(env);
    EXPECT_EQ(where.path, file);
    EXPECT_FALSE(where.error);
    EXPECT_TRUE(fs::is_directory(profile_ / ".tarvex-cli"));

    saveToken(console_, where.path, "a.b.c");
    console_.clearOutput();
    EXPECT_EQ(readUserCredentials(console_, env), "a.b.c");
    EXPECT_EQ(console_.outText(), "Trying cached user credentials found at " + file + "\n");
  }
}

TEST_F(TokenCacheFileWindows, HomeWinsWhenSet) {
  const auto where =
      authFile(fixedEnvironment({{"HOME", profile() + "\\home"}, {"USERPROFILE", "C:\\nowhere"}}));
  EXPECT_EQ(where.path, profile() + "\\home\\.tarvex-cli\\credentials");
  EXPECT_FALSE(where.error);
}

}  // namespace
}  // namespace kestrel::cmd
