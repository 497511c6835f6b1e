// The fault matrix end to end: every command against every fault of every
// peer request it makes (fault_matrix_rows.h derives the rows), each run
// through the real binary against the sandbox. A row passes when the run
// prints exactly its lines, ends with its status, leaves the token cache file
// as it says and the zone's users as it says, and sent the faulted request as
// often as it says.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "build_settings.h"
#include "fault_matrix_rows.h"
#include "secret_forms.h"
#include "trace_lines.h"

namespace kestrel::e2e {
namespace {

namespace fs = std::filesystem;
using matrix::Cache;
using matrix::FaultKind;
using matrix::Row;
using matrix::ServerState;

// A loopback port nothing listens on: bound, then released.
int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

struct FileMark {
  bool exists = false;
  std::string bytes;
  ino_t inode = 0;
  timespec modified{};
};

FileMark markOf(const std::string& path) {
  FileMark mark;
  struct stat s {};
  if (::stat(path.c_str(), &s) != 0) return mark;
  mark.exists = true;
  mark.inode = s.st_ino;
  mark.modified = s.st_mtim;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  mark.bytes = text.str();
  return mark;
}

// What one run left behind, gathered before any assertion is made.
struct Observation {
  std::string setupError;
  RunResult result;
  FileMark cacheBefore;
  FileMark cacheAfter;
  json::value stateBefore;
  json::value stateAfter;
  int routeRequests = 0;
  int otherHostRequests = 0;                     // to the host no run talks to: a redirect leaked
  std::vector<sandbox::LoggedRequest> requests;  // every one the run made
  std::chrono::steady_clock::duration took{};
};

// One sandbox and one home directory; rows run in it one after another,
// each from the demo seed and a fresh cache file.
class Lane {
 public:
  static std::unique_ptr<Lane> open(std::string& error) {
    sandbox::Options options;
    options.seedFile = KESTREL_SOURCE_DIR "/sandbox/seed/demo.json";
    auto started = sandbox::Sandbox::start(options);
    if (!started.sandbox) {
      error = started.error;
      return nullptr;
    }
    char home[] = "/tmp/kestrel-matrix-home-XXXXXX";
    if (::mkdtemp(home) == nullptr) {
      error = "cannot make a home directory";
      return nullptr;
    }
    return std::unique_ptr<Lane>(new Lane(std::move(started.sandbox), home));
  }

