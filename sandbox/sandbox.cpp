/*
 * Ties the login service, the zone service and the zones' UAA servers to one proxy port and keeps
 * what they share. start() fills an Impl with its directory, keys and seed before the ProxyServer
 * listens; from then on the server calls back into Impl through ServerHooks for tunnels,
 * handshakes and requests. answer() looks for a matching fault, routes by host, shapes the Reply
 * and logs the request. The public methods of Sandbox work on the same Impl, so the log, the
 * counters, the host settings and the world each have a mutex of their own.
 */
#include "sandbox.h"

#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ascii.h"
#include "build_settings.h"
#include "certificate_authority.h"
#include "control_api.h"
#include "fault_table.h"
#include "gzip.h"
#include "json_value.h"
#include "jwt.h"
#include "login_service.h"
#include "proxy_server.h"
#include "uaa_server.h"
#include "world.h"
#include "zone_service.h"

namespace kestrel::sandbox {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLogLimit = 100000;  // oldest entries go first
// Where the proxy listens, and so the name its own certificate carries.
constexpr const char* kProxyAddress = "127.0.0.1";

struct Loaded {
  json::value value;
  std::string error;
};

// An empty error is the sign of success, not the value: a failure returns null, but so does a file
// that holds just null.
Loaded readJsonFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {nullptr, "cannot read " + path};
  std::ostringstream text;
  text << in.rdbuf();
  auto value = parseJson(text.str());
  if (!value) return {nullptr, path + " is not valid JSON"};
  return {std::move(*value), ""};
}

// Writes beside the target and then renames over it, so a reader finds the old state or the new
// one, not half a file. The temporary name shares the target's directory because a rename cannot
// cross file systems.
void writeStateFile(const std::string& path, const State& state) {
  std::string temporary = path + ".tmp";
  {
    // The inner block ends the stream's life, which flushes and closes the file before the rename.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << prettyJson(serializeState(state)) << '\n';
  }
  fs::rename(temporary, path);
}

// Generating an RSA key takes a while; sandboxes without a state directory of
// their own (tests) share one per process.
PKey sharedSigningKey() {
  // The mutex keeps two sandboxes starting at once from both generating the key. Each caller gets
  // a duplicate of its own to free, while the original stays for the whole process.
  static std::mutex mutex;
  static PKey key;
  std::lock_guard lock(mutex);
  if (!key) key = generateRsaKey(2048);
  return PKey(EVP_PKEY_dup(key.get()));
}

// Reads the key kept in dir, or makes one and stores it, so that tokens signed before a restart
// still verify after it. Callers must test error and not just the key: when the write fails, the
// new key still comes back non-null.
PKey signingKeyIn(const std::string& dir, std::string& error) {
  fs::path path = fs::path(dir) / "signing-key.pem";
  if (fs::exists(path)) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    PKey key = readPrivateKey(text.str());
    if (!key) error = "cannot read " + path.string();
    return key;
  }
  PKey key = generateRsaKey(2048);
  std::string pem = privateKeyPem(key.get());
  // Mode 0600 gives a newly created file to its owner alone, as it holds the private key. A short
  // write counts as a failure too.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ::write(fd, pem.data(), pem.size()) != static_cast<ssize_t>(pem.size())) {
    error = "cannot write " + path.string();
  }
  if (fd >= 0) ::close(fd);
  return key;
}

// HTTP has three-digit statuses only; the message type refuses anything else.
unsigned statusOrDefault(int status, unsigned fallback) {
  // With a fallback of 302, both 99 and 1000 give 302, while 100 and 999 pass unchanged.
  return status >= 100 && status <= 999 ? static_cast<unsigned>(status) : fallback;
}

// Only the configured names are lowered here, so host must already be in lower case to match. The
// same holds for isZoneServiceHost().
bool isLoginHost(const std::string& host) {
  return host == asciiLower(kestrel::settings::kLoginHost) ||
         host == asciiLower(kestrel::settings::kLoginHostE2E);
}

bool isZoneServiceHost(const std::string& host) {
  return host == asciiLower(kestrel::settings::kZoneServiceHost) ||
         host == asciiLower(kestrel::settings::kZoneServiceHostE2E);
}

}  // namespace

