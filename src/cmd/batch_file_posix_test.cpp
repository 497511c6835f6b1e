/*
 * Runs readBatchFile against real files, a directory, a missing path, a device and a terminal, and
 * compares the single string that textOf makes of either the content or the error. The fixture
 * gives each test a fresh directory and removes it with all it holds afterwards. The terminal test
 * replaces the standard input of the whole test process for the length of one call.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "cmd/batch_file.h"

namespace kestrel::cmd {
namespace {

class BatchFileRead : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X's in place, so the template has to be a
    // writable array.
    char tmpl[] = "/tmp/kestrel-batch-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

std::string textOf(const platform::Result<std::string>& read) {
  return read ? "content " + *read : "error " + read.error().text();
}

TEST_F(BatchFileRead, ErrorsNameThePathAsTheToolQuotesIt) {
  const std::string users = dir_ + "/users.txt";
  std::ofstream(users) << "a@acme.example\n";
  const std::string oddName = dir_ + "/new\nline";
  std::ofstream(oddName) << "b@acme.example\n";
  struct Case {
    std::string path;
    std::string read;
  } cases[] = {
      {users, "content a@acme.example\n"},
      {oddName, "content b@acme.example\n"},
      {dir_, "error Could not read the users from the file \"" + dir_ + "\": is a directory"},
      {dir_ + "/none\x1b[2J", "error Could not read the users from the file \"" + dir_ +
                                  "/none\\x1b[2J\": no such file or directory"},
      {"/dev/zero",
       "error Could not read the users from the file \"/dev/zero\": a device, not a regular file "
       "or a pipe"},
  };
  for (const Case& c : cases) EXPECT_EQ(textOf(readBatchFile(c.path)), c.read) << c.path;
}

TEST_F(BatchFileRead, StandardInputAtATerminalIsRefusedWithTheWayOut) {
  // O_NOCTTY, here and on the other side below, keeps the new terminal from becoming the
  // controlling terminal of the test process.
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const int side = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY);
  ASSERT_GE(side, 0);
  const int saved = ::dup(STDIN_FILENO);
  ::dup2(side, STDIN_FILENO);
  // Only this call sees the terminal as descriptor 0; its result is judged after the saved input
  // is back.
  const auto read = readBatchFile("-");
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ::close(side);
  ::close(terminal);
  EXPECT_EQ(textOf(read),
            "error Could not read the users from standard input: a terminal (pipe the lines in, "
            "or give the file's path)");
}

}  // namespace
}  // namespace kestrel::cmd
