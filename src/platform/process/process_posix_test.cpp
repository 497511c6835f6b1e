#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
    const bool ok = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 && core.rlim_cur == 0;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace kestrel::platform::process