// logMutex guards log, counterMutex guards counters and counterGeneration, settingsMutex guards
// hostSettings, and world.mutex guards the state in world. The methods here hold one of the four
// at a time, so there is no lock order between them to keep.
struct Sandbox::Impl : ServerHooks {
  Options options;
  Sandbox* owner = nullptr;
  std::string stateDir;
  bool ownsStateDir = false;
  json::value seed;  // what reset() without a seed goes back to
  std::unique_ptr<CertificateAuthority> ca;
  World world;
  FaultTable faults;
  mutable std::mutex logMutex;
  std::vector<LoggedRequest> log;
  mutable std::mutex counterMutex;
  std::map<std::string, HostCounters> counters;
  std::uint64_t counterGeneration = 0;  // changes when the counters are cleared
  mutable std::mutex settingsMutex;
  std::map<std::string, HostSettings> hostSettings;
  // Declared last and so destroyed first, before the members its callbacks use.
  std::unique_ptr<ProxyServer> server;

  // The fault is asked first, so a refused CONNECT can hit a host the sandbox does serve. Zones
  // are looked up in the current state, so a host can become routable or stop being so while the
  // server runs.
  bool routable(const std::string& host) override {
    if (faults.forConnect(host)) return false;
    if (isLoginHost(host) || isZoneServiceHost(host)) return true;
    std::lock_guard lock(world.mutex);
    return world.state.zoneByHost(host) != nullptr;
  }

  // Asking the fault table counts as a match, so this is to be called once per handshake.
  SSL_CTX* tlsContext(const std::string& host) override {
    return ca->contextFor(host, faults.forHandshake(host));
  }

  SSL_CTX* proxyTlsContext() override {
    return ca->contextFor(kProxyAddress, Fault::Certificate::kNormal);
  }

  void tunnelOpened(const std::string& host) override {
    std::lock_guard lock(counterMutex);
    ++counters[host].connections;
  }

  // Exactly one of the two kinds rises with the total, so handshakes stays the sum of
  // fullHandshakes and resumedHandshakes.
  void handshakeDone(const std::string& host, bool resumed) override {
    std::lock_guard lock(counterMutex);
    HostCounters& c = counters[host];
    ++c.handshakes;
    ++(resumed ? c.resumedHandshakes : c.fullHandshakes);
  }

  // Copies the entry out under the lock and then fills in missing protocols from the options, so
  // the caller gets a protocol choice in every case. An entry that sets only idleTimeout still
  // follows Options::http2.
  HostSettings hostSettingsFor(const std::string& host) override {
    HostSettings settings;
    {
      std::lock_guard lock(settingsMutex);
      if (auto found = hostSettings.find(host); found != hostSettings.end()) {
        settings = found->second;
      }
    }
    if (!settings.protocols) {
      settings.protocols =
          options.http2 ? HostSettings::Protocols::kHttp2OrHttp1 : HostSettings::Protocols::kHttp1;
    }
    return settings;
  }

  // Gives the new connection a slot in http2Streams and returns a function that adds one stream to
  // it. With two connections already listed, index is 2, and three calls leave http2Streams[2] at
  // 3. The function captures this, so it must not be called after the Impl is gone.
  std::function<void()> http2Opened(const std::string& host) override {
    std::size_t index = 0;
    std::uint64_t generation = 0;
    {
      std::lock_guard lock(counterMutex);
      std::vector<std::uint64_t>& streams = counters[host].http2Streams;
      index = streams.size();
      streams.push_back(0);
      generation = counterGeneration;
    }
    // Streams of a connection from before the counters were cleared count
    // nowhere.
    return [this, host, index, generation] {
      std::lock_guard lock(counterMutex);
      // The index alone is not enough: after a clear, slot 0 may belong to a new connection, and
      // an old one with index 0 would add its streams there.
      if (generation != counterGeneration) return;
      std::vector<std::uint64_t>& streams = counters[host].http2Streams;
      if (index < streams.size()) ++streams[index];
    };
  }

  void idleClosed(const std::string& host) override {
    std::lock_guard lock(counterMutex);
    ++counters[host].idleClosed;
  }

  HttpResponse route(const Exchange& exchange) {
    // A route that throws must not take the serving thread, and with it the
    // process, down: the client gets a 500 like from any broken server.
    try {
      if (isLoginHost(exchange.host)) return answerLoginService(world, exchange);
      if (isZoneServiceHost(exchange.host)) return answerZoneService(world, exchange);
      return answerUaaServer(world, exchange);
    } catch (const std::exception& e) {
      return answerError(exchange.request, http::status::internal_server_error, "server_error",
                         e.what());
    }
  }

