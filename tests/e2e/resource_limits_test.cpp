// The tool under limits the machine sets on it (ulimit): too few processes to
// start a thread, too little address space for what a peer sends. No limit
// ends a run with an abort: a listing goes on page by page, or ends with its
// failure line.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "machine_user_runs.h"

namespace kestrel::e2e {
namespace {

namespace fs = std::filesystem;

// The user the process limit is tried as: a limit on processes binds no
// process of root.
constexpr uid_t kNobody = 65534;

// Whether this build (the program under test with it) carries AddressSanitizer,
// whose shadow memory is reserved beyond any address-space limit and whose
// leak check at exit starts a process of its own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A page of `count` users of origin "uaa" named robot-<i>@acme.example, each
// with `padding` bytes of family name, and the total `total`.
std::string page(int count, int total, std::size_t padding = 0) {
  const std::string familyName(padding, 'n');
  std::string users;
  for (int i = 1; i <= count; ++i) {
    if (i > 1) users += ",";
    users += R"({"userName":"robot-)" + std::to_string(i) +
             R"(@acme.example","origin":"uaa","name":{"familyName":")" + familyName + R"("}})";
  }
  return R"({"resources":[)" + users + R"(],"totalResults":)" + std::to_string(total) + "}";
}

std::string robots(int count) {
  std::string out;
  for (int i = 1; i <= count; ++i) out += "robot-" + std::to_string(i) + "@acme.example\n";
  return out;
}

class ResourceLimits : public MachineUserTest {
 protected:
  void SetUp() override {
    MachineUserTest::SetUp();
    if (underWine()) GTEST_SKIP() << "the limits are those of Linux processes";
    if (kSanitized) GTEST_SKIP() << "the sanitizers' own needs do not fit in these limits";
  }

  // Every page of alpha's listing answers with `body`.
  void everyPageIs(const std::string& body) { answer("GET", "/Users", 200, body); }

  // kestrel with these words under prlimit's `limit`; as another user than
  // root, when asked, since a limit on processes binds no process of root.
  RunResult limited(const std::string& limit, std::vector<std::string> words,
                    bool asAnotherUser = false) {
    const bool switchUser = asAnotherUser && ::geteuid() == 0;
    RunOptions o = kestrelOptions(std::move(words));
    if (switchUser) {
      handHomeTo(kNobody, o);
      if (HasFatalFailure()) return {};
    }
    std::vector<std::string> args = {"--" + limit, "--", o.program};
    args.insert(args.end(), o.args.begin(), o.args.end());
    o.program = "/usr/bin/prlimit";
    if (switchUser) {
      args.insert(args.begin(),
                  {"--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
                   "--clear-groups", "--", "/usr/bin/prlimit"});
      o.program = "/usr/bin/setpriv";
    }
    o.args = args;
    return runProgram(o);
  }

 private:
  // The home directory, the cached token and copies of the sandbox's CA and
  // of the program become `user`'s, as they would be for that user's own
  // runs, which start in that directory. The build tree may stand where
  // only root can enter (a checkout under /root), so `run` is pointed at
  // the copies.
  void handHomeTo(uid_t user, RunOptions& run) {
    const std::string ca = home() + "/sandbox-ca.pem";
    fs::copy_file(env_["SSL_CERT_FILE"], ca, fs::copy_options::overwrite_existing);
    run.env["SSL_CERT_FILE"] = ca;
    const std::string program = home() + "/kestrel";
    fs::copy_file(run.program, program, fs::copy_options::overwrite_existing);
    run.program = program;
    run.workingDirectory = home();
    for (const auto& entry : fs::recursive_directory_iterator(home())) {
      ASSERT_EQ(::chown(entry.path().c_str(), user, user), 0) << entry.path();
    }
    ASSERT_EQ(::chown(home().c_str(), user, user), 0);
  }
};

TEST_F(ResourceLimits, WithoutThreadsTheListingGoesPageByPage) {
  // ulimit -u 1: no thread to fetch pages ahead can start.
  signedInAs(kAda);
  everyPageIs(page(100, 300));
  const RunResult r = limited("nproc=1", {"list", "-z", "alpha"}, true);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, adaPreamble() + "Machine users in the zone:\n" + robots(100) + robots(100) +
                       robots(100));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(requestsTo(kAlphaUAA, "/Users").size(), 3u);
}

TEST_F(ResourceLimits, PagesPastTheAddressSpaceEndTheListingWithItsLine) {
  // ulimit -v 700000: four honest pages of 63 MiB in flight (a long family
  // name each) do not fit beside the one being read. Whether the fetching
  // threads start at all depends on what the address space holds when they
  // are due (thread stacks and heaps of the threads that came before); when
  // none can, the listing goes page by page and fits. Either way the run
  // ends as it should: every user and status 0, or the failure's line and
  // status 1; never a crash, nor part of the list passed off as all of it.
  signedInAs(kAda);
  everyPageIs(page(100, 500, (std::size_t{63} << 20) / 100 - 100));
  const RunResult r = limited("as=" + std::to_string(700000 * 1024L), {"list", "-z", "alpha"});
  EXPECT_EQ(r.err, "");
  if (r.status == 0) {
    std::string all;
    for (int i = 0; i < 5; ++i) all += robots(100);
    EXPECT_TRUE(r.out == adaPreamble() + "Machine users in the zone:\n" + all)
        << r.out.substr(0, 2000);
    return;
  }
  EXPECT_EQ(r.status, 1);
  const std::string failure = "Could not list machine users. Error ";
  const auto last = r.out.rfind(failure);
  ASSERT_NE(last, std::string::npos) << r.out.substr(0, 2000);
  const std::string line = r.out.substr(last);
  EXPECT_NE(line.find("out of memory"), std::string::npos) << line;
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
}

TEST_F(ResourceLimits, MillionsOfEmptyUsersFailThePageNotTheMachine) {
  // 22 million "{}": 66 MB, under the 64 MiB bound on a body and a few dozen
  // kB with gzip, once made 22 million records (9 GB); under a 4 GB address
  // space the run aborted.
  std::string body = R"({"resources":[{})";
  body.reserve(3 * 22'000'000 + 16);
  for (int i = 1; i < 22'000'000; ++i) body += ",{}";
  body += "]}";
  sandbox::Fault f;
  f.host = kAlphaUAA;
  f.path = "/Users";
  f.times = 0;
  f.status = 200;
  f.body = std::move(body);
  f.gzip = true;
  sandbox().addFault(f);
  signedInAs(kAda);
  const RunResult r = limited("as=" + std::to_string(4L << 30), {"list", "-z", "alpha"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, adaPreamble() +
                       "Machine users in the zone:\n"
                       "Could not list machine users. Error could not unmarshal response from "
                       "UAA: json: syntax error at byte 300015: more than 100000 elements in an "
                       "array\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace kestrel::e2e