  ~Lane() {
    sandbox_->stop();
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  matrix::RunPlace place() const { return {credentialsPath(), closedPort_}; }

  // What no output of a run may show: the seed's and the run's passwords,
  // the tool's and the zones' client secrets, and the tokens sent.
  std::vector<Secret> secrets(const std::vector<sandbox::LoggedRequest>& requests) {
    std::vector<Secret> out = {
        {"ada's password", kAda.password},
        {"the new password", matrix::kNewPassword},
        {"ada's token", token_},
        {"the tool's client secret", settings::kLoginClientSecret},
        {"the tool's Basic credentials",
         std::string(settings::kLoginClientID) + ":" + settings::kLoginClientSecret},
    };
    for (auto& [name, secret] : zoneSecretsIn(sandbox_->state())) {
      out.push_back({std::move(name), std::move(secret)});
    }
    for (const auto& request : requests) {
      if (const std::string token = bearerOf(request); !token.empty()) {
        out.push_back({"a token sent to " + request.host, token});
      }
    }
    return out;
  }

  // Runs the row's command with its fault on; `env` is added to the
  // command's environment.
  Observation run(const Row& row, const std::map<std::string, std::string>& env = {}) {
    Observation o;
    if (std::string error = sandbox_->reset(); !error.empty()) {
      o.setupError = error;
      return o;
    }
    if (std::string error = prepareCache(row.command == "sign-in"); !error.empty()) {
      o.setupError = error;
      return o;
    }
    RunOptions options =
        programOptions(wordsOf(row.command), {{"PATH", "/usr/bin:/bin"},
                                              {"HOME", home_},
                                              {"HTTPS_PROXY", sandbox_->proxyUrl()},
                                              {"SSL_CERT_FILE", sandbox_->caFile()}});
    if (row.fault == FaultKind::kProxyDown) {
      options.env["HTTPS_PROXY"] = "http://127.0.0.1:" + std::to_string(closedPort_);
    } else {
      for (const auto& fault : matrix::faultsFor(row.fault, row.route)) sandbox_->addFault(fault);
    }
    if (row.command == "sign-in") {
      options.inputTerminal = true;
      options.steps = {{"Username: ", kAda.userName + "\n"},
                       {"Password: ", kAda.password + "\n", true},
                       {"MFA: ", kAda.mfaCode + "\n"}};
    }
    options.timeout = std::chrono::seconds(matrix::isSlow(row.fault) ? 120 : 60);
    for (const auto& [name, value] : env) options.env[name] = value;

    o.cacheBefore = markOf(credentialsPath());
    o.stateBefore = sandbox_->state();
    const auto started = std::chrono::steady_clock::now();
    o.result = runProgram(options);
    o.took = std::chrono::steady_clock::now() - started;
    // The time a failed connection attempt took is the one part that varies.
    o.result.out = std::regex_replace(o.result.out, std::regex("after [0-9]+ ms"), "after N ms");
    o.cacheAfter = markOf(credentialsPath());
    o.stateAfter = sandbox_->state();
    o.requests = sandbox_->requests();
    for (const auto& request : o.requests) {
      if (request.host == row.route.host && request.method == row.route.method &&
          request.path == row.route.path) {
        ++o.routeRequests;
      }
      if (request.host == matrix::kOtherHost) ++o.otherHostRequests;
    }
    return o;
  }

 private:
  Lane(std::unique_ptr<sandbox::Sandbox> sandbox, std::string home)
      : sandbox_(std::move(sandbox)), home_(std::move(home)), closedPort_(closedPort()) {
    // Ada's token as the login service issues it, valid for decades.
    sandbox::MintRequest mint;
    mint.claims = {{"iss", "https://" + sandbox::Sandbox::loginHost(false)},
                   {"user_name", kAda.userName},
                   {"scope", {"zones.read"}},
                   {"iat", 1700000000},
                   {"exp", 4102444800}};
    const sandbox::MintResult minted = sandbox_->mint(mint);
    token_ = minted.token;
    mintError_ = minted.error;
  }

  std::string cacheDir() const { return home_ + "/.tarvex-cli"; }
  std::string credentialsPath() const { return cacheDir() + "/credentials"; }

  static std::vector<std::string> wordsOf(const std::string& command) {
    for (const auto& c : matrix::commands()) {
      if (c.name == command) return c.words;
    }
    return {"<unknown command " + command + ">"};
  }

  // No cache file for the sign-in; ada's token, written as a sign-in leaves
  // it, for every other command.
  std::string prepareCache(bool signIn) {
    std::error_code error;
    fs::remove_all(cacheDir(), error);
    if (signIn) return "";
    if (!mintError_.empty()) return "minting ada's token: " + mintError_;
    fs::create_directories(cacheDir(), error);
    ::chmod(cacheDir().c_str(), 0700);
    std::ofstream(credentialsPath(), std::ios::binary | std::ios::trunc) << token_;
    ::chmod(credentialsPath().c_str(), 0600);
    return error ? error.message() : "";
  }

  std::unique_ptr<sandbox::Sandbox> sandbox_;
  std::string home_;
  int closedPort_;
  std::string token_;
  std::string mintError_;
};

// ---- Checking a row ---------------------------------------------------------

const char* cacheName(Cache c) {
  switch (c) {
    case Cache::kUnchanged:
      return "unchanged";
    case Cache::kRewritten:
      return "rewritten";
    case Cache::kWritten:
      return "written";
    case Cache::kAbsent:
      return "absent";
  }
  return "?";
}

const char* stateName(ServerState s) {
  switch (s) {
    case ServerState::kUnchanged:
      return "unchanged";
    case ServerState::kUserCreated:
      return "user created";
    case ServerState::kUserDeleted:
      return "user deleted";
    case ServerState::kPasswordSet:
      return "password set";
  }
  return "?";
}

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

Cache cacheOutcome(const FileMark& before, const FileMark& after) {
  if (!after.exists) return Cache::kAbsent;
  if (!before.exists) return Cache::kWritten;
  if (after.bytes != before.bytes) return Cache::kWritten;
  const bool touched = after.inode != before.inode || !sameTime(after.modified, before.modified);
  return touched ? Cache::kRewritten : Cache::kUnchanged;
}

// The state with one user of any zone taken out; `taken` gets that user.
json::value withoutUser(json::value state, const std::string& userName,
                        json::value* taken = nullptr) {
  for (auto& zone : state.at("zones").as_array()) {
    auto* users = zone.as_object().if_contains("users");
    if (users == nullptr) continue;
    auto& list = users->as_array();
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (textOf(*it, "userName") != userName) continue;
      if (taken) *taken = *it;
      list.erase(it);
      return state;
    }
  }
  return state;
}

// Which change, if any, turns the state before into the state after.
ServerState stateOutcome(const json::value& before, const json::value& after) {
  if (after == before) return ServerState::kUnchanged;
  json::value created;
  if (withoutUser(after, matrix::kNewUser, &created) == before &&
      textOf(created, "password") == matrix::kNewPassword) {
    return ServerState::kUserCreated;
  }
  if (after == withoutUser(before, matrix::kTargetUser)) return ServerState::kUserDeleted;
  json::value changed;
  if (withoutUser(after, matrix::kTargetUser, &changed) ==
          withoutUser(before, matrix::kTargetUser) &&
      textOf(changed, "password") == matrix::kNewPassword) {
    return ServerState::kPasswordSet;
  }
  return static_cast<ServerState>(-1);  // some other change: named "?"
}

int failuresSoFar() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

// Checks one row; true when everything held.
bool check(const Row& row, const Observation& o) {
  SCOPED_TRACE(row.name());
  const int before = failuresSoFar();
  if (!o.setupError.empty()) {
    ADD_FAILURE() << o.setupError;
    return false;
  }
  EXPECT_EQ(o.result.failure, "");
  EXPECT_FALSE(o.result.timedOut);
  EXPECT_EQ(o.result.out, row.out);
  EXPECT_EQ(o.result.err, row.err);
  EXPECT_EQ(o.result.status, row.status);
  EXPECT_STREQ(cacheName(cacheOutcome(o.cacheBefore, o.cacheAfter)), cacheName(row.cache));
  if (row.cache == Cache::kWritten) {
    const std::string& token = o.cacheAfter.bytes;
    EXPECT_EQ(std::count(token.begin(), token.end(), '.'), 2) << token;
  }
  EXPECT_STREQ(stateName(stateOutcome(o.stateBefore, o.stateAfter)), stateName(row.state));
  EXPECT_EQ(o.routeRequests, row.requests);
  EXPECT_EQ(o.otherHostRequests, 0);
  // A silent peer is waited for; the key fetch gives up at its bound, before
  // the peer would have answered.
  if (row.fault == FaultKind::kSilence) {
    EXPECT_GE(o.took, matrix::kSilence);
  }
  if (row.fault == FaultKind::kKeyFetchSilence) {
    EXPECT_GE(o.took, std::chrono::seconds(60));
    EXPECT_LT(o.took, matrix::kLongSilence);
  }
  // A failed page ends the run at once, whatever the pages beside it do.
  if (row.fault == FaultKind::kStalledBesideFailed) {
    EXPECT_LT(o.took, matrix::kBesideFailureDelay + std::chrono::seconds(8));
  }
  return failuresSoFar() == before;
}

// Faults met before the request reaches the sandbox's HTTP server: the
// exchange they fail is traced, but the sandbox logs no request for it.
bool endsBeforeTheServer(FaultKind kind) {
  return kind == FaultKind::kConnectionRefused || kind == FaultKind::kProxyDown ||
         kind == FaultKind::kCertificateExpired || kind == FaultKind::kCertificateWrongHost ||
         kind == FaultKind::kCertificateUntrusted || kind == FaultKind::kOtherPortRedirect;
}

// "GET host/path" of a trace line's URL, or of a logged request.
std::string exchangeOf(const TraceLine& line) {
  std::string url = line.text("url");
  if (url.rfind("https://", 0) == 0) url = url.substr(8);
  return line.text("method") + " " + url.substr(0, url.find('?'));
}
std::string exchangeOf(const sandbox::LoggedRequest& r) { return r.method + " " + r.host + r.path; }

// The same row with KESTREL_LOG=debug: the same standard output and status,
// and on standard error one JSON line per exchange, each with the same
// members, one for every request the sandbox saw (and one for each exchange
// a fault ended before the server), none showing a secret.
bool checkTraced(const Row& row, const Observation& o, const std::vector<Secret>& secrets) {
  SCOPED_TRACE(row.name() + ", traced");
  const int before = failuresSoFar();
  if (!o.setupError.empty()) {
    ADD_FAILURE() << o.setupError;
    return false;
  }
  EXPECT_EQ(o.result.failure, "");
  EXPECT_EQ(o.result.out, row.out);
  EXPECT_EQ(o.result.status, row.status);
  const TraceLines trace = traceLinesOf(o.result.err);
  EXPECT_EQ(trace.rest, row.err);
  std::multiset<std::string> traced;
  std::multiset<std::string> unanswered;
  for (const TraceLine& line : trace.lines) {
    EXPECT_EQ(keysOf(line), kDebugTraceKeys) << line.dump();
    traced.insert(exchangeOf(line));
    if (line.number("status") == 0) unanswered.insert(exchangeOf(line));
  }
  std::multiset<std::string> logged;
  for (const auto& r : o.requests) logged.insert(exchangeOf(r));
  if (endsBeforeTheServer(row.fault)) {
    // Every logged request is traced; the traced exchanges missing from the
    // log are ones that no answer ended (the run may go on after one).
    EXPECT_TRUE(std::includes(traced.begin(), traced.end(), logged.begin(), logged.end()))
        << o.result.err;
    std::multiset<std::string> extra;
    std::set_difference(traced.begin(), traced.end(), logged.begin(), logged.end(),
                        std::inserter(extra, extra.begin()));
    for (const auto& e : extra) EXPECT_GE(unanswered.count(e), extra.count(e)) << e;
  } else {
    EXPECT_EQ(traced, logged) << o.result.err;
  }
  EXPECT_EQ(found(secrets, o.result.err), "");
  return failuresSoFar() == before;
}

// ---- The tests ---------------------------------------------------------------

class FaultMatrix : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kestrelProgram().windows) {
      GTEST_SKIP() << "the causes in the rows are libcurl's words; the Windows program's "
                      "transport words them its own way";
    }
  }

  // Runs the command's fast rows one after another in one lane.
  void runFastRows(const std::string& command) {
    std::string error;
    auto lane = Lane::open(error);
    ASSERT_TRUE(lane) << error;
    const std::vector<Row> rows = matrix::rowsOf(command, lane->place(), false);
    int passed = 0;
    for (const Row& row : rows) passed += check(row, lane->run(row)) ? 1 : 0;
    RecordProperty("rows", static_cast<int>(rows.size()));
    RecordProperty("passed", passed);
    std::printf("%s: %d of %zu rows pass\n", command.c_str(), passed, rows.size());
  }

  // Runs the command's fast rows with the trace on.
  void runFastRowsTraced(const std::string& command) {
    std::string error;
    auto lane = Lane::open(error);
    ASSERT_TRUE(lane) << error;
    const std::vector<Row> rows = matrix::rowsOf(command, lane->place(), false);
    int passed = 0;
    for (const Row& row : rows) {
      const Observation o = lane->run(row, {{"KESTREL_LOG", "debug"}});
      passed += checkTraced(row, o, lane->secrets(o.requests)) ? 1 : 0;
    }
    std::printf("%s, traced: %d of %zu rows pass\n", command.c_str(), passed, rows.size());
  }
};