  // Makes the whole answer but delivers nothing: waits, drops and cuts are only noted in the
  // Reply. A redirect wins over a status, and a status over the route. A fault with only a body
  // still runs the route, so whatever the request changes in the world is changed although the
  // client reads another body.
  Reply answer(const std::string& host, HttpRequest& request) override {
    Exchange exchange{request, host, "", ""};
    splitTarget(std::string_view(request.target().data(), request.target().size()), exchange.path,
                exchange.query);
    std::string method(request.method_string());
    // Looked up once per request, as each lookup can use up one of the fault's counted matches.
    std::optional<Fault> fault =
        faults.forRequest(host, method, exchange.path, exchange.query, request.body());
    // Must come before routing, so that the answer already shows the zone without this user.
    if (fault && !fault->removesUser.empty()) removeUserByName(world, host, fault->removesUser);
    Reply reply;
    if (!isLoginHost(host) && !isZoneServiceHost(host)) reply.delay = options.latency;
    HttpResponse& response = reply.response;
    if (fault && !fault->redirectTo.empty()) {
      response = kestrel::sandbox::answer(request, http::status::found, "");
      response.result(statusOrDefault(fault->redirectStatus, 302));
      response.set(http::field::location, fault->redirectTo);
    } else if (fault && fault->status > 0) {
      // Built as 200 first, because the fault's number need not be one the status enum names;
      // result() then sets it as a plain integer.
      response = kestrel::sandbox::answer(request, http::status::ok, fault->body.value_or(""));
      response.result(statusOrDefault(fault->status, 500));
    } else {
      response = route(exchange);
      if (fault && fault->body) response.body() = *fault->body;
    }
    if (fault) {
      if (fault->gzip) {
        response.body() = gzipStored(response.body());
        response.set(http::field::content_encoding, "gzip");
      }
      // Adds to the latency set above: 50 ms of latency and a fault delay of 200 ms make 250 ms.
      reply.delay += fault->delay;
      reply.drop = fault->drop;
      reply.truncateBody = fault->truncateBody;
      reply.stallAfterHeaders = fault->stallAfterHeaders;
      reply.trickleEvery = fault->trickleEvery;
      reply.trickleBytes = fault->trickleBytes;
      // Set after the gzip step, so a fault may replace even Content-Encoding.
      for (const auto& [name, value] : fault->headers) response.set(name, value);
    }
    // Works out Content-Length from the body, so it has to follow the last change to the body. It
    // also overrides a Content-Length among the fault's headers.
    response.prepare_payload();
    // A drop after the headers keeps the real status, since the client does get to see it.
    int status = reply.drop == Fault::Drop::kBeforeHeaders ? 0 : response.result_int();
    // Logged before the reply is handed back, so a client that has its answer finds the request in
    // requests().
    if (options.logRequests) record(host, method, exchange, status);
    if (options.trace) {
      options.trace(method + " " + host + std::string(request.target()) + " -> " +
                    std::to_string(status));
    }
    return reply;
  }

