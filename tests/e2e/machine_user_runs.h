// What the create, delete and reset end-to-end tests share: the lines a run
// prints before the action, the seed's users, and tokens minted with chosen
// claims.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sandbox_fixture.h"

namespace kestrel::e2e {

inline const std::string kAlphaUAA = "alpha.uaa.tarvex.example";
inline const std::string kBuildBotId = "7d0e9a58-2f7c-4b8e-a1d3-5c6b7a8e9f01";
inline const std::string kDeployBotId = "7d0e9a58-2f7c-4b8e-a1d3-5c6b7a8e9f02";
inline const std::string kMetricsId = "7d0e9a58-2f7c-4b8e-a1d3-5c6b7a8e9f03";
inline const std::string kAliceBotId = "7d0e9a58-2f7c-4b8e-a1d3-5c6b7a8e9fa1";
inline const std::string kBobBotId = "7d0e9a58-2f7c-4b8e-a1d3-5c6b7a8e9fb0";

// Users whose names differ from another's only in the letter case of ASCII,
// or by a look-alike that Unicode case folding takes for an ASCII letter (the
// Kelvin sign for k, the long s for s), and which of them a change by a name
// must reach: the one named byte for byte, else the one named so but for
// ASCII case, never a look-alike; two at the level that decides, none.
struct NamedUserCase {
  const char* name;
  json::array users;  // added to alpha, in this order (seed format)
  std::string username;
  std::string changedId;  // empty: nothing changed, and the run says `refusal`
  std::string refusal;
};

inline json::object seededUser(const std::string& id, const std::string& userName,
                               const std::vector<std::string>& emails) {
  return {{"id", id},
          {"userName", userName},
          {"password", id + "-password"},
          {"emails", json::value_from(emails)}};
}

inline const std::string kKelvinBot = "\u212Abot@acme.example";  // the Kelvin sign, then "bot"
inline const std::string kLongSBot = "\u017Fbot@acme.example";   // the long s, then "bot"
inline const std::string kFirstId = "7d0e9a58-2f7c-4b8e-a1d3-5c6b7a8e9fc1";
inline const std::string kSecondId = "7d0e9a58-2f7c-4b8e-a1d3-5c6b7a8e9fc2";

inline std::vector<NamedUserCase> namedUserCases() {
  const auto both = [](const std::string& name) {
    return "More than one user answers to " + name + ": " + kFirstId + ", " + kSecondId + "\n";
  };
  return {
      {"KelvinSignTwinListingTheAddress",
       {seededUser(kFirstId, kKelvinBot, {kKelvinBot, "kbot@acme.example"}),
        seededUser(kSecondId, "kbot@acme.example", {"kbot@acme.example"})},
       "kbot@acme.example",
       kSecondId,
       ""},
      // The lookup's case-insensitive match finds the twin by its own address.
      {"KelvinSignTwinByItsOwnAddress",
       {seededUser(kFirstId, kKelvinBot, {kKelvinBot}),
        seededUser(kSecondId, "kbot@acme.example", {"kbot@acme.example"})},
       "kbot@acme.example",
       kSecondId,
       ""},
      {"KelvinSignTwinAlone",
       {seededUser(kFirstId, kKelvinBot, {kKelvinBot, "kbot@acme.example"})},
       "kbot@acme.example",
       "",
       "User not found\n"},
      {"KelvinSignNamedByItself",
       {seededUser(kFirstId, "kbot@acme.example", {"kbot@acme.example"}),
        seededUser(kSecondId, kKelvinBot, {kKelvinBot})},
       kKelvinBot,
       kSecondId,
       ""},
      {"LongSTwinListingTheAddress",
       {seededUser(kFirstId, kLongSBot, {kLongSBot, "sbot@acme.example"}),
        seededUser(kSecondId, "sbot@acme.example", {"sbot@acme.example"})},
       "sbot@acme.example",
       kSecondId,
       ""},
      {"LongSTwinAlone",
       {seededUser(kFirstId, kLongSBot, {kLongSBot, "sbot@acme.example"})},
       "sbot@acme.example",
       "",
       "User not found\n"},
      {"ExactNameBeforeOtherAsciiCase",
       {seededUser(kFirstId, "CASE-BOT@acme.example", {"case-bot@acme.example"}),
        seededUser(kSecondId, "case-bot@acme.example", {"case-bot@acme.example"})},
       "case-bot@acme.example",
       kSecondId,
       ""},
      {"TwoNamedExactly",
       {seededUser(kFirstId, "twin-bot@acme.example", {"twin-bot@acme.example"}),
        seededUser(kSecondId, "twin-bot@acme.example", {"twin-bot@acme.example"})},
       "twin-bot@acme.example",
       "",
       both("twin-bot@acme.example")},
      {"TwoInOtherAsciiCase",
       {seededUser(kFirstId, "Twin-Bot@acme.example", {"twin-bot@acme.example"}),
        seededUser(kSecondId, "TWIN-BOT@acme.example", {"twin-bot@acme.example"})},
       "twin-bot@acme.example",
       "",
       both("twin-bot@acme.example")},
  };
}

class MachineUserTest : public SandboxTest {
 protected:
  std::string fileLine() const {
    return "Trying cached user credentials found at " + shownPath(credentialsPath()) + "\n";
  }

