// The fixture's own promises, so that a broken fixture shows here and not as
// puzzling failures of the tool's tests.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "sandbox_fixture.h"

namespace kestrel::e2e {
namespace {

class SandboxFixture : public SandboxTest {};

TEST_F(SandboxFixture, GetsALoginTokenAndCachesItPrivately) {
  const std::string token = loginToken(kGrace);
  EXPECT_EQ(std::count(token.begin(), token.end(), '.'), 2) << token;
  EXPECT_TRUE(sandbox().requests().empty()) << "the grant is not part of a test's log";
  EXPECT_EQ(cachedToken(), "<missing>");
  cacheToken(token);
  EXPECT_EQ(cachedToken(), token);
  struct stat st {};
  ASSERT_EQ(::stat(credentialsPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace kestrel::e2e