  // The entry is copied together before the lock is taken, which keeps the locked part short.
  void record(const std::string& host, const std::string& method, const Exchange& exchange,
              int status) {
    LoggedRequest entry{method, host, exchange.path, exchange.query, {}, exchange.request.body(),
                        status};
    for (const auto& field : exchange.request) {
      entry.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    std::lock_guard lock(logMutex);
    // Drops a tenth at once: at 100000 entries the oldest 10000 go and 90000 stay. Erasing at the
    // front moves all the rest, so this way it happens once in 10000 requests instead of on each
    // one.
    if (log.size() >= kLogLimit) log.erase(log.begin(), log.begin() + kLogLimit / 10);
    log.push_back(std::move(entry));
  }

  HttpResponse control(HttpRequest& request) override {
    try {
      return answerControl(*owner, request);
    } catch (const std::exception& e) {
      return answerJson(request, http::status::internal_server_error, {{"error", e.what()}});
    }
  }

  // Parses before it touches the world, so a bad seed leaves the old state in place. Zone tokens
  // and the pending password token go with the old state. The changed callback runs with the mutex
  // still held, so no other locked change comes between the swap and the write of the state file.
  std::string loadState(const json::value& from) {
    ParsedState parsed = parseState(from);
    if (!parsed.error.empty()) return "bad seed: " + parsed.error;
    std::lock_guard lock(world.mutex);
    world.state = std::move(parsed.state);
    world.zoneTokens.clear();
    world.nextPasswordToken.reset();
    if (world.changed) world.changed(world.state);
    return "";
  }

  // The server stops first, as its callbacks use the members and the directory. Only a directory
  // made by start() is removed; one the caller named stays. The error code keeps a failed removal
  // from throwing out of the destructor.
  ~Impl() override {
    if (server) server->stop();
    if (ownsStateDir) {
      std::error_code ignored;
      fs::remove_all(stateDir, ignored);
    }
  }
};

Sandbox::Sandbox(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->owner = this; }

// Impl's destructor stops the server again, so ProxyServer::stop() has to bear repeated calls.
Sandbox::~Sandbox() { stop(); }

// Each early return destroys the half-filled Impl, which also removes a temporary directory
// already made. The world, the CA and the seed must be in place before listen(), because callbacks
// can arrive from then on.
Sandbox::Started Sandbox::start(Options options) {
  // Page bodies are tens of kilobytes, made and freed on every request. Left to
  // its defaults, malloc hands such memory back to the kernel and faults it in
  // again on the next request, which costs more than the rest of the answer.
  static const bool mallocTuned = [] {
    // Blocks under 8 MiB come from the heap instead of their own mapping, and up to 64 MiB free at
    // its top is kept. The static makes this run once per process.
    mallopt(M_MMAP_THRESHOLD, 8 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    return true;
  }();
  (void)mallocTuned;
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  // The parameter has been moved from, so everything below must read the options through this
  // reference.
  const Options& o = impl->options;
  std::error_code fsError;
  if (o.stateDir.empty()) {
    std::string pattern = (fs::temp_directory_path() / "kestrel-sandbox-XXXXXX").string();
    // mkdtemp writes the final name into pattern itself. Ownership is noted only after it
    // succeeds.
    if (!::mkdtemp(pattern.data())) return {nullptr, "cannot make a temporary state directory"};
    impl->stateDir = pattern;
    impl->ownsStateDir = true;
  } else {
    // Made absolute so that a later change of the working directory does not move it.
    impl->stateDir = fs::absolute(o.stateDir).string();
    fs::create_directories(impl->stateDir, fsError);
    if (fsError) return {nullptr, "cannot make " + impl->stateDir + ": " + fsError.message()};
  }

  auto ca = CertificateAuthority::openIn(impl->stateDir);
  if (!ca.error.empty()) return {nullptr, ca.error};
  impl->ca = std::move(ca.authority);

  std::string keyError;
  impl->world.signingKey =
      impl->ownsStateDir ? sharedSigningKey() : signingKeyIn(impl->stateDir, keyError);
  if (!keyError.empty() || !impl->world.signingKey) {
    return {nullptr, keyError.empty() ? "cannot make the signing key" : keyError};
  }
  impl->world.tokenLifetime = o.tokenLifetime.count();
  impl->world.pageLimit = std::max<std::int64_t>(o.pageLimit, 1);

  if (o.seedJson) {
    impl->seed = *o.seedJson;
  } else if (!o.seedFile.empty()) {
    Loaded seed = readJsonFile(o.seedFile);
    if (!seed.error.empty()) return {nullptr, seed.error};
    impl->seed = std::move(seed.value);
  } else {
    impl->seed = json::object();
  }
  // A saved state replaces only what is loaded now; impl->seed keeps the seed, so reset() goes
  // back to that and not to the state file.
  json::value initial = impl->seed;
  if (!o.stateFile.empty() && fs::exists(o.stateFile)) {
    Loaded saved = readJsonFile(o.stateFile);
    if (!saved.error.empty()) return {nullptr, saved.error};
    initial = std::move(saved.value);
  }
  if (!o.stateFile.empty()) {
    // Installed before loadState(), so the first load already writes the state file.
    impl->world.changed = [path = o.stateFile](const State& state) { writeStateFile(path, state); };
  }
  if (std::string error = impl->loadState(initial); !error.empty()) return {nullptr, error};

  impl->server = std::make_unique<ProxyServer>(*impl);
  // Set before listen(), so that the first connection accepted has the delay too.
  impl->server->setLinkDelay(o.linkDelay);
  if (std::string error = impl->server->listen(o.port); !error.empty()) return {nullptr, error};
  // The constructor is private, which std::make_unique cannot reach.
  return {std::unique_ptr<Sandbox>(new Sandbox(std::move(impl))), ""};
}

std::uint16_t Sandbox::port() const { return impl_->server->port(); }

std::string Sandbox::proxyUrl() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::string Sandbox::tlsProxyUrl() const {
  return "https://" + std::string(kProxyAddress) + ":" + std::to_string(port());
}

std::string Sandbox::caFile() const { return impl_->ca->certificateFile(); }

std::string Sandbox::stateDir() const { return impl_->stateDir; }

std::string Sandbox::loginHost(bool e2e) {
  return e2e ? kestrel::settings::kLoginHostE2E : kestrel::settings::kLoginHost;
}

std::string Sandbox::zoneServiceHost(bool e2e) {
  return e2e ? kestrel::settings::kZoneServiceHostE2E : kestrel::settings::kZoneServiceHost;
}

// Returns a copy, which later requests and clearRequests() do not change.
std::vector<LoggedRequest> Sandbox::requests() const {
  std::lock_guard lock(impl_->logMutex);
  return impl_->log;
}

void Sandbox::clearRequests() {
  std::lock_guard lock(impl_->logMutex);
  impl_->log.clear();
}

int Sandbox::addFault(Fault fault) { return impl_->faults.add(std::move(fault)); }

void Sandbox::removeFault(int id) { impl_->faults.remove(id); }

void Sandbox::clearFaults() { impl_->faults.clear(); }

std::vector<std::pair<int, Fault>> Sandbox::faults() const { return impl_->faults.list(); }

// Takes no lock: the signing key is set in start(), and a reset leaves it as it is.
MintResult Sandbox::mint(const MintRequest& request) const {
  return mintToken(request, impl_->world.signingKey.get(), impl_->world.signingKeyId);
}

void Sandbox::setNextPasswordToken(std::string token) {
  std::lock_guard lock(impl_->world.mutex);
  impl_->world.nextPasswordToken = std::move(token);
}

void Sandbox::setLinkDelay(std::chrono::milliseconds delay) { impl_->server->setLinkDelay(delay); }

void Sandbox::setPageLimit(std::int64_t limit) {
  std::lock_guard lock(impl_->world.mutex);
  impl_->world.pageLimit = std::max<std::int64_t>(limit, 1);
}

std::string Sandbox::publicKeyPem() const {
  return kestrel::sandbox::publicKeyPem(impl_->world.signingKey.get());
}

std::map<std::string, HostCounters> Sandbox::counters() const {
  std::lock_guard lock(impl_->counterMutex);
  return impl_->counters;
}

void Sandbox::clearCounters() {
  std::lock_guard lock(impl_->counterMutex);
  impl_->counters.clear();
  // Raised under the same lock as the clearing, so no stream callback can run between the two.
  ++impl_->counterGeneration;
}

void Sandbox::setHostSettings(const std::string& host, HostSettings settings) {
  std::lock_guard lock(impl_->settingsMutex);
  // Replaces the whole entry: a field left at its default in settings does not keep its earlier
  // value.
  impl_->hostSettings[asciiLower(host)] = settings;
}

std::map<std::string, HostSettings> Sandbox::hostSettings() const {
  std::lock_guard lock(impl_->settingsMutex);
  return impl_->hostSettings;
}

void Sandbox::clearHostSettings() {
  std::lock_guard lock(impl_->settingsMutex);
  impl_->hostSettings.clear();
}

// Loads first and returns on an error, so a bad seed leaves faults, log, counters and settings
// untouched. A seed that loads becomes the one later resets go back to. The link delay is not
// reset.
std::string Sandbox::reset(const std::optional<json::value>& seed) {
  if (std::string error = impl_->loadState(seed ? *seed : impl_->seed); !error.empty()) {
    return error;
  }
  if (seed) impl_->seed = *seed;
  setPageLimit(impl_->options.pageLimit);
  clearHostSettings();
  clearFaults();
  clearRequests();
  clearCounters();
  return "";
}

json::value Sandbox::state() const {
  std::lock_guard lock(impl_->world.mutex);
  return serializeState(impl_->world.state);
}

void Sandbox::stop() {
  if (impl_ && impl_->server) impl_->server->stop();
}

}  // namespace kestrel::sandbox
