// kestrel started with standard input, output or error closed, as a careless
// parent may start it (`2>&-`, a daemon's child): the closed stream reads as
// empty or swallows what is written to it, and nothing the run opens takes
// its number, so no connection or file receives the run's output or trace
// lines, and no answer is read from a server's bytes.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "machine_user_runs.h"
#include "trace_lines.h"

namespace kestrel::e2e {
namespace {

class StandardStreams : public MachineUserTest {};

const std::string kAlphaListing =
    "Machine users in the zone:\n"
    "build-bot@acme.example\n"
    "deploy-bot@acme.example\n"
    "METRICS@CI.ACME.EXAMPLE\n"
    "no-mail-bot@acme.example\n";

TEST_F(StandardStreams, AClosedOneIsTheNullDevice) {
  if (underWine()) {
    GTEST_SKIP() << "wine hands a Windows program standard handles of its own, whatever "
                    "descriptors it was started with";
  }
  const std::string signInPrompts =
      "No user credentials cached at " + shownPath(credentialsPath()) +
      "\nEnter your Tarvex credentials\nUsername: Password: \n"
      "If your user is opted with MFA, enter MFA code. Otherwise press enter to skip.\nMFA: \n";
  struct Case {
    const char* name;
    std::vector<int> closed;
    std::string trace;  // KESTREL_LOG
    bool signedIn;      // else no token is cached, and the bare kestrel asks
    std::vector<std::string> words;
    std::string out;  // what reaches the test's pipe
    int status;
  } cases[] = {
      {"error", {2}, "debug", true, {"list", "-z", "alpha"}, adaPreamble() + kAlphaListing, 0},
      // Said on standard error at start-up, before any line of the trace.
      {"error, with an unknown trace level",
       {2},
       "verbose",
       true,
       {"list", "-z", "alpha"},
       adaPreamble() + kAlphaListing,
       0},
      {"output", {1}, "debug", true, {"list", "-z", "alpha"}, "", 0},
      {"output and error", {1, 2}, "debug", true, {"list", "-z", "alpha"}, "", 0},
      // Every question reads the end of input at once, and the login service
      // refuses the empty answers.
      {"input",
       {0},
       "debug",
       false,
       {},
       signInPrompts + "Could not fetch token from Tarvex, Bad credentials\n",
       1},
      {"all three", {0, 1, 2}, "debug", true, {"delete", "-z", "alpha"}, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    std::filesystem::remove_all(cacheDir(), ignored);
    if (c.signedIn) signedInAs(kAda);
    const std::string token = cachedToken();
    sandbox().clearRequests();
    RunOptions o = kestrelOptions(c.words);
    o.env["KESTREL_LOG"] = c.trace;
    o.closedStreams = c.closed;
    const RunResult r = runProgram(o);
    ASSERT_EQ(r.failure, "");
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.out, c.out);
    const TraceLines trace = traceLinesOf(r.err);
    EXPECT_EQ(trace.rest, "");
    EXPECT_EQ(r.status, c.status);
    // A trace line for each request where standard error was open, and every
    // request answered, none cut off by a stray line in its connection.
    const auto requests = sandbox().requests();
    const bool errorOpen = std::find(c.closed.begin(), c.closed.end(), 2) == c.closed.end();
    EXPECT_EQ(trace.lines.size(), errorOpen ? requests.size() : 0u);
    for (const auto& request : requests) EXPECT_NE(request.status, 0) << request.path;
    // The token cache file holds the token alone.
    if (c.signedIn) {
      EXPECT_EQ(cachedToken(), token);
    }
  }
}

}  // namespace
}  // namespace kestrel::e2e