TEST_F(FaultMatrix, SignIn) { runFastRows("sign-in"); }
TEST_F(FaultMatrix, List) { runFastRows("list"); }
TEST_F(FaultMatrix, Create) { runFastRows("create"); }
TEST_F(FaultMatrix, Delete) { runFastRows("delete"); }
TEST_F(FaultMatrix, Reset) { runFastRows("reset"); }
TEST_F(FaultMatrix, SignInTraced) { runFastRowsTraced("sign-in"); }
TEST_F(FaultMatrix, ListTraced) { runFastRowsTraced("list"); }
TEST_F(FaultMatrix, CreateTraced) { runFastRowsTraced("create"); }
TEST_F(FaultMatrix, DeleteTraced) { runFastRowsTraced("delete"); }
TEST_F(FaultMatrix, ResetTraced) { runFastRowsTraced("reset"); }

// The silent and trickling peers: each row waits 30 s or more, so every row
// gets a lane of its own and all run side by side; the group takes about as
// long as its longest row, the key fetch's 60 s bound, plus the starts' spread.
TEST_F(FaultMatrix, Silence) {
  struct Job {
    std::unique_ptr<Lane> lane;
    Row row;
    std::future<Observation> observed;
  };
  std::vector<Job> jobs;
  for (const auto& command : matrix::commands()) {
    // The rows depend on the lane's paths, so each lane derives its own and
    // keeps the one at its index.
    std::string error;
    auto probe = Lane::open(error);
    ASSERT_TRUE(probe) << error;
    const std::size_t count = matrix::rowsOf(command.name, probe->place(), true).size();
    for (std::size_t i = 0; i < count; ++i) {
      auto lane = i == 0 ? std::move(probe) : Lane::open(error);
      ASSERT_TRUE(lane) << error;
      Row row = matrix::rowsOf(command.name, lane->place(), true)[i];
      jobs.push_back({std::move(lane), row, {}});
    }
  }
  // Each run starts with its TLS handshakes (two at once, the connections
  // opened ahead). Fifty runs started together compete for the cores, and
  // under a sanitizer some handshakes passed their 10 s limit. Started half a
  // second apart, few starts overlap; the silences still overlap, so the
  // group takes about its longest row plus the spread of the starts.
  constexpr auto kSpacing = std::chrono::milliseconds(500);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    Job& job = jobs[i];
    job.observed = std::async(std::launch::async, [&job, delay = kSpacing * i] {
      std::this_thread::sleep_for(delay);
      return job.lane->run(job.row);
    });
  }
  int passed = 0;
  for (Job& job : jobs) passed += check(job.row, job.observed.get()) ? 1 : 0;
  RecordProperty("rows", static_cast<int>(jobs.size()));
  RecordProperty("passed", passed);
  std::printf("silence: %d of %zu rows pass\n", passed, jobs.size());
}

}  // namespace
}  // namespace kestrel::e2e
