// The fault matrix as data: for each command, every request it makes to a
// peer and every fault that can befall that request, the exact outcome of the
// run (standard output and error, exit status), what becomes of the token
// cache file and of the zone's users.
//
// Rows are derived rather than written out one by one: a command is a
// sequence of stages, one per request; a stage knows what the run printed
// before its request and what its routine prints for each way the request
// can fail. A fault is first reduced to what the tool sees of it (an exchange
// that fails with a cause, a status, a body that cannot be read whole, a body
// that does not decode, or only a delay); the stage turns that into the row.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ascii.h"
#include "machine_user_runs.h"
#include "sandbox.h"

namespace kestrel::e2e::matrix {

enum class FaultKind {
  kConnectionRefused,     // the proxy answers the CONNECT with 502
  kDropBeforeHeaders,     // the connection closes where the answer should start
  kDropAfterHeaders,      // headers announce a body that never comes
  kTruncatedBody,         // half the announced body, then the connection closes
  kStatus503,             // 503 with a short text body
  kMalformedJson,         // 200 with a body that is not JSON
  kRedirectLoop,          // 307 back to the same URL, every time
  kCrossHostRedirect,     // 307 to another host: a request's body must not follow
  kOtherPortRedirect,     // 307 to the same host on another port: nor there
  kMovedToGet,            // 301 to where a GET would succeed: a change is never made a GET
  kFoundToGet,            // 302 likewise
  kCertificateExpired,    // the host presents an expired certificate
  kCertificateWrongHost,  // a certificate for another host name
  kCertificateUntrusted,  // a certificate from an issuer nobody trusts
  kProxyDown,             // HTTPS_PROXY names a closed loopback port
  kSilence,               // 30 s before the answer: within every bound
  kKeyFetchSilence,       // longer than the key fetch's 60 s bound
  kTrickle,               // the headers, then a byte a second: a stall that is never silent
  kEmptyObjects,          // a list of a million empty objects, 3 MB of text
  kNoTotal,               // a full page of users without totalResults
  kStalledBesideFailed,   // of the pages fetched ahead, 101 fails while 201 stalls
};

inline std::string faultName(FaultKind kind) {
  switch (kind) {
    case FaultKind::kConnectionRefused:
      return "connection refused";
    case FaultKind::kDropBeforeHeaders:
      return "dropped before headers";
    case FaultKind::kDropAfterHeaders:
      return "dropped after headers";
    case FaultKind::kTruncatedBody:
      return "truncated body";
    case FaultKind::kStatus503:
      return "status 503";
    case FaultKind::kMalformedJson:
      return "malformed JSON";
    case FaultKind::kRedirectLoop:
      return "redirect loop";
    case FaultKind::kCrossHostRedirect:
      return "307 to another host";
    case FaultKind::kOtherPortRedirect:
      return "307 to another port";
    case FaultKind::kMovedToGet:
      return "301 to a GET";
    case FaultKind::kFoundToGet:
      return "302 to a GET";
    case FaultKind::kCertificateExpired:
      return "expired certificate";
    case FaultKind::kCertificateWrongHost:
      return "wrong-host certificate";
    case FaultKind::kCertificateUntrusted:
      return "untrusted certificate";
    case FaultKind::kProxyDown:
      return "proxy down";
    case FaultKind::kSilence:
      return "30 s of silence";
    case FaultKind::kKeyFetchSilence:
      return "65 s of silence";
    case FaultKind::kTrickle:
      return "a byte a second";
    case FaultKind::kEmptyObjects:
      return "a million empty objects";
    case FaultKind::kNoTotal:
      return "full page without a total";
    case FaultKind::kStalledBesideFailed:
      return "stalled page beside a failed one";
  }
  return "?";
}

// The token cache file after the run.
enum class Cache {
  kUnchanged,  // the same bytes, not written by the run
  kRewritten,  // the same bytes, written back by a successful sign-in
  kWritten,    // a fresh token where there was no file
  kAbsent,     // still no file
};

// The zone's users after the run.
enum class ServerState {
  kUnchanged,
  kUserCreated,  // the create command's user was added
  kUserDeleted,  // the delete command's user is gone
  kPasswordSet,  // the reset command's user has the new password
};

// One request as the tool makes it.
struct Route {
  std::string host;
  std::string method;
  std::string path;  // without the query, as a fault matches it
  std::string url;   // as the tool requests it, query included
};

struct Row {
  std::string command;
  Route route;
  FaultKind fault;
  std::string out;
  std::string err;
  int status = 0;
  Cache cache = Cache::kUnchanged;
  ServerState state = ServerState::kUnchanged;
  // Requests the sandbox logs on the route: none when the fault ends the
  // connection before any request, ten for a redirect loop, else one (the
  // tool retries nothing).
  int requests = 1;

