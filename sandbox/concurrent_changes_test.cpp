// Many changes to one zone at once, as a batch run makes them: over parallel
// HTTP/1.1 connections and over the streams of one HTTP/2 connection, the
// zone ends exactly as the changes say and the log holds each request.
#include <map>
#include <set>
#include <thread>

#include "sandbox_test_support.h"

namespace kestrel::sandbox::testing {
namespace {

using Protocols = HostSettings::Protocols;

const std::string kAlphaHost = "alpha.uaa.tarvex.example";
constexpr int kWorkers = 8;
constexpr int kUsersPerWorker = 12;

std::string userName(int k) { return "load-" + std::to_string(k) + "@acme.example"; }
std::string newPassword(int k) { return "changed-" + std::to_string(k); }
// Every other user is deleted again.
bool staysAfterwards(int k) { return k % 2 == 0; }

// One worker's users, one after another, each through its whole life:
// created, found by its address, given a new password, read, and for every
// other one deleted and then not found. Each answer is checked as it comes.
class Worker {
 public:
  Worker(int first, std::string token) : k_(first), token_(std::move(token)) {}

  // The next request, after checking the answer to the last one (none the
  // first time); nothing once the worker is done.
  std::optional<Call> next(const Reply* last) {
    if (last != nullptr) check(*last);
    if (step_ == kDone) {
      k_ += kWorkers;
      step_ = 0;
    }
    if (k_ >= kWorkers * kUsersPerWorker) return std::nullopt;
    const std::string name = userName(k_);
    switch (step_) {
      case kCreate:
        return call("POST", "/Users",
                    R"({"userName":")" + name + R"(","password":"first","emails":[{"value":")" +
                        name + R"("}]})");
      case kLookUp:
        return call("POST", "/v2/ids/Users/emails", R"([")" + name + R"("])");
      case kPassword:
        return call("PUT", "/Users/" + id_ + "/password",
                    R"({"password":")" + newPassword(k_) + R"("})");
      case kRead:
        return call("GET", "/Users/" + id_);
      case kDelete:
        return call("DELETE", "/Users/" + id_);
      case kGone:
        return call("GET", "/Users/" + id_);
    }
    return std::nullopt;
  }

 private:
  enum Step { kCreate, kLookUp, kPassword, kRead, kDelete, kGone, kDone };

  Call call(std::string method, const std::string& path, std::string body = "") const {
    Call c{std::move(method),
           kAlpha + path,
           {"Authorization: Bearer " + token_, "Content-Type: application/json",
            "Accept: application/json"},
           std::move(body)};
    c.httpVersion = CURL_HTTP_VERSION_2TLS;
    return c;
  }

  void check(const Reply& reply) {
    SCOPED_TRACE(userName(k_) + " step " + std::to_string(step_));
    ASSERT_EQ(reply.code, CURLE_OK) << curl_easy_strerror(reply.code);
    switch (step_) {
      case kCreate:
        EXPECT_EQ(reply.status, 201) << reply.body;
        EXPECT_EQ(reply.text("userName"), userName(k_));
        id_ = reply.text("id");
        step_ = kLookUp;
        return;
      case kLookUp: {
        EXPECT_EQ(reply.status, 200) << reply.body;
        const json::value found = reply.json();
        ASSERT_TRUE(found.is_array()) << reply.body;
        ASSERT_EQ(found.get_array().size(), 1u) << reply.body;
        EXPECT_EQ(textOf(found.get_array()[0], "id"), id_);
        step_ = kPassword;
        return;
      }
      case kPassword:
        EXPECT_EQ(reply.status, 200) << reply.body;
        step_ = kRead;
        return;
      case kRead:
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.text("id"), id_);
        EXPECT_EQ(reply.text("userName"), userName(k_));
        step_ = staysAfterwards(k_) ? kDone : kDelete;
        return;
      case kDelete:
        EXPECT_EQ(reply.status, 200) << reply.body;
        step_ = kGone;
        return;
      case kGone:
        EXPECT_EQ(reply.status, 404) << reply.body;
        step_ = kDone;
        return;
      case kDone:
        return;
    }
  }

  int k_;
  std::string token_;
  int step_ = kCreate;
  std::string id_;
};

