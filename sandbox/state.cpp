/*
 * Turns seed JSON into admins, zones and users, writes that state back as JSON, and builds the
 * ready-made SCIM text each user carries. parseState drives the reading: it hands one random
 * generator down through the zone, user and admin parsers, whose helpers throw on bad input, and
 * turns that exception into an error string. Each zone is finished by generating users, rendering
 * their SCIM text and indexing them, in that order. serializeState writes the keys the parsers
 * read, so its output can be loaded again. Code that changes users later has to call refreshScim
 * and reindex itself to keep the derived data in step.
 */
#include "state.h"

#include <cstdio>
#include <stdexcept>

#include "ascii.h"
#include "json_text.h"
#include "json_value.h"
#include "time_text.h"

namespace kestrel::sandbox {
namespace {

// Seeds without times get this one, so that the same seed always lists the
// same records: 2023-02-03T10:00:00Z.
constexpr std::int64_t kSeedTime = 1675418400000;

// Lets helpers several calls deep give up on a seed without passing errors back by hand.
// parseState catches this type and hands its text on as ParsedState::error; other exceptions, such
// as a failed allocation, pass through it.
struct SeedError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The fallback stands in for a missing key, not for an empty text: a zone with "name": "" keeps
// the empty name, while one without "name" takes its subdomain.
std::string text(const json::value& object, const char* key, std::string fallback = "") {
  const json::value* found = member(object, key);
  if (found == nullptr) return fallback;
  if (!found->is_string()) throw SeedError(std::string("\"") + key + "\" must be text");
  return std::string(found->get_string());
}

// Whole numbers as JSON integers; a uint64 beyond int64 is out of range too.
std::int64_t wholeNumber(const json::value& value, const char* key) {
  // A number parsed as a double is refused even when its value is whole, so 5 is accepted and 5.0
  // is not.
  if (value.is_int64()) return value.get_int64();
  // The range check comes before the cast because a larger value would turn negative:
  // 9223372036854775808 is one past the int64 maximum and falls through to the error.
  if (value.is_uint64() && std::in_range<std::int64_t>(value.get_uint64())) {
    return static_cast<std::int64_t>(value.get_uint64());
  }
  throw SeedError(std::string("\"") + key + "\" must be a whole number");
}

std::int64_t number(const json::value& object, const char* key, std::int64_t fallback) {
  const json::value* found = member(object, key);
  if (found == nullptr) return fallback;
  return wholeNumber(*found, key);
}

bool flag(const json::value& object, const char* key, bool fallback) {
  const json::value* found = member(object, key);
  if (found == nullptr) return fallback;
  if (!found->is_bool()) throw SeedError(std::string("\"") + key + "\" must be true or false");
  return found->get_bool();
}

// Returns a reference into `object`, or to one shared empty array when the key is missing, so
// callers can loop without a null check. The object must outlive the loop.
const json::array& list(const json::value& object, const char* key) {
  static const json::array empty;
  const json::value* found = member(object, key);
  if (found == nullptr) return empty;
  if (!found->is_array()) throw SeedError(std::string("\"") + key + "\" must be a list");
  return found->get_array();
}

// One item of another type rejects the whole list; nothing is skipped or converted.
std::vector<std::string> texts(const json::value& object, const char* key) {
  std::vector<std::string> out;
  for (const json::value& item : list(object, key)) {
    if (!item.is_string()) throw SeedError(std::string("\"") + key + "\" must list texts");
    out.emplace_back(item.get_string());
  }
  return out;
}

User parseUser(const json::value& in, std::mt19937_64& random) {
  if (!in.is_object()) throw SeedError("a user must be an object");
  User user;
  user.userName = text(in, "userName");
  if (user.userName.empty()) throw SeedError("a user needs a \"userName\"");
  user.id = text(in, "id");
  // Draws from the shared generator only when the seed gives no id. Adding or removing an explicit
  // id therefore shifts the random ids of the records parsed after it.
  if (user.id.empty()) user.id = randomUuid(random);
  user.externalId = text(in, "externalId");
  user.password = text(in, "password");
  user.givenName = text(in, "givenName");
  user.familyName = text(in, "familyName");
  user.origin = text(in, "origin", "uaa");
  for (const json::value& email : list(in, "emails")) {
    // An address given as plain text is stored as not primary; marking one as primary takes the
    // object form.
    if (email.is_string()) {
      user.emails.push_back({std::string(email.get_string()), false});
    } else if (email.is_object()) {
      user.emails.push_back({text(email, "value"), flag(email, "primary", false)});
    } else {
      throw SeedError("an e-mail must be text or an object");
    }
  }
  for (const json::value& group : list(in, "groups")) {
    if (!group.is_object()) throw SeedError("a group must be an object");
    user.groups.push_back(
        {text(group, "value"), text(group, "display"), text(group, "type", "DIRECT")});
  }
  user.active = flag(in, "active", true);
  user.verified = flag(in, "verified", true);
  user.version = number(in, "version", 0);
  user.created = number(in, "created", kSeedTime);
  // Falls back to this user's own creation time, so `created` has to be read first. A seed that
  // sets only "created" gets the same value for all three times.
  user.lastModified = number(in, "lastModified", user.created);
  user.passwordLastModified = number(in, "passwordLastModified", user.created);
  return user;
}

// Appends numbered users after those the seed lists. A bare number sets just the count and keeps
// the default prefix, domain and origin; the object form can override each of them.
void generateUsers(const json::value& in, Zone& zone, std::mt19937_64& random) {
  const json::value* found = member(in, "generateUsers");
  if (found == nullptr) return;
  std::int64_t count = 0;
  std::string prefix = "machine";
  std::string domain = asciiLower(zone.subdomain) + ".generated.example";
  std::string origin = "uaa";
  if (found->is_int64() || found->is_uint64()) {
    count = wholeNumber(*found, "generateUsers");
  } else if (found->is_object()) {
    count = number(*found, "count", 0);
    prefix = text(*found, "prefix", prefix);
    domain = text(*found, "domain", domain);
    origin = text(*found, "origin", origin);
  } else {
    throw SeedError("\"generateUsers\" must be a count or an object");
  }
  zone.users.reserve(zone.users.size() + static_cast<std::size_t>(count));
  for (std::int64_t n = 1; n <= count; ++n) {
    char local[64];
    std::snprintf(local, sizeof local, "%s-%06lld@", prefix.c_str(), static_cast<long long>(n));
    User user;
    user.id = randomUuid(random);
    user.userName = local + domain;
    user.emails.push_back({user.userName, true});
    user.origin = origin;
    user.created = user.lastModified = user.passwordLastModified = kSeedTime;
    user.password = "generated-secret";
    zone.users.push_back(std::move(user));
  }
}

std::unique_ptr<Zone> parseZone(const json::value& in, std::mt19937_64& random) {
  if (!in.is_object()) throw SeedError("a zone must be an object");
  auto zone = std::make_unique<Zone>();
  zone->id = text(in, "id");
  zone->subdomain = text(in, "subdomain");
  zone->loginURL = text(in, "loginURL");
  if (zone->id.empty()) throw SeedError("a zone needs an \"id\"");
  const std::string scheme = "https://";
  if (!zone->loginURL.starts_with(scheme) || zone->loginURL.size() == scheme.size()) {
    throw SeedError("zone " + zone->id + ": \"loginURL\" must be an https URL");
  }
  std::string rest = zone->loginURL.substr(scheme.size());
  std::size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  // Lower case is required here because zoneByHost compares exactly.
  zone->host = asciiLower(authority.substr(0, authority.find(':')));
  zone->basePath = slash == std::string::npos ? "" : rest.substr(slash);
  while (!zone->basePath.empty() && zone->basePath.back() == '/') zone->basePath.pop_back();
  zone->zoneId = text(in, "zoneId", zone->id);
  zone->name = text(in, "name", zone->subdomain);
  zone->description = text(in, "description");
  zone->clientSecret = text(in, "clientSecret", "useradmin-secret");
  zone->organizations = texts(in, "organizations");
  zone->created = number(in, "created", kSeedTime);
  zone->modified = number(in, "modified", zone->created);
  zone->active = flag(in, "active", true);
  for (const json::value& user : list(in, "users")) zone->users.push_back(parseUser(user, random));
  generateUsers(in, *zone, random);
  // Runs once the user list is complete, so listed and generated users are both covered, and after
  // zoneId is set, since each record embeds it.
  for (User& user : zone->users) refreshScim(user, *zone);
  // The index stores positions in `users`, so it is built after the last user has been added.
  reindex(*zone);
  return zone;
}

Admin parseAdmin(const json::value& in, std::mt19937_64& random) {
  if (!in.is_object()) throw SeedError("an admin must be an object");
  Admin admin;
  admin.userName = text(in, "userName");
  if (admin.userName.empty()) throw SeedError("an admin needs a \"userName\"");
  admin.id = text(in, "id");
  if (admin.id.empty()) admin.id = randomUuid(random);
  admin.password = text(in, "password");
  admin.mfaCode = text(in, "mfaCode");
  admin.domains = texts(in, "domains");
  admin.scopes = texts(in, "scopes");
  admin.zones = texts(in, "zones");
  return admin;
}

// Writes the keys parseUser reads, with times as millisecond numbers rather than the text form
// used in SCIM. The password is included so that it survives a reload; `scim` is left out because
// parseZone renders it again.
json::value userToJson(const User& user) {
  json::array emails;
  for (const Email& e : user.emails) {
    emails.push_back(json::object{{"value", e.value}, {"primary", e.primary}});
  }
  json::array groups;
  for (const Group& g : user.groups) {
    groups.push_back(json::object{{"value", g.value}, {"display", g.display}, {"type", g.type}});
  }
  return json::object{{"id", user.id},
                      {"externalId", user.externalId},
                      {"userName", user.userName},
                      {"password", user.password},
                      {"givenName", user.givenName},
                      {"familyName", user.familyName},
                      {"emails", emails},
                      {"groups", groups},
                      {"origin", user.origin},
                      {"active", user.active},
                      {"verified", user.verified},
                      {"version", user.version},
                      {"created", user.created},
                      {"lastModified", user.lastModified},
                      {"passwordLastModified", user.passwordLastModified}};
}

}  // namespace

// Expects the host already in lower case and without a port, the form parseZone stores. The method
// is const, yet the Zone it returns can be changed, because constness does not reach through the
// unique_ptr.
Zone* State::zoneByHost(std::string_view lowerHost) const {
  for (const auto& zone : zones) {
    if (zone->host == lowerHost) return zone.get();
  }
  return nullptr;
}

Zone* State::zoneById(std::string_view id) const {
  for (const auto& zone : zones) {
    if (zone->id == id) return zone.get();
  }
  return nullptr;
}

// The first match in list order wins. The pointer refers into the `admins` vector, so adding or
// removing admins can invalidate it.
const Admin* State::adminByName(std::string_view userName) const {
  for (const Admin& admin : admins) {
    if (asciiEqualsIgnoringCase(admin.userName, userName)) return &admin;
  }
  return nullptr;
}

ParsedState parseState(const json::value& seed) {
  ParsedState parsed;
  if (!seed.is_object()) {
    parsed.error = "the seed must be a JSON object";
    return parsed;
  }
  std::mt19937_64 random(20230203);  // the same seed gives the same ids
  try {
    for (const json::value& zone : list(seed, "zones")) {
      auto made = parseZone(zone, random);
      // Both duplicate checks run before the zone is added; afterwards the lookups would find the
      // new zone itself. Hosts must be unique because zoneByHost returns the first match, which
      // would leave a second zone with the same host unreachable by that lookup.
      if (parsed.state.zoneById(made->id)) throw SeedError("zone id " + made->id + " repeated");
      if (parsed.state.zoneByHost(made->host)) {
        throw SeedError("zone " + made->id + ": another zone has the host " + made->host);
      }
      parsed.state.zones.push_back(std::move(made));
    }
    for (const json::value& admin : list(seed, "admins")) {
      parsed.state.admins.push_back(parseAdmin(admin, random));
    }
  } catch (const SeedError& e) {
    // Zones and admins parsed before the failure stay in `state`, so a caller has to look at
    // `error` before using it.
    parsed.error = e.what();
  }
  return parsed;
}

// Derived data such as host, basePath, the index and the SCIM text is not written, since parseZone
// rebuilds it. Generated users appear as ordinary entries in "users" and no "generateUsers" key is
// written, so a reload does not generate them a second time.
json::value serializeState(const State& state) {
  json::array admins;
  for (const Admin& a : state.admins) {
    admins.push_back(json::object{{"id", a.id},
                                  {"userName", a.userName},
                                  {"password", a.password},
                                  {"mfaCode", a.mfaCode},
                                  {"domains", json::value_from(a.domains)},
                                  {"scopes", json::value_from(a.scopes)},
                                  {"zones", json::value_from(a.zones)}});
  }
  json::array zones;
  for (const auto& z : state.zones) {
    json::object record = zoneRecord(*z);
    // zoneRecord leaves out the client secret and the users, because it is also the record shown
    // in listings; the state needs both and adds them here.
    record["clientSecret"] = z->clientSecret;
    json::array users;
    users.reserve(z->users.size());
    for (const User& u : z->users) users.push_back(userToJson(u));
    record["users"] = std::move(users);
    zones.push_back(std::move(record));
  }
  return json::object{{"admins", std::move(admins)}, {"zones", std::move(zones)}};
}

std::vector<std::string> scopesOf(const Admin& admin) {
  std::vector<std::string> scopes = {"openid"};
  for (const std::string& domain : admin.domains) {
    std::string at = domain;
    for (char& c : at) {
      if (c == '.') c = '@';
    }
    scopes.push_back("machine_users.@" + at + ".admin");
  }
  scopes.insert(scopes.end(), admin.scopes.begin(), admin.scopes.end());
  return scopes;
}

// A field added here shows up both in the zone listing and in the serialized state, so secrets do
// not belong in it.
json::object zoneRecord(const Zone& zone) {
  return {{"name", zone.name},
          {"description", zone.description},
          {"subdomain", zone.subdomain},
          {"id", zone.id},
          {"zoneId", zone.zoneId},
          {"created", zone.created},
          {"modified", zone.modified},
          {"active", zone.active},
          {"organizations", json::value_from(zone.organizations)},
          {"loginURL", zone.loginURL}};
}

// Renders the whole record afresh into user.scim. It has to be called again after a change to the
// user or to the zone's zoneId, or the stored text goes stale. Free text goes through
// appendJsonString, while numbers, booleans and formatted times are appended directly. The
// password is not part of the record.
void refreshScim(User& user, const Zone& zone) {
  std::string& out = user.scim;
  out.clear();
  out += "{\"id\":";
  appendJsonString(out, user.id);
  out += ",\"externalId\":";
  appendJsonString(out, user.externalId);
  out += ",\"meta\":{\"version\":" + std::to_string(user.version) + ",\"created\":\"";
  out += rfc3339(user.created);
  out += "\",\"lastModified\":\"";
  out += rfc3339(user.lastModified);
  out += "\"},\"userName\":";
  appendJsonString(out, user.userName);
  out += ",\"name\":{\"familyName\":";
  appendJsonString(out, user.familyName);
  out += ",\"givenName\":";
  appendJsonString(out, user.givenName);
  out += "},\"emails\":[";
  for (std::size_t i = 0; i < user.emails.size(); ++i) {
    if (i) out += ',';
    out += "{\"value\":";
    appendJsonString(out, user.emails[i].value);
    out += user.emails[i].primary ? ",\"primary\":true}" : ",\"primary\":false}";
  }
  out += "],\"groups\":[";
  for (std::size_t i = 0; i < user.groups.size(); ++i) {
    if (i) out += ',';
    out += "{\"value\":";
    appendJsonString(out, user.groups[i].value);
    out += ",\"display\":";
    appendJsonString(out, user.groups[i].display);
    out += ",\"type\":";
    appendJsonString(out, user.groups[i].type);
    out += '}';
  }
  out += "],\"approvals\":[],\"active\":";
  out += user.active ? "true" : "false";
  out += ",\"verified\":";
  out += user.verified ? "true" : "false";
  out += ",\"origin\":";
  appendJsonString(out, user.origin);
  out += ",\"zoneId\":";
  appendJsonString(out, zone.zoneId);
  out += ",\"passwordLastModified\":\"";
  out += rfc3339(user.passwordLastModified);
  out += "\",\"schemas\":[\"urn:scim:schemas:core:1.0\"]}";
}

// Rebuilds the map from scratch, because removing a user shifts the positions of those behind it.
// If two users share an id, the later one is the one indexed.
void reindex(Zone& zone) {
  zone.indexById.clear();
  zone.indexById.reserve(zone.users.size());
  for (std::size_t i = 0; i < zone.users.size(); ++i) zone.indexById[zone.users[i].id] = i;
}

// Scans the users in creation order; the origin must match exactly, so the same name may exist
// under two origins. The pointer refers into `zone.users` and can dangle once that vector grows or
// shrinks.
const User* findUserByName(const Zone& zone, std::string_view userName, std::string_view origin) {
  for (const User& user : zone.users) {
    if (user.origin == origin && asciiEqualsIgnoringCase(user.userName, userName)) return &user;
  }
  return nullptr;
}

// Takes exactly two draws per id, which keeps the sequence repeatable for a given generator state.
// `high` fills the first three groups and `low` the last two; the third group therefore starts
// with 4 and the fourth with 8, 9, a or b.
std::string randomUuid(std::mt19937_64& random) {
  std::uint64_t high = random();
  std::uint64_t low = random();
  high = (high & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;  // version 4
  low = (low & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;    // RFC 4122 variant
  // 32 hex digits, 4 hyphens and the terminating null make 37.
  char text[37];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(high >> 32),
                static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                static_cast<unsigned>(low >> 48),
                static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
  return text;
}

}  // namespace kestrel::sandbox