  // Sign-in from the cache file, ada's zones, the zone taken from --zone.
  std::string adaPreamble(const std::string& zone = "alpha") const {
    return fileLine() + "User zones:\nAlpha\nalpha\nbeta\nZone selected with flag: " + zone + "\n";
  }

  // A token for `userName` with these scopes, signed with the login
  // service's key, cached as a sign-in leaves it.
  void signedInWithScopes(const std::string& userName, const std::vector<std::string>& scopes) {
    sandbox::MintRequest mint;
    mint.claims = {{"iss", "https://" + sandbox::Sandbox::loginHost(false)},
                   {"user_name", userName},
                   {"scope", json::value_from(scopes)},
                   {"iat", 1700000000},
                   {"exp", 4102444800}};
    const sandbox::MintResult minted = sandbox().mint(mint);
    ASSERT_EQ(minted.error, "");
    cacheToken(minted.token);
  }

  // The user names of a zone, from the sandbox's state.
  std::vector<std::string> userNames(const std::string& zoneId) {
    std::vector<std::string> names;
    const json::value state = sandbox().state();
    for (const auto& zone : state.at("zones").as_array()) {
      if (textOf(zone, "zoneId") != zoneId) continue;
      for (const auto& user : zone.at("users").as_array()) {
        names.push_back(textOf(user, "userName"));
      }
    }
    return names;
  }

  // A user's password in the sandbox's state, or "<no user>".
  std::string passwordOf(const std::string& userName) {
    const json::value state = sandbox().state();
    for (const auto& zone : state.at("zones").as_array()) {
      const auto* users = sandbox::member(zone, "users");
      if (users == nullptr || !users->is_array()) continue;
      for (const auto& user : users->get_array()) {
        if (textOf(user, "userName") == userName) return textOf(user, "password");
      }
    }
    return "<no user>";
  }

  // Restarts the sandbox's state with these users added, in this order, to
  // the zone with this UAA id (seed format: "id", "userName", "password",
  // "emails").
  void addUsers(const std::string& zoneId, const json::array& users) {
    json::value seed = sandbox().state();
    for (auto& zone : seed.at("zones").as_array()) {
      if (textOf(zone, "zoneId") != zoneId) continue;
      for (const auto& user : users) zone.at("users").as_array().push_back(user);
    }
    ASSERT_EQ(sandbox().reset(seed), "");
  }

  // alice-bot, whose e-mails list bob-bot's address as well as its own,
  // then (with `bob`) bob-bot, added to alpha: the id lookup for bob-bot's
  // address answers alice-bot first.
  void seedAliceListingBob(bool bob) {
    json::array users;
    users.push_back(json::object{{"id", kAliceBotId},
                                 {"userName", "alice-bot@acme.example"},
                                 {"password", "alice-password"},
                                 {"emails", {"alice-bot@acme.example", "bob-bot@acme.example"}}});
    if (bob) {
      users.push_back(json::object{{"id", kBobBotId},
                                   {"userName", "bob-bot@acme.example"},
                                   {"password", "bob-password"},
                                   {"emails", {"bob-bot@acme.example"}}});
    }
    addUsers("alpha", users);
  }

  // The ids of a zone's users and their passwords, from the sandbox's state.
  std::map<std::string, std::string> passwordsById(const std::string& zoneId) {
    std::map<std::string, std::string> out;
    const json::value state = sandbox().state();
    for (const auto& zone : state.at("zones").as_array()) {
      if (textOf(zone, "zoneId") != zoneId) continue;
      for (const auto& user : zone.at("users").as_array()) {
        out[textOf(user, "id")] = textOf(user, "password");
      }
    }
    return out;
  }

  // The requests of the run that change a user.
  std::vector<sandbox::LoggedRequest> changes() {
    std::vector<sandbox::LoggedRequest> out;
    for (const auto& r : sandbox().requests()) {
      if (r.method == "DELETE" || r.method == "PUT" || r.method == "PATCH") out.push_back(r);
    }
    return out;
  }

  // Answers a route of the zone's UAA server with this status and body.
  void answer(const std::string& method, const std::string& path, int status,
              const std::string& body, const std::string& host = kAlphaUAA) {
    answerRoute(host, method, path, status, body);
  }
};

}  // namespace kestrel::e2e
