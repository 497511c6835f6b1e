// Pages through a zone of 100,000 users, 100 at a time, over one kept-alive
// connection through the sandbox's proxy, and reports pages per second.
// Usage: sandbox_list_bench [seconds] [users]
#include <curl/curl.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "json_value.h"
#include "sandbox.h"

namespace {

using Clock = std::chrono::steady_clock;
// The seeded zone and the client's requests both take the secret and host from these constants, so
// the two sides cannot drift apart.
constexpr char kSecret[] = "bench-secret";
constexpr char kHost[] = "bench.uaa.tarvex.example";

// Adds user and system time. RUSAGE_SELF covers every thread of the process, RUSAGE_THREAD (Linux)
// just the calling one, so the latter must be read on the thread that drives libcurl.
double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// libcurl may call this several times for one response, so it appends, and emptying the string is
// left to the caller. Returning any other count than the one received would make libcurl abort the
// transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Owns the handle and the header list. The handle holds raw pointers to both body and headers, so
// a Client must not be copied or moved once it is set up.
struct Client {
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  std::string body;
  ~Client() {
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
  }
};

// Returns the HTTP status, or 0 when the transfer itself fails. Setting HTTPGET matters because
// the same handle was last used for the token POST; reusing it is also what lets the connection
// stay open.
long get(Client& client, const std::string& url) {
  client.body.clear();
  curl_easy_setopt(client.curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(client.curl, CURLOPT_HTTPGET, 1L);
  if (curl_easy_perform(client.curl) != CURLE_OK) return 0;
  long status = 0;
  curl_easy_getinfo(client.curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  long users = argc > 2 ? std::atol(argv[2]) : 100000;

  kestrel::sandbox::Options options;
  options.logRequests = false;
  options.seedJson =
      boost::json::value{{"zones",
                          {{{"id", "bench-zone"},
                            {"subdomain", "bench"},
                            {"loginURL", std::string("https://") + kHost},
                            {"clientSecret", kSecret},
                            {"generateUsers", {{"count", users}, {"domain", "bench.example"}}}}}}};
  auto start = Clock::now();
  auto started = kestrel::sandbox::Sandbox::start(options);
  if (!started.sandbox) {
    std::fprintf(stderr, "cannot start the sandbox: %s\n", started.error.c_str());
    return 1;
  }
  auto& sandbox = *started.sandbox;
  std::printf("sandbox up with %ld users in %.2f s\n", users,
              std::chrono::duration<double>(Clock::now() - start).count());

  curl_global_init(CURL_GLOBAL_DEFAULT);
  Client client;
  // These options stay on the handle for the token request and all pages. libcurl copies string
  // options, so the temporaries may go.
  curl_easy_setopt(client.curl, CURLOPT_PROXY, sandbox.proxyUrl().c_str());
  curl_easy_setopt(client.curl, CURLOPT_CAINFO, sandbox.caFile().c_str());
  curl_easy_setopt(client.curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(client.curl, CURLOPT_WRITEDATA, &client.body);
  // Fewer, larger reads: the client should cost as little as the server.
  curl_easy_setopt(client.curl, CURLOPT_BUFFERSIZE, 512L * 1024);
  client.body.reserve(1 << 20);

  std::string base = std::string("https://") + kHost;
  std::string form = std::string("client_id=useradmin&client_secret=") + kSecret +
                     "&grant_type=client_credentials";
  curl_easy_setopt(client.curl, CURLOPT_URL, (base + "/oauth/token").c_str());
  // This turns the request into a POST. Unlike other strings the body is not copied, so form must
  // outlive the transfer.
  curl_easy_setopt(client.curl, CURLOPT_POSTFIELDS, form.c_str());
  if (curl_easy_perform(client.curl) != CURLE_OK) {
    std::fprintf(stderr, "token request failed\n");
    return 1;
  }
  auto token = kestrel::sandbox::textOf(kestrel::sandbox::parseJson(client.body).value_or(nullptr),
                                        "access_token");
  client.headers = curl_slist_append(client.headers, ("Authorization: Bearer " + token).c_str());
  client.headers = curl_slist_append(client.headers, "Accept: application/json");
  curl_easy_setopt(client.curl, CURLOPT_HTTPHEADER, client.headers);

  long pages = 0;
  std::size_t bytes = 0;
  long index = 1;
  auto begin = Clock::now();
  double processCpu = cpuSeconds(RUSAGE_SELF);
  double clientCpu = cpuSeconds(RUSAGE_THREAD);
  // Checked only between pages, so a run can overshoot by one request.
  auto deadline = begin + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    std::string url = base + "/Users?startIndex=" + std::to_string(index) + "&count=100";
    if (get(client, url) != 200) {
      std::fprintf(stderr, "page at %ld failed\n", index);
      return 1;
    }
    bytes += client.body.size();
    ++pages;
    // Wraps to the first page after the last: with 250 users the index goes 1, 101, 201, then 301
    // > 250 gives 1, and the page at 201 is a short one.
    index = index + 100 > users ? 1 : index + 100;
  }
  double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
  clientCpu = cpuSeconds(RUSAGE_THREAD) - clientCpu;
  // Needs clientCpu to be a difference already: what the process used in the loop, less this
  // thread's part, is left for the other threads.
  double serverCpu = cpuSeconds(RUSAGE_SELF) - processCpu - clientCpu;
  auto counters = sandbox.counters()[kHost];
  std::printf("%ld pages of 100 users in %.2f s: %.0f pages/s, %.1f MB/s, %llu connection(s)\n",
              pages, elapsed, pages / elapsed, bytes / elapsed / 1e6,
              static_cast<unsigned long long>(counters.connections));
  // The client (libcurl) runs on this thread and the sandbox on its own, so the
  // sandbox's share of the CPU tells what it could serve by itself.
  std::printf("CPU per page: sandbox %.0f us, client %.0f us; sandbox alone: ~%.0f pages/s\n",
              serverCpu / pages * 1e6, clientCpu / pages * 1e6, pages / serverCpu);
  curl_global_cleanup();
  return 0;
}
