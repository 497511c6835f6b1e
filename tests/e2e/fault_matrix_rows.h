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

#include <cctype>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "machine_user_runs.h"
#include "sandbox.h"

namespace kestrel::e2e::matrix {

enum class FaultKind {
  connectionRefused,     // the proxy answers the CONNECT with 502
  dropBeforeHeaders,     // the connection closes where the answer should start
  dropAfterHeaders,      // headers announce a body that never comes
  truncatedBody,         // half the announced body, then the connection closes
  status503,             // 503 with a short text body
  malformedJson,         // 200 with a body that is not JSON
  redirectLoop,          // 307 back to the same URL, every time
  crossHostRedirect,     // 307 to another host: a request's body must not follow
  certificateExpired,    // the host presents an expired certificate
  certificateWrongHost,  // a certificate for another host name
  certificateUntrusted,  // a certificate from an issuer nobody trusts
  proxyDown,             // HTTPS_PROXY names a closed loopback port
  silence,               // 30 s before the answer: within every bound
  keyFetchSilence,       // longer than the key fetch's 60 s bound
};

inline std::string faultName(FaultKind kind) {
  switch (kind) {
    case FaultKind::connectionRefused:
      return "connection refused";
    case FaultKind::dropBeforeHeaders:
      return "dropped before headers";
    case FaultKind::dropAfterHeaders:
      return "dropped after headers";
    case FaultKind::truncatedBody:
      return "truncated body";
    case FaultKind::status503:
      return "status 503";
    case FaultKind::malformedJson:
      return "malformed JSON";
    case FaultKind::redirectLoop:
      return "redirect loop";
    case FaultKind::crossHostRedirect:
      return "307 to another host";
    case FaultKind::certificateExpired:
      return "expired certificate";
    case FaultKind::certificateWrongHost:
      return "wrong-host certificate";
    case FaultKind::certificateUntrusted:
      return "untrusted certificate";
    case FaultKind::proxyDown:
      return "proxy down";
    case FaultKind::silence:
      return "30 s of silence";
    case FaultKind::keyFetchSilence:
      return "65 s of silence";
  }
  return "?";
}

// The token cache file after the run.
enum class Cache {
  unchanged,  // the same bytes, not written by the run
  rewritten,  // the same bytes, written back by a successful sign-in
  written,    // a fresh token where there was no file
  absent,     // still no file
};

// The zone's users after the run.
enum class ServerState {
  unchanged,
  userCreated,  // the create command's user was added
  userDeleted,  // the delete command's user is gone
  passwordSet,  // the reset command's user has the new password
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
  Cache cache = Cache::unchanged;
  ServerState state = ServerState::unchanged;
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
// A host the sandbox serves that no run of the matrix talks to.
inline const std::string kOtherHost = "beta.uaa.tarvex.example";

inline bool actsOnHost(FaultKind kind) {
  return kind == FaultKind::connectionRefused || kind == FaultKind::certificateExpired ||
         kind == FaultKind::certificateWrongHost || kind == FaultKind::certificateUntrusted;
}

inline bool isSlow(FaultKind kind) {
  return kind == FaultKind::silence || kind == FaultKind::keyFetchSilence;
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
    case FaultKind::connectionRefused:
      f.refuseConnect = true;
      break;
    case FaultKind::dropBeforeHeaders:
      f.drop = sandbox::Fault::Drop::beforeHeaders;
      break;
    case FaultKind::dropAfterHeaders:
      f.drop = sandbox::Fault::Drop::afterHeaders;
      f.body = kCutBody;
      break;
    case FaultKind::truncatedBody:
      f.truncateBody = true;
      f.body = kCutBody;
      break;
    case FaultKind::status503:
      f.status = 503;
      f.body = kBusyBody;
      break;
    case FaultKind::malformedJson:
      f.status = 200;
      f.body = kNotJson;
      break;
    case FaultKind::redirectLoop:
      f.redirectTo = route.url;
      f.redirectStatus = 307;  // keeps the method, so the loop stays on the route
      break;
    case FaultKind::crossHostRedirect:
      f.redirectTo = "https://" + kOtherHost + route.path;
      f.redirectStatus = 307;
      break;
    case FaultKind::certificateExpired:
      f.certificate = sandbox::Fault::Certificate::expired;
      break;
    case FaultKind::certificateWrongHost:
      f.certificate = sandbox::Fault::Certificate::wrongHost;
      break;
    case FaultKind::certificateUntrusted:
      f.certificate = sandbox::Fault::Certificate::untrustedIssuer;
      break;
    case FaultKind::proxyDown:
      break;
    case FaultKind::silence:
      f.delay = kSilence;
      break;
    case FaultKind::keyFetchSilence:
      f.delay = kLongSilence;
      break;
  }
  return f;
}

// ---- What the tool sees of a fault -----------------------------------------

// The transport's own wording of each cause, as the tool prints it.
namespace cause {
inline const std::string kRefused = "CONNECT tunnel failed, response 502";
inline const std::string kEmptyReply = "Empty reply from server";
inline const std::string kRedirects = "stopped after 10 redirects";
inline const std::string kBodyToOtherHost =
    "redirect with the request's body to another host refused";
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
}  // namespace cause

// An error of the HTTP client names the method and the URL before the cause.
inline std::string clientError(const std::string& method, const std::string& url,
                               const std::string& cause) {
  std::string name = method.substr(0, 1);
  for (std::size_t i = 1; i < method.size(); ++i)
    name += static_cast<char>(std::tolower(method[i]));
  return name + " \"" + url + "\": " + cause;
}

struct Effect {
  enum class Kind { none, exchangeFails, status, bodyUnreadable, undecodable } kind = Kind::none;
  std::string error;       // exchangeFails, bodyUnreadable: the client's error text
  std::string cause;       // exchangeFails: the bare cause, for later requests to the host
  std::string bodyRead;    // bodyUnreadable: the part of the body that arrived
  bool wholeHost = false;  // every later request to the host fails the same way
  bool routeRan = false;   // the sandbox carried the request out before the fault
};

inline Effect effectOf(FaultKind kind, const Route& route, const RunPlace& place) {
  using K = Effect::Kind;
  const auto fails = [&](const std::string& c, bool wholeHost, bool routeRan) {
    return Effect{K::exchangeFails, clientError(route.method, route.url, c), c, "", wholeHost,
                  routeRan};
  };
  const auto cut = [&](std::size_t sent) {
    return Effect{K::bodyUnreadable,
                  clientError(route.method, route.url, cause::bytesLeft(kCutBody.size() - sent)),
                  "",
                  kCutBody.substr(0, sent),
                  false,
                  true};
  };
  const auto only = [](K k) {
    Effect e;
    e.kind = k;
    return e;
  };
  switch (kind) {
    case FaultKind::connectionRefused:
      return fails(cause::kRefused, true, false);
    case FaultKind::dropBeforeHeaders:
      return fails(cause::kEmptyReply, false, true);
    case FaultKind::dropAfterHeaders:
      return cut(0);
    case FaultKind::truncatedBody:
      return cut(kCutBody.size() / 2);
    case FaultKind::status503:
      return only(K::status);
    case FaultKind::malformedJson:
      return only(K::undecodable);
    case FaultKind::redirectLoop:
      return fails(cause::kRedirects, false, false);
    case FaultKind::crossHostRedirect:
      return fails(cause::kBodyToOtherHost, false, false);
    case FaultKind::certificateExpired:
      return fails(cause::kExpired, true, false);
    case FaultKind::certificateWrongHost:
      return fails(cause::wrongHost(route.host), true, false);
    case FaultKind::certificateUntrusted:
      return fails(cause::kUntrusted, true, false);
    case FaultKind::proxyDown:
      return fails(cause::proxyDown(place.closedPort), true, false);
    case FaultKind::silence:
      return {K::none, "", "", "", false, true};
    case FaultKind::keyFetchSilence:
      // Only the key fetch has this bound, and its failure is reported
      // without the cause.
      return fails("timed out", false, true);
  }
  return {};
}

// ---- The commands' stages ---------------------------------------------------

// How a run ends.
struct Outcome {
  std::string out;
  int status = 0;
  Cache cache = Cache::unchanged;
  ServerState state = ServerState::unchanged;
};

struct Stage {
  Route route;
  bool firstOnHost = false;                       // host faults show on this request
  bool readsBody = true;                          // a body that is not JSON means something here
  bool firstOfRun = false;                        // the proxy being down shows here
  bool boundedWait = false;                       // the key fetch: 60 s at most
  std::function<Outcome(const Effect&)> outcome;  // for Kind::none too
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
// it: kNotJson, nothing at all, and the half of kCutBody that arrives.
namespace decoder {
inline const std::string kNotJson =
    "json: syntax error at byte 3: invalid literal; last read: '{no'; expected string literal";
inline const std::string kEmpty =
    "json: syntax error at byte 1: unexpected end of input; expected '[', '{', or a literal";
inline const std::string kHalfCut =
    "json: syntax error at byte 24: invalid string: missing closing quote; last read: "
    "'\"the rest of t'";
// The zone service's credentials answer may hold the secret, so its decoding
// error leaves out what was read.
inline const std::string kNotJsonCredentials = "json: syntax error at byte 3: invalid literal";
// The page reader's words for kNotJson.
inline const std::string kNotJsonInPlace = "json: syntax error at byte 2";
inline std::string of(const std::string& body) { return body.empty() ? kEmpty : kHalfCut; }
}  // namespace decoder
}  // namespace text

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
    const Outcome signedIn{noFile + text::kLoginPrompt, 0, Cache::written};
    stages.push_back(
        {.route = key,
         .firstOnHost = true,
         .firstOfRun = true,
         .boundedWait = true,
         .outcome = [=](const Effect& e) {
           if (e.kind == K::none) return signedIn;
           // The grant follows the failed key fetch; a fault of the
           // whole host fails it too.
           if (!e.wholeHost) {
             return Outcome{noFile + text::kKeyFailed + text::kLoginPrompt, 0, Cache::written};
           }
           return Outcome{noFile + text::kKeyFailed + text::kLoginPrompt +
                              text::fetchFailed(clientError("POST", grant.url, e.cause)),
                          1, Cache::absent};
         }});
    stages.push_back({.route = grant, .outcome = [=](const Effect& e) {
                        const std::string before = noFile + text::kLoginPrompt;
                        switch (e.kind) {
                          case K::none:
                            return signedIn;
                          case K::exchangeFails:
                          case K::bodyUnreadable:
                            return Outcome{before + text::fetchFailed(e.error), 1, Cache::absent};
                          case K::status:
                            return Outcome{before + text::fetchFailed(
                                                        "url: " + grant.url +
                                                        ", Status: 503 and Response: " + kBusyBody),
                                           1, Cache::absent};
                          case K::undecodable:
                            return Outcome{before + text::fetchFailed(text::decoder::kNotJson), 1,
                                           Cache::absent};
                        }
                        return Outcome{};
                      }});
    return stages;
  }

  // Every other command signs in from the cache, selects alpha, gets the
  // zone administrator token and makes its calls on alpha's UAA server.
  const std::string zonesDone = fileLine + text::kZonesPrinted;
  std::string actionStart;
  if (command == "create") actionStart = "Create a Machine User\n" + fileLine;
  if (command == "delete") actionStart = "Delete User\n";
  if (command == "reset") actionStart = "Reset User Password\n";
  const std::string atToken = zonesDone + actionStart;
  const auto failed = [](const std::string& out) { return Outcome{out, 1, Cache::rewritten}; };

  Outcome success;
  ServerState change = ServerState::unchanged;
  if (command == "list") {
    success = {atToken + text::kListHeader + text::kAlphaMachineUsers, 0, Cache::rewritten};
  } else if (command == "create") {
    change = ServerState::userCreated;
    success = {atToken + "Created machine user " + kNewUser + "\n", 0, Cache::rewritten, change};
  } else if (command == "delete") {
    change = ServerState::userDeleted;
    success = {atToken + "Deleted machine user " + kTargetUser + "\n", 0, Cache::rewritten, change};
  } else {
    change = ServerState::passwordSet;
    success = {atToken + "Reset password for machine user " + kTargetUser + "\n", 0,
               Cache::rewritten, change};
  }

  stages.push_back({.route = key,
                    .firstOnHost = true,
                    .firstOfRun = true,
                    .boundedWait = true,
                    .outcome = [=](const Effect& e) {
                      if (e.kind == K::none) return success;
                      // The cached token cannot be verified without the key: the run
                      // asks for credentials, gets none from the empty input, and the
                      // login service refuses them (unless the host is unreachable).
                      const std::string refusal =
                          e.wholeHost ? clientError("POST", grant.url, e.cause) : "Bad credentials";
                      return Outcome{fileLine + text::kKeyFailed + text::kCachedFailed +
                                         text::kLoginPrompt + text::fetchFailed(refusal),
                                     1, Cache::unchanged};
                    }});

  const Route zones = route(text::kZoneHost, "GET", "/v1/orlan/zones");
  stages.push_back(
      {.route = zones, .firstOnHost = true, .outcome = [=](const Effect& e) {
         const std::string fail = fileLine + "Could not get zones for user. ";
         switch (e.kind) {
           case K::none:
             return success;
           case K::exchangeFails:
             return failed(fail + "Could not make request to get zones. Error: " + e.error);
           case K::bodyUnreadable:
             return failed(fail + "Could not read response from Tarvex. Error: " + e.error);
           case K::status:
             return failed(fail + "Got a non 200 response from Tarvex. response code: 503");
           case K::undecodable:
             return failed(fail + "Could not unmarshal body Error: " + text::decoder::kNotJson);
         }
         return Outcome{};
       }});

  const Route credentials =
      route(text::kZoneHost, "GET", "/v1/orlan/zones/" + text::kAlphaId + "/credentials",
            "clientID=useradmin");
  stages.push_back(
      {.route = credentials, .outcome = [=](const Effect& e) {
         switch (e.kind) {
           case K::none:
             return success;
           case K::exchangeFails:
             return failed(atToken + "Could not get zones for the user. Error : " + e.error);
           case K::bodyUnreadable:
             return failed(atToken + "Could not get zones for user. Error : " + e.error);
           case K::status:
             return failed(atToken +
                           "Could not get zones for user. Error non 200 response: "
                           "status code 503");
           case K::undecodable:
             return failed(atToken +
                           "Could not get zones for user. Error unmarshalling "
                           "response. Error : " +
                           text::decoder::kNotJsonCredentials);
         }
         return Outcome{};
       }});

  const Route token = route(kAlphaUAA, "POST", "/oauth/token");
  stages.push_back(
      {.route = token, .firstOnHost = true, .outcome = [=](const Effect& e) {
         const std::string noToken = "Could not get client token\n";
         switch (e.kind) {
           case K::none:
             return success;
           case K::exchangeFails:
             return failed(atToken + "Could not make request to get client credentials. Error " +
                           e.error + "\n" + noToken);
           case K::status:
             return failed(atToken + "Non 200 response to get client token\n" + noToken);
           case K::bodyUnreadable:
             return failed(atToken + "Could not decode response body\n" + noToken);
           case K::undecodable:
             return failed(atToken + "Could not unmarshal response body\n" + noToken);
         }
         return Outcome{};
       }});

  if (command == "list") {
    // A page that fails ends the run after the header with its cause.
    const Route page = route(kAlphaUAA, "GET", "/Users", "startIndex=1&count=100");
    stages.push_back({.route = page, .outcome = [=](const Effect& e) {
                        const std::string failLine = "Could not list machine users. ";
                        const auto listFailed = [&](const std::string& cause) {
                          return failed(atToken + text::kListHeader + failLine + cause + "\n");
                        };
                        switch (e.kind) {
                          case K::none:
                            return success;
                          case K::exchangeFails:
                          case K::bodyUnreadable:
                            return listFailed("Error " + e.error);
                          case K::status:
                            return listFailed("Status code from UAA 503");
                          case K::undecodable:
                            return listFailed("Error could not unmarshal response from UAA: " +
                                              text::decoder::kNotJsonInPlace);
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
      case K::none:
        return success;
      case K::exchangeFails:
        return failed(atToken + "Could not get user. Error " + e.error);
      case K::status:
        return failed(atToken + "Could not get UUID for user. Status code from UAA 503");
      case K::bodyUnreadable:
        return failed(atToken + "failed to unmarshal response: " + text::decoder::of(e.bodyRead) +
                      "\n");
      case K::undecodable:
        return failed(atToken + "failed to unmarshal response: " + text::decoder::kNotJson + "\n");
    }
    return Outcome{};
  };

  // The last call's answer body is never read: a body cut short changes
  // nothing once the status is in. What the server did depends on whether
  // the request reached the route before the fault.
  const auto lastCall = [=](const Route& r, std::function<std::string(const Effect&)> exchangeMsg,
                            std::function<std::string()> statusMsg) {
    return Stage{.route = r, .readsBody = false, .outcome = [=](const Effect& e) {
                   const ServerState state = e.routeRan ? change : ServerState::unchanged;
                   switch (e.kind) {
                     case K::none:
                     case K::bodyUnreadable:
                       return success;
                     case K::exchangeFails:
                       return Outcome{atToken + exchangeMsg(e), 1, Cache::rewritten, state};
                     case K::status:
                     case K::undecodable:
                       return Outcome{atToken + statusMsg(), 1, Cache::rewritten, state};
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
    stages.push_back(lastCall(
        route(kAlphaUAA, "DELETE", "/Users/" + kBuildBotId),
        [](const Effect& e) { return "Could not create user. Error " + e.error; },
        [] { return std::string("Could not Delete User. Status code from UAA 503"); }));
  } else {
    stages.push_back({.route = lookup, .outcome = lookupStage});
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
  for (int k = 0; k <= static_cast<int>(FaultKind::keyFetchSilence); ++k) {
    const auto kind = static_cast<FaultKind>(k);
    if (actsOnHost(kind) && !s.firstOnHost) continue;
    if (kind == FaultKind::proxyDown && !s.firstOfRun) continue;
    if (kind == FaultKind::malformedJson && !s.readsBody) continue;
    if (kind == FaultKind::keyFetchSilence && !s.boundedWait) continue;
    // Only a request with a body has something to leak on the way.
    if (kind == FaultKind::crossHostRedirect && s.route.method != "POST" &&
        s.route.method != "PUT") {
      continue;
    }
    kinds.push_back(kind);
  }
  return kinds;
}

inline int requestsFor(FaultKind kind) {
  if (actsOnHost(kind) || kind == FaultKind::proxyDown) return 0;
  if (kind == FaultKind::redirectLoop) return 10;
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
