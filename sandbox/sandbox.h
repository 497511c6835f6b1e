// In-process handle on the local stand-in for the login service, the zone
// service and the zones' UAA servers.
//
// The sandbox listens on 127.0.0.1 as an HTTP proxy. A client that sets
// HTTPS_PROXY=http://127.0.0.1:<port()> and trusts caFile() reaches, through
// CONNECT host:443, a TLS server whose certificate the sandbox issues for that
// host. The same port also takes clients that speak TLS to the proxy itself
// (HTTPS_PROXY=https://127.0.0.1:<port()>, see tlsProxyUrl()), with a
// certificate for 127.0.0.1 from the same CA. The host decides the peer: the two login hosts and
// the two zone-service hosts of the build settings, and the host of every zone's LoginURL. Any
// other host is refused with 502.
//
// Everything here is thread-safe: tests call it while the server answers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

namespace kestrel::sandbox {

struct Options {
  // 0 picks a free port; port() tells which.
  std::uint16_t port = 0;
  // Seed in the format of sandbox/seed/demo.json. seedJson wins over seedFile;
  // with neither the sandbox starts empty.
  std::string seedFile;
  std::optional<boost::json::value> seedJson;
  // Holds the CA certificate (ca.pem), its key (ca-key.pem, mode 0600) and the
  // token signing key. Empty: a fresh temporary directory, removed by stop().
  std::string stateDir;
  // When set, loaded instead of the seed if it exists, and rewritten after
  // every change, so that changes survive a restart.
  std::string stateFile;
  // Lifetime of the tokens the login service and the UAA servers issue.
  std::chrono::seconds tokenLifetime{12 * 3600};
  // Keep a log of every request (see requests()). Off for benchmarks.
  bool logRequests = true;
  // Most users a page of a zone's listing holds, however many are asked for
  // (a server-side maximum, as SCIM allows). At least 1.
  std::int64_t pageLimit = 500;
  // Called with one line per request; empty: nothing is printed.
  std::function<void(const std::string&)> trace;
  // Added before every answer of a zone's UAA server, as a network's round
  // trip would be (for benchmarks of slow links). A fault's delay adds to it.
  std::chrono::milliseconds latency{0};
  // A one-way network delay between every client and the sandbox: each chunk
  // of bytes either way is handed on this long after it arrived, so that any
  // round trip (TCP, CONNECT, each flight of a TLS handshake, a request and
  // its answer) costs twice this. Applies to connections accepted from then on.
  std::chrono::milliseconds linkDelay{0};
  // Hosts without settings of their own (see HostSettings) offer HTTP/2
  // beside HTTP/1.1 in the TLS handshake (ALPN); otherwise HTTP/1.1 alone.
  bool http2 = false;
};

// How one host's server treats its connections, beyond what faults do to
// single requests.
struct HostSettings {
  // The protocols the host's TLS server offers (ALPN), as that list names
  // them: "http/1.1" alone, "h2" or else "http/1.1", or "h2" alone (a client
  // that cannot speak it fails its handshake). Unset: as Options::http2 says.
  enum class Protocols { kHttp1, kHttp2OrHttp1, kHttp2Only };
  std::optional<Protocols> protocols;
  // A request-header timeout: a connection that has sent no complete request
  // for this long (since it was set up, or since the last answer) is closed,
  // as hardened servers and load balancers do. On HTTP/2, a connection
  // without an open stream for this long gets a GOAWAY naming the last
  // stream processed (0: none), and is then closed. 0: never.
  std::chrono::milliseconds idleTimeout{0};
};

// One request as it reached a peer (the control API's own are not logged).
struct LoggedRequest {
  std::string method;
  std::string host;                                          // the CONNECT host, lower case
  std::string path;                                          // without the query
  std::string query;                                         // without the "?"
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  std::string body;
  int status = 0;  // what the sandbox answered (0: connection dropped)
};

// A fault applies to requests that match host, method and path. Of those, the
// first `after` pass untouched, the next `times` get the fault (0: all later
// ones). Matching counts per fault.
struct Fault {
  std::string host;    // empty: any host; compared without letter case
  std::string method;  // empty: any method
  std::string path;    // empty: any; a trailing "*" matches by prefix
  std::string query;   // empty: any; else the request's query exactly
  // Empty: any; else the request's body must hold these bytes (one user's
  // request among many alike, say its name in quotes).
  std::string bodyContains;
  int after = 0;
  int times = 1;