// Each worker on a thread of its own, with a handle of its own, so each
// holds one HTTP/1.1 connection of its own.
void onThreads(const Sandbox& sandbox, std::vector<Worker>& workers) {
  std::vector<std::thread> threads;
  for (Worker& worker : workers) {
    threads.emplace_back([&sandbox, &worker] {
      std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
      Reply reply;
      for (auto call = worker.next(nullptr); call; call = worker.next(&reply)) {
        curl_easy_reset(curl.get());
        reply = Reply{};
        call->httpVersion = CURL_HTTP_VERSION_1_1;
        curl_slist* headers = prepare(curl.get(), sandbox, *call, reply);
        finish(curl.get(), curl_easy_perform(curl.get()), reply);
        curl_slist_free_all(headers);
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

// Every worker's requests in flight at once as streams of one HTTP/2
// connection: one multi handle, which multiplexes transfers to one host.
void onStreams(const Sandbox& sandbox, std::vector<Worker>& workers) {
  struct Transfer {
    Worker* worker;
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    Call call{"", ""};
    Reply reply;
  };
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  // The first transfer sets the connection up; the others wait for it to
  // multiplex on, instead of each opening one of their own.
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 1L);
  std::vector<Transfer> transfers(workers.size());
  const auto start = [&](Transfer& t, const Call& call) {
    t.call = call;
    t.reply = Reply{};
    curl_easy_reset(t.curl);
    t.headers = prepare(t.curl, sandbox, t.call, t.reply);
    curl_easy_setopt(t.curl, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(t.curl, CURLOPT_PRIVATE, &t);
    curl_multi_add_handle(multi, t.curl);
  };
  for (std::size_t i = 0; i < workers.size(); ++i) {
    transfers[i].worker = &workers[i];
    transfers[i].curl = curl_easy_init();
    if (auto call = workers[i].next(nullptr)) start(transfers[i], *call);
  }
  int running = 1;
  while (running > 0) {
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
      const CURLcode code = message->data.result;
      curl_multi_remove_handle(multi, t->curl);
      finish(t->curl, code, t->reply);
      curl_slist_free_all(t->headers);
      t->headers = nullptr;
      if (auto call = t->worker->next(&t->reply)) {
        start(*t, *call);
        running = 1;
      }
    }
    if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  for (Transfer& t : transfers) curl_easy_cleanup(t.curl);
  curl_multi_cleanup(multi);
}

class ConcurrentChangesTest : public SandboxTest {};

TEST_F(ConcurrentChangesTest, OneZoneChangedFromEightWorkersEndsWholeAndLogged) {
  struct Case {
    const char* name;
    Protocols protocols;
    void (*drive)(const Sandbox&, std::vector<Worker>&);
  };
  const Case cases[] = {
      {"parallel HTTP/1.1 connections", Protocols::kHttp1, onThreads},
      {"streams of one HTTP/2 connection", Protocols::kHttp2Only, onStreams},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(sandbox().reset(), "");
    sandbox().setHostSettings(kAlphaHost, {c.protocols, {}});
    const json::value seeded = sandbox().state();
    const std::string token = zoneToken(kAlpha, "alpha-useradmin-secret");
    ASSERT_FALSE(token.empty());
    sandbox().clearRequests();
    sandbox().clearCounters();

    std::vector<Worker> workers;
    for (int w = 0; w < kWorkers; ++w) workers.emplace_back(w, token);
    c.drive(sandbox(), workers);

    // The zone: its users from before, and the new ones that stayed, each
    // once, with the password it was given last.
    const auto usersOf = [](const json::value& state) {
      std::map<std::string, json::value> users;
      for (const auto& zone : state.at("zones").get_array()) {
        if (textOf(zone, "zoneId") != "alpha") continue;
        for (const auto& user : zone.at("users").get_array()) {
          users[textOf(user, "userName")] = user;
        }
      }
      return users;
    };
    const auto before = usersOf(seeded);
    const json::value finalState = sandbox().state();
    const auto after = usersOf(finalState);
    std::set<std::string> expected;
    for (const auto& [name, user] : before) expected.insert(name);
    for (int k = 0; k < kWorkers * kUsersPerWorker; ++k) {
      if (staysAfterwards(k)) expected.insert(userName(k));
    }
    std::set<std::string> names;
    for (const auto& [name, user] : after) names.insert(name);
    EXPECT_EQ(names, expected);
    for (int k = 0; k < kWorkers * kUsersPerWorker; k += 2) {
      ASSERT_TRUE(after.contains(userName(k))) << k;
      EXPECT_EQ(textOf(after.at(userName(k)), "password"), newPassword(k)) << k;
    }
    std::size_t zoneUsers = 0;
    for (const auto& zone : finalState.at("zones").get_array()) {
      if (textOf(zone, "zoneId") == "alpha") zoneUsers = zone.at("users").get_array().size();
    }
    EXPECT_EQ(zoneUsers, expected.size());

    // The log: each request once, with the answer it got.
    const int users = kWorkers * kUsersPerWorker;
    std::map<std::string, int> logged;
    for (const auto& entry : sandbox().requests()) {
      std::string path = entry.path;
      if (path.starts_with("/Users/")) {
        path = path.ends_with("/password") ? "/Users/<id>/password" : "/Users/<id>";
      }
      ++logged[entry.method + " " + path + " " + std::to_string(entry.status)];
    }
    const std::map<std::string, int> wanted = {
        {"POST /Users 201", users},
        {"POST /v2/ids/Users/emails 200", users},
        {"PUT /Users/<id>/password 200", users},
        {"GET /Users/<id> 200", users},
        {"DELETE /Users/<id> 200", users / 2},
        {"GET /Users/<id> 404", users / 2},
    };
    EXPECT_EQ(logged, wanted);

    const HostCounters counters = sandbox().counters()[kAlphaHost];
    if (c.protocols == Protocols::kHttp2Only) {
      EXPECT_EQ(counters.http2Streams, std::vector<std::uint64_t>{users * 5u});
    } else {
      EXPECT_TRUE(counters.http2Streams.empty());
      EXPECT_EQ(counters.connections, static_cast<std::uint64_t>(kWorkers));
    }
  }
}

}  // namespace
}  // namespace kestrel::sandbox::testing
