/*
 * Checks the home directory in this process, and the calls that change process-wide state in
 * forked children. A child reports through its exit status and leaves with _exit, so it does not
 * go on to run the remaining tests or the parent's exit handlers. The stream test sets up
 * descriptors 0 to 2, closes a chosen set, calls openClosedStandardStreams and gives each kind of
 * failure its own status.
 */
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process/process.h"

namespace kestrel::platform::process {
namespace {

TEST(HomeDirectory, IsHomeAlone) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string home;
  } cases[] = {
      {{{"HOME", "/home/ann"}, {"USERPROFILE", "/other"}}, "/home/ann"},
      {{{"HOME", ""}, {"USERPROFILE", "/other"}}, ""},
      {{{"USERPROFILE", "/other"}}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(homeDirectory(fixedEnvironment(c.env)), c.home);
}

TEST(NoCoreDumpsTest, TheProcessBecomesNonDumpableWithNoCoreLimit) {
  // In a child, so that the test binary itself stays as it was.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    keepSecretsOutOfCrashDumps();
    struct rlimit core {};
    ::getrlimit(RLIMIT_CORE, &core);
    // Both measures must have taken effect: the dumpable flag and the soft core limit each read 0.
    const bool ok = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 && core.rlim_cur == 0;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Whether `fd` is the null device, opened for reading alone (input) or
// writing alone (output).
bool isNullDevice(int fd, int accessMode) {
  struct stat null {};
  struct stat opened {};
  if (::stat("/dev/null", &null) != 0 || ::fstat(fd, &opened) != 0) return false;
  // Compares the device number, which identifies the null device whatever path opened it, and
  // masks the flags down to the access mode.
  return opened.st_rdev == null.st_rdev && S_ISCHR(opened.st_mode) &&
         (::fcntl(fd, F_GETFL) & O_ACCMODE) == accessMode;
}

TEST(StandardStreamsTest, ClosedOnesAreOpenedOnTheNullDeviceOthersKept) {
  // The sets run from nothing closed, where all three must be kept, to all closed; {0, 2} leaves
  // an open stream between two closed ones.
  const std::vector<std::set<int>> cases = {{}, {0}, {1}, {2}, {0, 2}, {1, 2}, {0, 1, 2}};
  for (const std::set<int>& closed : cases) {
    SCOPED_TRACE(::testing::PrintToString(closed));
    // In a child, whose streams are its own: each is a pipe until closed.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Notes the lowest free descriptor and frees it again. The same open at the end must give
      // this number, or a descriptor was left behind.
      const int firstFree = ::open("/dev/null", O_RDONLY);
      ::close(firstFree);
      for (int fd = 0; fd <= 2; ++fd) {
        // Input takes the read end and the other two the write end. A pipe is easy to tell from
        // the null device afterwards.
        int ends[2];
        if (::pipe(ends) != 0) ::_exit(10);
        ::dup2(ends[fd == 0 ? 0 : 1], fd);
        ::close(ends[0]);
        ::close(ends[1]);
      }
      for (const int fd : closed) ::close(fd);
      if (!openClosedStandardStreams()) ::_exit(11);
      for (int fd = 0; fd <= 2; ++fd) {
        const bool null = isNullDevice(fd, fd == 0 ? O_RDONLY : O_WRONLY);
        struct stat st {};
        // A stream must be the null device exactly when it was closed: with {0, 2}, finding it on
        // 1 or missing it on 2 fails, with status 21 or 22.
        if (closed.contains(fd) != null) ::_exit(20 + fd);
        // A stream left open must still be its pipe; 30 to 32 tell which one was not.
        if (!closed.contains(fd) && (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))) {
          ::_exit(30 + fd);
        }
      }
      // Nothing else was left open.
      ::_exit(::open("/dev/null", O_RDONLY) == firstFree ? 0 : 40);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Checked first, since the exit status means something only after a normal exit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace kestrel::platform::process