  // What happens instead of the normal answer. status > 0 (100 to 999)
  // answers with that status and `body` without running the route; a body
  // alone replaces the route's body.
  int status = 0;
  std::optional<std::string> body;
  std::chrono::milliseconds delay{0};
  enum class Drop { kNone, kBeforeHeaders, kAfterHeaders } drop = Drop::kNone;
  bool truncateBody = false;  // announce the full length, send half, close
  // Send the headers (announcing the whole body), then nothing for this
  // long, then close: a peer that stalls mid-answer.
  std::chrono::milliseconds stallAfterHeaders{0};
  // Send the headers (announcing the whole body), then the body one byte
  // each this long: a peer that is never silent but never gets anywhere.
  std::chrono::milliseconds trickleEvery{0};
  // With trickleEvery: the bytes of each piece (at least 1), so that the
  // body comes in bursts between long pauses.
  std::size_t trickleBytes = 1;
  bool gzip = false;  // answer with Content-Encoding: gzip
  // Before the answer is made, the user of this name (exact) is deleted from
  // the zone of `host`, as another administrator's delete landing just then
  // would: a listing sees the zone change between two of its pages.
  std::string removesUser;
  std::string redirectTo;  // answer redirectStatus with this Location
  int redirectStatus = 302;
  // Headers set on the answer, whatever it is, replacing any of the same name.
  std::vector<std::pair<std::string, std::string>> headers;
  // Certificate faults act on the TLS handshake of `host` (method and path are
  // not known then); each handshake counts as one match.
  enum class Certificate {
    kNormal,
    kExpired,
    kWrongHost,
    kUntrustedIssuer
  } certificate = Certificate::kNormal;
  // Answers the CONNECT for `host` with 502, as a proxy does whose upstream
  // refuses the connection; each CONNECT counts as one match.
  bool refuseConnect = false;
};

// A token made to order. claims are signed as given (nothing is added).
struct MintRequest {
  std::string alg = "RS256";  // RS*, PS*, HS*, ES256/384/512, EdDSA, none
  boost::json::value claims = boost::json::object();
  boost::json::value header = boost::json::object();  // extra header members
  // RS*/PS*: PEM private key; empty: the sandbox's signing key (what the login
  // service publishes). ES*/EdDSA: PEM private key; empty: a fresh key.
  std::string keyPem;
  std::string hmacSecret = "sandbox-secret";  // HS*
  int pssSaltLength = -1;                     // PS*: -1 digest length, -2 maximum, else bytes
};

struct MintResult {
  std::string token;
  std::string error;  // empty on success
};

struct HostCounters {
  std::uint64_t connections = 0;        // CONNECT tunnels opened to the host
  std::uint64_t handshakes = 0;         // TLS handshakes completed for the host, of both kinds:
  std::uint64_t fullHandshakes = 0;     // with the certificate and a key exchange
  std::uint64_t resumedHandshakes = 0;  // resuming a session of an earlier one
  // Of the connections that spoke HTTP/2, in the order they were set up, the
  // streams (requests) each one carried so far.
  std::vector<std::uint64_t> http2Streams;
  // Connections the host closed for their idle time (HostSettings::idleTimeout).
  std::uint64_t idleClosed = 0;
};

class Sandbox {
 public:
  // Starts listening and serving; returns once the port accepts connections.
  // On failure the pointer is empty and error says why.
  struct Started {
    std::unique_ptr<Sandbox> sandbox;
    std::string error;
  };
  static Started start(Options options);

  ~Sandbox();  // stops
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  std::uint16_t port() const;
  std::string proxyUrl() const;     // http://127.0.0.1:<port>
  std::string tlsProxyUrl() const;  // https://127.0.0.1:<port>: the proxy over TLS
  std::string caFile() const;       // PEM of the CA that issues every host certificate
  std::string stateDir() const;

  // Host names the sandbox serves, as the build settings name them.
  static std::string loginHost(bool e2e);
  static std::string zoneServiceHost(bool e2e);

  std::vector<LoggedRequest> requests() const;
  void clearRequests();

  int addFault(Fault fault);  // returns the fault's id
  void removeFault(int id);
  void clearFaults();
  std::vector<std::pair<int, Fault>> faults() const;  // with their ids

  MintResult mint(const MintRequest& request) const;
  // The next password grant that passes client authentication answers with
  // this access token, whatever the user's credentials.
  void setNextPasswordToken(std::string token);
  // Changes Options::linkDelay for connections accepted from now on.
  void setLinkDelay(std::chrono::milliseconds delay);
  // Changes Options::pageLimit from now on (reset() goes back to the option).
  void setPageLimit(std::int64_t limit);
  // The settings of `host` (compared without letter case) for connections
  // set up from now on, in place of any it had; reset() clears them all.
  void setHostSettings(const std::string& host, HostSettings settings);
  std::map<std::string, HostSettings> hostSettings() const;  // by host, lower case
  void clearHostSettings();
  // The login service's public key, PEM.
  std::string publicKeyPem() const;

  std::map<std::string, HostCounters> counters() const;  // by host, lower case
  void clearCounters();

  // Back to the given seed (or the one started with): users, faults, log,
  // counters, pending token, host settings. Returns an error text, empty on success.
  std::string reset(const std::optional<boost::json::value>& seed = std::nullopt);
  // The current admins, zones and users, in the seed's format.
  boost::json::value state() const;

  void stop();

  struct Impl;

 private:
  explicit Sandbox(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrel::sandbox
