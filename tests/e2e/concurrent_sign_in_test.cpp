// Many kestrel runs signing in at once in one home directory. The token cache
// file is replaced whole, so however the runs interleave it ends up holding
// one token that a run received, private to its owner, with nothing left
// beside it; and a run that reads it meanwhile never finds half a token.
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "sandbox_fixture.h"

namespace kestrel::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kZoneService = sandbox::Sandbox::zoneServiceHost(false);
constexpr int kRounds = 3;

// Holds a group of runs at their first prompt until every one has reached
// it, so that they all go on to sign in at the same moment.
class Gate {
 public:
  explicit Gate(int runs) : runs_(runs) {}

  // The step condition of one run: counts the run in once, then waits.
  std::function<bool()> arrival() {
    auto counted = std::make_shared<bool>(false);
    return [this, counted] {
      if (!*counted) {
        *counted = true;
        ++arrived_;
      }
      return open_.load();
    };
  }

  // Waits for every run; false when they did not all come in time.
  bool awaitAll(std::chrono::seconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (arrived_.load() < runs_) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  void open() { open_ = true; }

 private:
  const int runs_;
  std::atomic<int> arrived_{0};
  std::atomic<bool> open_{false};
};

std::string bearerOf(const sandbox::LoggedRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (name == "Authorization" && value.rfind("Bearer ", 0) == 0) return value.substr(7);
  }
  return "";
}

class ConcurrentSignIn : public SandboxTest {
 protected:
  // A sign-in at the terminal that waits at the gate, then lists a zone: the
  // token it got reaches the zone service, where the test can see it.
  std::future<RunResult> signIn(Gate& gate) const {
    RunOptions o = kestrelOptions({"list", "-z", "alpha"});
    o.inputTerminal = true;
    o.timeout = std::chrono::seconds(120);
    o.steps = {{"Username: ", kAda.userName + "\n", false, gate.arrival()},
               {"Password: ", kAda.password + "\n", true},
               {"MFA: ", "\n"}};
    return std::async(std::launch::async, [o] { return runProgram(o); });
  }

  // A run that only uses the cached token: with no terminal to answer, a
  // sign-in it would need fails it.
  std::future<RunResult> useCache(std::chrono::milliseconds after) const {
    RunOptions o = kestrelOptions({"list", "-z", "alpha"});
    o.timeout = std::chrono::seconds(120);
    return std::async(std::launch::async, [o, after] {
      std::this_thread::sleep_for(after);
      return runProgram(o);
    });
  }

  // Tokens the zone service saw, i.e. the ones the runs signed in with.
  std::set<std::string> tokensSent() const {
    std::set<std::string> tokens;
    for (const auto& request : requestsTo(kZoneService, "/v1/orlan/zones")) {
      tokens.insert(bearerOf(request));
    }
    return tokens;
  }

  // What every round must leave: one whole token from `issued`, mode 0600 in
  // a 0700 directory, no other file, and a next run that takes it as good.
  void expectOneWholeToken(const std::set<std::string>& issued) {
    const std::string cached = cachedToken();
    EXPECT_EQ(issued.count(cached), 1u) << "not a token a run received: " << cached;
    struct stat dir {};
    struct stat file {};
    ASSERT_EQ(::stat(cacheDir().c_str(), &dir), 0);
    ASSERT_EQ(::stat(credentialsPath().c_str(), &file), 0);
    // Windows keeps the profile's access list instead of Unix modes.
    if (!underWine()) {
      EXPECT_EQ(dir.st_mode & 07777, 0700u);
      EXPECT_EQ(file.st_mode & 07777, 0600u);
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(cacheDir())) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"credentials"});

    const RunResult next = kestrel({});
    EXPECT_EQ(next.out,
              "Trying cached user credentials found at " + shownPath(credentialsPath()) + "\n");
    EXPECT_EQ(next.status, 0);
  }

  static void expectSignedIn(const RunResult& r, const std::string& what) {
    EXPECT_EQ(r.failure, "") << what << "\n" << r.out;
    EXPECT_FALSE(r.timedOut) << what;
    EXPECT_EQ(r.status, 0) << what << "\n" << r.out << r.err;
    EXPECT_EQ(r.out.find("failed to"), std::string::npos) << what << "\n" << r.out;
  }
};

TEST_F(ConcurrentSignIn, ManyAtOnceLeaveOneWholeToken) {
  constexpr int kRuns = 12;
  // What the file holds as the runs start: nothing at all, a token that
  // fails, an empty file.
  const std::optional<std::string> before[kRounds] = {std::nullopt, "not a token", ""};
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(cacheDir());
    if (before[round]) cacheToken(*before[round]);
    sandbox().clearRequests();

    Gate gate(kRuns);
    std::vector<std::future<RunResult>> runs;
    for (int i = 0; i < kRuns; ++i) runs.push_back(signIn(gate));
    EXPECT_TRUE(gate.awaitAll(std::chrono::seconds(90))) << "not every run reached the prompt";
    gate.open();
    for (auto& run : runs) expectSignedIn(run.get(), "sign-in");

    const std::set<std::string> issued = tokensSent();
    EXPECT_EQ(issued.size(), static_cast<std::size_t>(kRuns)) << "each run its own token";
    expectOneWholeToken(issued);
  }
}

TEST_F(ConcurrentSignIn, RunsReadingTheCacheMeanwhileFindWholeTokens) {
  constexpr int kSignIns = 8;
  constexpr int kReaders = 8;
  const std::string found =
      "Trying cached user credentials found at " + shownPath(credentialsPath()) + "\n";
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string first = loginToken(kAda);
    fs::remove_all(cacheDir());

    // The sign-ins find no token; once they all wait at the prompt, a good
    // one is put in place for the readers, which start while the sign-ins
    // replace it.
    Gate gate(kSignIns);
    std::vector<std::future<RunResult>> signIns;
    for (int i = 0; i < kSignIns; ++i) signIns.push_back(signIn(gate));
    EXPECT_TRUE(gate.awaitAll(std::chrono::seconds(90))) << "not every run reached the prompt";
    cacheToken(first);
    std::vector<std::future<RunResult>> readers;
    for (int i = 0; i < kReaders; ++i)
      readers.push_back(useCache(std::chrono::milliseconds(40 * i)));
    gate.open();

    for (auto& run : signIns) expectSignedIn(run.get(), "sign-in");
    for (auto& run : readers) {
      const RunResult r = run.get();
      expectSignedIn(r, "reader");
      EXPECT_EQ(r.out.rfind(found, 0), 0u) << r.out;
      for (const char* torn : {"Cached credentials expired or invalid", "Could not read cached",
                               "No user credentials cached", "Enter your Tarvex credentials"}) {
        EXPECT_EQ(r.out.find(torn), std::string::npos) << r.out;
      }
    }

    // Readers took the first token or one of the sign-ins'.
    std::set<std::string> issued = tokensSent();
    issued.insert(first);
    EXPECT_EQ(issued.size(), static_cast<std::size_t>(kSignIns) + 1);
    expectOneWholeToken(issued);
  }
}

}  // namespace
}  // namespace kestrel::e2e