  std::string name() const {
    return command + ": " + route.method + " " + route.host + route.path + ": " + faultName(fault);
  }
};

// What differs from one run to the next: where the cache file lies and which
// closed port stands for the proxy that is down.
struct RunPlace {
  std::string credentialsPath;
  int closedPort = 0;
};

// The machine user each mutating command acts on, and the new password.
inline const std::string kNewUser = "new-bot@acme.example";
inline const std::string kTargetUser = "build-bot@acme.example";
inline const std::string kNewPassword = "fresh password";

// The commands of the matrix. "sign-in" is the bare root at a pseudo-terminal
// without a cached token; the others run with ada's valid cached token and
// every value given by flag, so that nothing is asked.
struct Command {
  std::string name;
  std::vector<std::string> words;
};

inline const std::vector<Command>& commands() {
  static const std::vector<Command> all = {
      {"sign-in", {}},
      {"list", {"list", "-z", "alpha"}},
      {"create", {"create", "-z", "alpha", "-u", kNewUser, "-p", kNewPassword}},
      {"delete", {"delete", "-z", "alpha", "-u", kTargetUser}},
      {"reset", {"reset", "-z", "alpha", "-u", kTargetUser, "-p", kNewPassword}},
  };
  return all;
}

// ---- Faults as the sandbox makes them --------------------------------------

// What dropped and truncated answers announce: a body of known length, so the
// bytes left unread are known too.
inline const std::string kCutBody = R"({"fault":"the rest of this body never arrives"})";
inline const std::string kBusyBody = "service unavailable";
inline const std::string kNotJson = "{not json";
inline constexpr std::chrono::seconds kSilence{30};
inline constexpr std::chrono::seconds kLongSilence{65};
// A trickle lasts longer than the transport lets it (200 s); any part of it
// fails a decoder at its first byte.
inline constexpr std::chrono::seconds kTrickleEvery{1};
inline const std::string kTrickleBody(200, 'x');
inline constexpr std::size_t kEmptyObjectCount = 1'000'000;
// The page beside the stalled one fails only once the stalled one is surely
// under way, so that both are asked for in every run.
inline constexpr std::chrono::seconds kBesideFailureDelay{2};
inline constexpr std::chrono::seconds kStall{100};
// A host the sandbox serves that no run of the matrix talks to.
inline const std::string kOtherHost = "beta.uaa.tarvex.example";
// Another service's port on a host the runs talk to.
inline const std::string kOtherPort = "8443";

inline bool actsOnHost(FaultKind kind) {
  return kind == FaultKind::kConnectionRefused || kind == FaultKind::kCertificateExpired ||
         kind == FaultKind::kCertificateWrongHost || kind == FaultKind::kCertificateUntrusted;
}

inline bool isSlow(FaultKind kind) {
  return kind == FaultKind::kSilence || kind == FaultKind::kKeyFetchSilence ||
         kind == FaultKind::kTrickle;
}

// The list command's page request.
inline bool isPage(const Route& route) { return route.method == "GET" && route.path == "/Users"; }

// The answer of the kEmptyObjects fault: the route's list (the page's users
// or the zone directory's zones) of kEmptyObjectCount "{}".
inline std::string emptyObjectsBody(const Route& route) {
  std::string body = isPage(route) ? R"({"resources":[)" : R"({"zones":[)";
  body.reserve(body.size() + 3 * kEmptyObjectCount + 2);
  for (std::size_t i = 0; i < kEmptyObjectCount; ++i) body += i == 0 ? "{}" : ",{}";
  return body + "]}";
}

// A full page whose users are none of the listing's (origin "ldap"), so that
// no line of it is printed, with `tail` after its users.
inline std::string foreignPage(const std::string& tail) {
  std::string users;
  for (int i = 1; i <= 100; ++i) {
    if (i > 1) users += ",";
    users += R"({"userName":"ldap-)" + std::to_string(i) + R"(@acme.example","origin":"ldap"})";
  }
  return R"({"resources":[)" + users + "]" + tail + "}";
}

// Host faults act on every connection to the host, route faults on every
// request to the route: a fault that holds once would let a second attempt
// through and hide it.
inline sandbox::Fault faultFor(FaultKind kind, const Route& route) {
  sandbox::Fault f;
  f.host = route.host;
  f.times = 0;
  if (!actsOnHost(kind)) {
    f.method = route.method;
    f.path = route.path;
  }
  switch (kind) {
    case FaultKind::kConnectionRefused:
      f.refuseConnect = true;
      break;
    case FaultKind::kDropBeforeHeaders:
      f.drop = sandbox::Fault::Drop::kBeforeHeaders;
      break;
    case FaultKind::kDropAfterHeaders:
      f.drop = sandbox::Fault::Drop::kAfterHeaders;
      f.body = kCutBody;
      break;
    case FaultKind::kTruncatedBody:
      f.truncateBody = true;
      f.body = kCutBody;
      break;
    case FaultKind::kStatus503:
      f.status = 503;
      f.body = kBusyBody;
      break;
    case FaultKind::kMalformedJson:
      f.status = 200;
      f.body = kNotJson;
      break;
    case FaultKind::kRedirectLoop:
      f.redirectTo = route.url;
      f.redirectStatus = 307;  // keeps the method, so the loop stays on the route
      break;
    case FaultKind::kCrossHostRedirect:
      f.redirectTo = "https://" + kOtherHost + route.path;
      f.redirectStatus = 307;
      break;
    case FaultKind::kOtherPortRedirect:
      // The sandbox serves a host alike on every port, so a request that
      // followed would meet this fault again and count on the route.
      f.redirectTo = "https://" + route.host + ":" + kOtherPort + route.path;
      f.redirectStatus = 307;
      break;
    case FaultKind::kMovedToGet:
    case FaultKind::kFoundToGet:
      // The user's own record, which a GET would find and answer with 200.
      f.redirectTo = route.url.substr(0, route.url.rfind("/password"));
      f.redirectStatus = kind == FaultKind::kMovedToGet ? 301 : 302;
      break;
    case FaultKind::kCertificateExpired:
      f.certificate = sandbox::Fault::Certificate::kExpired;
      break;
    case FaultKind::kCertificateWrongHost:
      f.certificate = sandbox::Fault::Certificate::kWrongHost;
      break;
    case FaultKind::kCertificateUntrusted:
      f.certificate = sandbox::Fault::Certificate::kUntrustedIssuer;
      break;
    case FaultKind::kProxyDown:
      break;
    case FaultKind::kSilence:
      f.delay = kSilence;
      break;
    case FaultKind::kKeyFetchSilence:
      f.delay = kLongSilence;
      break;
    case FaultKind::kTrickle:
      f.trickleEvery = kTrickleEvery;
      f.body = kTrickleBody;
      break;
    case FaultKind::kEmptyObjects:
      f.status = 200;
      f.body = emptyObjectsBody(route);
      break;
    case FaultKind::kNoTotal:
      f.status = 200;
      f.body = foreignPage("");
      break;
    case FaultKind::kStalledBesideFailed:
      // The first page, full, announces three; faultsFor adds the others.
      f.query = "startIndex=1&count=100";
      f.status = 200;
      f.body = foreignPage(R"(,"totalResults":300)");
      break;
  }
  return f;
}

// Every fault the sandbox is given for a row.
inline std::vector<sandbox::Fault> faultsFor(FaultKind kind, const Route& route) {
  std::vector<sandbox::Fault> faults{faultFor(kind, route)};
  if (kind == FaultKind::kStalledBesideFailed) {
    sandbox::Fault failing = faults.front();
    failing.query = "startIndex=101&count=100";
    failing.status = 503;
    failing.body = kBusyBody;
    failing.delay = kBesideFailureDelay;
    sandbox::Fault stalled = faults.front();
    stalled.query = "startIndex=201&count=100";
    stalled.status = 0;
    stalled.body.reset();
    stalled.delay = kStall;
    faults.push_back(failing);
    faults.push_back(stalled);
  }
  return faults;
}

// ---- What the tool sees of a fault -----------------------------------------

// The transport's own wording of each cause, as the tool prints it.
namespace cause {
inline const std::string kRefused = "CONNECT tunnel failed, response 502";
inline const std::string kEmptyReply = "Empty reply from server";
inline const std::string kRedirects = "stopped after 10 redirects";
inline const std::string kBodyToOtherHost =
    "redirect with the request's body to another host or port refused";
inline const std::string kExpired = "SSL certificate problem: certificate has expired";
inline const std::string kUntrusted =
    "SSL certificate problem: unable to get local issuer certificate";
inline std::string wrongHost(const std::string& host) {
  return "SSL: no alternative certificate subject name matches target host name '" + host + "'";
}
// The time the attempt took varies; the runner writes it as N.
inline std::string proxyDown(int port) {
  return "Failed to connect to 127.0.0.1 port " + std::to_string(port) +
         " after N ms: Couldn't connect to server";
}
inline std::string bytesLeft(std::size_t left) {
  return "transfer closed with " + std::to_string(left) + " bytes remaining to read";
}
inline const std::string kTooSlow =
    "Operation too slow. Less than 1024 bytes/sec transferred the last 60 seconds";
inline std::string toGet(const std::string& method) {
  return "redirect of " + method + " to a GET refused";
}
// The reader's words for kEmptyObjectsBody: the first element past its bound
// of 100,000 starts 3 bytes further for each one before it.
inline std::string tooManyElements(const Route& route) {
  const std::size_t listStart = emptyObjectsBody(route).find('[') + 1;
  return "json: syntax error at byte " + std::to_string(listStart + 3 * 100'000 + 1) +
         ": more than 100000 elements in an array";
}
}  // namespace cause

// An error of the HTTP client names the method and the URL before the cause.
inline std::string clientError(const std::string& method, const std::string& url,
                               const std::string& cause) {
  const std::string name = method.substr(0, 1) + sandbox::asciiLower(method.substr(1));
  return name + " \"" + url + "\": " + cause;
}

struct Effect {
  enum class Kind {
    kNone,
    kExchangeFails,
    kStatus,
    kBodyUnreadable,
    kUndecodable
  } kind = Kind::kNone;
  std::string error;         // exchangeFails, bodyUnreadable: the client's error text
  std::string cause;         // exchangeFails: the bare cause, for later requests to the host
  std::string bodyRead;      // bodyUnreadable: the part of the body that arrived
  bool wholeHost = false;    // every later request to the host fails the same way
  bool routeRan = false;     // the sandbox carried the request out before the fault
  std::string decoderError;  // undecodable: the decoder's text, when not that of kNotJson
  std::string listCause;     // the cause a listing names for a fault of its own pages
};

inline Effect effectOf(FaultKind kind, const Route& route, const RunPlace& place) {
  using K = Effect::Kind;
  const auto fails = [&](const std::string& c, bool wholeHost, bool routeRan) {
    return Effect{K::kExchangeFails,
                  clientError(route.method, route.url, c),
                  c,
                  "",
                  wholeHost,
                  routeRan,
                  "",
                  ""};
  };
  const auto cut = [&](std::size_t sent) {
    return Effect{K::kBodyUnreadable,
                  clientError(route.method, route.url, cause::bytesLeft(kCutBody.size() - sent)),
                  "",
                  kCutBody.substr(0, sent),
                  false,
                  true,
                  "",
                  ""};
  };
  const auto only = [](K k) {
    Effect e;
    e.kind = k;
    return e;
  };
  switch (kind) {
    case FaultKind::kConnectionRefused:
      return fails(cause::kRefused, true, false);
    case FaultKind::kDropBeforeHeaders:
      return fails(cause::kEmptyReply, false, true);
    case FaultKind::kDropAfterHeaders:
      return cut(0);
    case FaultKind::kTruncatedBody:
      return cut(kCutBody.size() / 2);
    case FaultKind::kStatus503:
      return only(K::kStatus);
    case FaultKind::kMalformedJson:
      return only(K::kUndecodable);
    case FaultKind::kRedirectLoop:
      return fails(cause::kRedirects, false, false);
    case FaultKind::kCrossHostRedirect:
    case FaultKind::kOtherPortRedirect:
      return fails(cause::kBodyToOtherHost, false, false);
    case FaultKind::kMovedToGet:
    case FaultKind::kFoundToGet:
      return fails(cause::toGet(route.method), false, false);
    case FaultKind::kCertificateExpired:
      return fails(cause::kExpired, true, false);
    case FaultKind::kCertificateWrongHost:
      return fails(cause::wrongHost(route.host), true, false);
    case FaultKind::kCertificateUntrusted:
      return fails(cause::kUntrusted, true, false);
    case FaultKind::kProxyDown:
      return fails(cause::proxyDown(place.closedPort), true, false);
    case FaultKind::kSilence:
      return {K::kNone, "", "", "", false, true, "", ""};
    case FaultKind::kKeyFetchSilence:
      // Only the key fetch has this bound, and its failure is reported
      // without the cause.
      return fails("timed out", false, true);
    case FaultKind::kTrickle:
      return Effect{K::kBodyUnreadable,
                    clientError(route.method, route.url, cause::kTooSlow),
                    "",
                    kTrickleBody.substr(0, 1),
                    false,
                    true,
                    "",
                    ""};
    case FaultKind::kEmptyObjects: {
      Effect e = only(K::kUndecodable);
      e.decoderError = cause::tooManyElements(route);
      return e;
    }
    case FaultKind::kNoTotal: {
      Effect e = only(K::kNone);
      e.listCause = "Error UAA answered a full page at start index 1 without a usable totalResults";
      return e;
    }
    case FaultKind::kStalledBesideFailed: {
      Effect e = only(K::kNone);
      e.listCause = "Status code from UAA 503";
      return e;
    }
  }
  return {};
}

// ---- The commands' stages ---------------------------------------------------

// How a run ends.
struct Outcome {
  std::string out;
  int status = 0;
  Cache cache = Cache::kUnchanged;
  ServerState state = ServerState::kUnchanged;
};

struct Stage {
  Route route;
  bool firstOnHost = false;                       // host faults show on this request
  bool readsBody = true;                          // a body that is not JSON means something here
  bool firstOfRun = false;                        // the proxy being down shows here
  bool boundedWait = false;                       // the key fetch: 60 s at most
  bool listsRecords = false;                      // the answer is a list: zones or users
  std::function<Outcome(const Effect&)> outcome;  // for Kind::kNone too
};

namespace text {
inline const std::string kLoginHost = sandbox::Sandbox::loginHost(false);
inline const std::string kZoneHost = sandbox::Sandbox::zoneServiceHost(false);
inline const std::string kAlphaId = "0a8c6f2e-5b1d-4c3a-9e7f-1d2b3c4d5e01";
inline const std::string kLoginPrompt =
    "Enter your Tarvex credentials\n"
    "Username: Password: \n"
    "If your user is opted with MFA, enter MFA code. Otherwise press enter to skip.\n"
    "MFA: \n";
inline const std::string kKeyFailed = "Could not get public key from SSO endpoint\n";
inline const std::string kCachedFailed = "Cached credentials expired or invalid\n";
inline const std::string kNotSignedIn =
    "Not signed in, and standard input is not a terminal: sign in first with `kestrel`, the "
    "answers on its standard input\n";
inline const std::string kZonesPrinted =
    "User zones:\nAlpha\nalpha\nbeta\nZone selected with flag: alpha\n";
inline const std::string kListHeader = "Machine users in the zone:\n";
inline const std::string kAlphaMachineUsers =
    "build-bot@acme.example\n"
    "deploy-bot@acme.example\n"
    "METRICS@CI.ACME.EXAMPLE\n"
    "no-mail-bot@acme.example\n";
inline std::string fetchFailed(const std::string& error) {
  return "Could not fetch token from Tarvex, " + error + "\n";
}

// The JSON decoder's description of what it was given, as the tool prints
// it: kNotJson, nothing at all, the half of kCutBody that arrives, and any
// part of kTrickleBody.
namespace decoder {
// None of them quotes the body: an answer may hold a secret.
inline const std::string kNotJson = "json: syntax error at byte 2: unexpected character";
inline const std::string kEmpty = "json: syntax error at byte 1: unexpected end of input";
inline const std::string kHalfCut = "json: syntax error at byte 24: unexpected end of input";
inline const std::string kTrickled = "json: syntax error at byte 1: unexpected character";
inline std::string of(const std::string& body) {
  if (body.empty()) return kEmpty;
  return body == kTrickleBody.substr(0, body.size()) ? kTrickled : kHalfCut;
}
}  // namespace decoder
}  // namespace text

// What the decoder says of the body a fault gave.
inline std::string decoderText(const Effect& e) {
  return e.decoderError.empty() ? text::decoder::kNotJson : e.decoderError;
}

inline Route route(const std::string& host, const std::string& method, const std::string& path,
                   const std::string& query = "") {
  return {host, method, path, "https://" + host + path + (query.empty() ? "" : "?" + query)};
}

inline std::vector<Stage> stagesOf(const std::string& command, const RunPlace& place) {
  using K = Effect::Kind;
  const std::string noFile = "No user credentials cached at " + place.credentialsPath + "\n";
  const std::string fileLine =
      "Trying cached user credentials found at " + place.credentialsPath + "\n";
  const Route key = route(text::kLoginHost, "GET", "/token_key");
  const Route grant = route(text::kLoginHost, "POST", "/oauth/token", "mfa_token=");
  std::vector<Stage> stages;

  if (command == "sign-in") {
    const Outcome signedIn{noFile + text::kLoginPrompt, 0, Cache::kWritten};
    stages.push_back(
        {.route = key,
         .firstOnHost = true,
         .firstOfRun = true,
         .boundedWait = true,
         .outcome = [=](const Effect& e) {
           if (e.kind == K::kNone) return signedIn;
           // The grant follows the failed key fetch; a fault of the
           // whole host fails it too.
           if (!e.wholeHost) {
             return Outcome{noFile + text::kKeyFailed + text::kLoginPrompt, 0, Cache::kWritten};
           }
           return Outcome{noFile + text::kKeyFailed + text::kLoginPrompt +
                              text::fetchFailed(clientError("POST", grant.url, e.cause)),
                          1, Cache::kAbsent};
         }});
    stages.push_back({.route = grant, .outcome = [=](const Effect& e) {
                        const std::string before = noFile + text::kLoginPrompt;
                        switch (e.kind) {
                          case K::kNone:
                            return signedIn;
                          case K::kExchangeFails:
                          case K::kBodyUnreadable:
                            return Outcome{before + text::fetchFailed(e.error), 1, Cache::kAbsent};
                          case K::kStatus:
                            return Outcome{before + text::fetchFailed(
                                                        "url: " + grant.url +
                                                        ", Status: 503 and Response: " + kBusyBody),
                                           1, Cache::kAbsent};
                          case K::kUndecodable:
                            return Outcome{before + text::fetchFailed(text::decoder::kNotJson), 1,
                                           Cache::kAbsent};
                        }
                        return Outcome{};
                      }});
    return stages;
  }

  // Every other command signs in from the cache, selects alpha, gets the
  // zone administrator token and makes its calls on alpha's UAA server.
  const std::string zonesDone = fileLine + text::kZonesPrinted;
  std::string actionStart;
  if (command == "create") actionStart = "Create a Machine User\n";
  if (command == "delete") actionStart = "Delete User\n";
  if (command == "reset") actionStart = "Reset User Password\n";
  const std::string atToken = zonesDone + actionStart;
  const auto failed = [](const std::string& out) { return Outcome{out, 1, Cache::kRewritten}; };

  Outcome success;
  ServerState change = ServerState::kUnchanged;
  if (command == "list") {
    success = {atToken + text::kListHeader + text::kAlphaMachineUsers, 0, Cache::kRewritten};
  } else if (command == "create") {
    change = ServerState::kUserCreated;
    success = {atToken + "Created machine user " + kNewUser + "\n", 0, Cache::kRewritten, change};
  } else if (command == "delete") {
    change = ServerState::kUserDeleted;
    success = {atToken + "Deleted machine user " + kTargetUser + "\n", 0, Cache::kRewritten,
               change};
  } else {
    change = ServerState::kPasswordSet;
    success = {atToken + "Reset password for machine user " + kTargetUser + "\n", 0,
               Cache::kRewritten, change};
  }

  stages.push_back({.route = key,
                    .firstOnHost = true,
                    .firstOfRun = true,
                    .boundedWait = true,
                    .outcome = [=](const Effect& e) {
                      if (e.kind == K::kNone) return success;
                      // The cached token cannot be verified without the key, and a
                      // command's standard input (not a terminal here) is never read
                      // for the sign-in's answers: the run ends there.
                      return Outcome{
                          fileLine + text::kKeyFailed + text::kCachedFailed + text::kNotSignedIn, 1,
                          Cache::kUnchanged};
                    }});

  const Route zones = route(text::kZoneHost, "GET", "/v1/orlan/zones");
  stages.push_back(
      {.route = zones, .firstOnHost = true, .listsRecords = true, .outcome = [=](const Effect& e) {
         const std::string fail = fileLine + "Could not get zones for user. ";
         switch (e.kind) {
           case K::kNone:
             return success;
           case K::kExchangeFails:
             return failed(fail + "Could not make request to get zones. Error: " + e.error);
           case K::kBodyUnreadable:
             return failed(fail + "Could not read response from Tarvex. Error: " + e.error);
           case K::kStatus:
             return failed(fail + "Got a non 200 response from Tarvex. response code: 503");
           case K::kUndecodable:
             return failed(fail + "Could not unmarshal body Error: " + decoderText(e));
         }
         return Outcome{};
       }});

  const Route credentials =
      route(text::kZoneHost, "GET", "/v1/orlan/zones/" + text::kAlphaId + "/credentials",
            "clientID=useradmin");
  stages.push_back(
      {.route = credentials, .outcome = [=](const Effect& e) {
         switch (e.kind) {
           case K::kNone:
             return success;
           case K::kExchangeFails:
             return failed(atToken + "Could not get zones for the user. Error : " + e.error);
           case K::kBodyUnreadable:
             return failed(atToken + "Could not get zones for user. Error : " + e.error);
           case K::kStatus:
             return failed(atToken +
                           "Could not get zones for user. Error non 200 response: "
                           "status code 503");
           case K::kUndecodable:
             return failed(atToken +
                           "Could not get zones for user. Error unmarshalling "
                           "response. Error : " +
                           text::decoder::kNotJson);
         }
         return Outcome{};
       }});

  const Route token = route(kAlphaUAA, "POST", "/oauth/token");
  stages.push_back(
      {.route = token, .firstOnHost = true, .outcome = [=](const Effect& e) {
         const std::string noToken = "Could not get client token\n";
         switch (e.kind) {
           case K::kNone:
             return success;
           case K::kExchangeFails:
             return failed(atToken + "Could not make request to get client credentials. Error " +
                           e.error + "\n" + noToken);
           case K::kStatus:
             return failed(atToken + "Non 200 response to get client token\n" + noToken);
           case K::kBodyUnreadable:
             return failed(atToken + "Could not decode response body\n" + noToken);
           case K::kUndecodable:
             return failed(atToken + "Could not unmarshal response body\n" + noToken);
         }
         return Outcome{};
       }});

  if (command == "list") {
    // A page that fails ends the run after the header with its cause.
    const Route page = route(kAlphaUAA, "GET", "/Users", "startIndex=1&count=100");
    stages.push_back({.route = page, .listsRecords = true, .outcome = [=](const Effect& e) {
                        const std::string failLine = "Could not list machine users. ";
                        const auto listFailed = [&](const std::string& cause) {
                          return failed(atToken + text::kListHeader + failLine + cause + "\n");
                        };
                        if (!e.listCause.empty()) return listFailed(e.listCause);
                        switch (e.kind) {
                          case K::kNone:
                            return success;
                          case K::kExchangeFails:
                          case K::kBodyUnreadable:
                            return listFailed("Error " + e.error);
                          case K::kStatus:
                            return listFailed("Status code from UAA 503");
                          case K::kUndecodable:
                            return listFailed("Error could not unmarshal response from UAA: " +
                                              decoderText(e));
                        }
                        return Outcome{};
                      }});
    return stages;
  }

  // The id lookup of delete and reset: whatever part of the body was read
  // goes on to the decoder.
  const Route lookup = route(kAlphaUAA, "POST", "/v2/ids/Users/emails");
  const auto lookupStage = [=](const Effect& e) {
    switch (e.kind) {
      case K::kNone:
        return success;
      case K::kExchangeFails:
        return failed(atToken + "Could not get user. Error " + e.error);
      case K::kStatus:
        return failed(atToken + "Could not get UUID for user. Status code from UAA 503");
      case K::kBodyUnreadable:
        return failed(atToken + "failed to unmarshal response: " + text::decoder::of(e.bodyRead) +
                      "\n");
      case K::kUndecodable:
        return failed(atToken + "failed to unmarshal response: " + text::decoder::kNotJson + "\n");
    }
    return Outcome{};
  };

  // The candidate's record, read before anything is changed: a body cut
  // short is not trusted, whatever part of it arrived.
  const Route record = route(kAlphaUAA, "GET", "/Users/" + kBuildBotId);
  const auto recordStage = [=](const Effect& e) {
    const std::string fail = atToken + "Could not get user. ";
    switch (e.kind) {
      case K::kNone:
        return success;
      case K::kExchangeFails:
      case K::kBodyUnreadable:
        return failed(fail + "Error " + e.error + "\n");
      case K::kStatus:
        return failed(fail + "Status code from UAA 503\n");
      case K::kUndecodable:
        return failed(fail + "Error could not unmarshal user record from UAA: " +
                      text::decoder::kNotJson + "\n");
    }
    return Outcome{};
  };

  // The last call's answer body is never read: a body cut short changes
  // nothing once the status is in. What the server did depends on whether
  // the request reached the route before the fault.
  const auto lastCall = [=](const Route& r, std::function<std::string(const Effect&)> exchangeMsg,
                            std::function<std::string()> statusMsg) {
    return Stage{.route = r, .readsBody = false, .outcome = [=](const Effect& e) {
                   const ServerState state = e.routeRan ? change : ServerState::kUnchanged;
                   switch (e.kind) {
                     case K::kNone:
                     case K::kBodyUnreadable:
                       return success;
                     case K::kExchangeFails:
                       return Outcome{atToken + exchangeMsg(e), 1, Cache::kRewritten, state};
                     case K::kStatus:
                     case K::kUndecodable:
                       return Outcome{atToken + statusMsg(), 1, Cache::kRewritten, state};
                   }
                   return Outcome{};
                 }};
  };

  if (command == "create") {
    stages.push_back(lastCall(
        route(kAlphaUAA, "POST", "/Users"),
        [](const Effect& e) { return "Could not create user. Error " + e.error; },
        [] { return std::string("Could not create user. status code from UAA 503"); }));
  } else if (command == "delete") {
    stages.push_back({.route = lookup, .outcome = lookupStage});
    stages.push_back({.route = record, .outcome = recordStage});
    stages.push_back(lastCall(
        route(kAlphaUAA, "DELETE", "/Users/" + kBuildBotId),
        [](const Effect& e) { return "Could not create user. Error " + e.error; },
        [] { return std::string("Could not Delete User. Status code from UAA 503"); }));
  } else {
    stages.push_back({.route = lookup, .outcome = lookupStage});
    stages.push_back({.route = record, .outcome = recordStage});
    stages.push_back(lastCall(
        route(kAlphaUAA, "PUT", "/Users/" + kBuildBotId + "/password"),
        [](const Effect& e) {
          return "Could not reset password for user. Error " + e.error + "\n";
        },
        [] {
          return std::string("Could not reset password for user. Status code from UAA 503\n");
        }));
  }
  return stages;
}

// The faults that apply to a stage: host faults on the first request to the
// host, the proxy on the run's first request, a body that is not JSON where
// the body is decoded, the key fetch's bound on the key fetch.
inline std::vector<FaultKind> faultsOf(const Stage& s) {
  std::vector<FaultKind> kinds;
  for (int k = 0; k <= static_cast<int>(FaultKind::kStalledBesideFailed); ++k) {
    const auto kind = static_cast<FaultKind>(k);
    if (actsOnHost(kind) && !s.firstOnHost) continue;
    if (kind == FaultKind::kProxyDown && !s.firstOfRun) continue;
    if (kind == FaultKind::kMalformedJson && !s.readsBody) continue;
    if (kind == FaultKind::kKeyFetchSilence && !s.boundedWait) continue;
    // The key fetch's own bound would race the trickle's.
    if (kind == FaultKind::kTrickle && s.boundedWait) continue;
    if (kind == FaultKind::kEmptyObjects && !s.listsRecords) continue;
    if ((kind == FaultKind::kNoTotal || kind == FaultKind::kStalledBesideFailed) &&
        !isPage(s.route)) {
      continue;
    }
    // A POST made a GET is what a form's redirect asks for; a GET stays one.
    if ((kind == FaultKind::kMovedToGet || kind == FaultKind::kFoundToGet) &&
        s.route.method != "DELETE" && s.route.method != "PUT") {
      continue;
    }
    // Only a request with a body has something to leak on the way.
    if ((kind == FaultKind::kCrossHostRedirect || kind == FaultKind::kOtherPortRedirect) &&
        s.route.method != "POST" && s.route.method != "PUT") {
      continue;
    }
    kinds.push_back(kind);
  }
  return kinds;
}

inline int requestsFor(FaultKind kind) {
  if (actsOnHost(kind) || kind == FaultKind::kProxyDown) return 0;
  if (kind == FaultKind::kRedirectLoop) return 10;
  if (kind == FaultKind::kStalledBesideFailed) return 3;  // pages 1, 101 and 201
  return 1;
}

// Every row of the command, in the order of its requests. `slow` selects the
// rows whose faults hold the answer for 30 s or more; the rest are fast.
inline std::vector<Row> rowsOf(const std::string& command, const RunPlace& place, bool slow) {
  std::vector<Row> rows;
  for (const Stage& stage : stagesOf(command, place)) {
    for (FaultKind kind : faultsOf(stage)) {
      if (isSlow(kind) != slow) continue;
      const Outcome o = stage.outcome(effectOf(kind, stage.route, place));
      rows.push_back(Row{command, stage.route, kind, o.out, "", o.status, o.cache, o.state,
                         requestsFor(kind)});
    }
  }
  return rows;
}

}  // namespace kestrel::e2e::matrix
