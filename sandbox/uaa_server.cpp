/*
 * Answers the requests made to a zone's UAA. answerUaaServer locks the world, finds the zone by
 * host, cuts off its base path and passes /oauth/token to the grant and the rest to scim. The
 * grant records the tokens it mints in world.zoneTokens, where refusal looks them up, so a client
 * needs a grant before its first SCIM call. The user calls work on zone.users, whose entries hold
 * their finished JSON in scim, and on indexById, which maps an id to a position in that list.
 * Calls that change users bring both up to date before they report through world.changed.
 */
#include "uaa_server.h"

#include <charconv>

#include "ascii.h"
#include "base64.h"
#include "form_decoding.h"
#include "json_value.h"
#include "jwt.h"
#include "letter_case.h"
#include "time_text.h"

namespace kestrel::sandbox {
namespace {

// The token's claims repeat these five scopes as arrays in clientCredentialsGrant. Change all of
// them together, or the reply announces other scopes than the token carries.
const char kScopes[] = "clients.read scim.read scim.write uaa.resource zones.read";

HttpResponse notAllowed(const HttpRequest& request) {
  return answerError(request, http::status::method_not_allowed, "method_not_allowed",
                     "Request method not supported");
}

// Client credentials come as form fields or, as other clients send them, as
// Basic authorisation.
std::pair<std::string, std::string> clientCredentials(const HttpRequest& request,
                                                      const FormFields& form) {
  auto found = request.find(http::field::authorization);
  if (found != request.end()) {
    std::string_view value(found->value().data(), found->value().size());
    // The scheme and its space take six characters, so a longer value is needed for any
    // credentials to follow.
    if (value.size() > 6 && asciiEqualsIgnoringCase(value.substr(0, 6), "basic ")) {
      // Text that cannot be decoded becomes an empty string, which has no colon, so the form
      // fields are used instead.
      std::string pair = base64DecodeAnyAlphabet(value.substr(6)).value_or("");
      std::size_t colon = pair.find(':');
      if (colon != std::string::npos) {
        // The first colon splits the pair, so a secret may contain further colons. Decoding comes
        // after the split, so an encoded colon in the client name does not move it.
        return {decodeFormComponent(pair.substr(0, colon)),
                decodeFormComponent(pair.substr(colon + 1))};
      }
    }
  }
  return {formValue(form, "client_id").value_or(""), formValue(form, "client_secret").value_or("")};
}

HttpResponse clientCredentialsGrant(World& world, Zone& zone, const Exchange& exchange) {
  const HttpRequest& request = exchange.request;
  if (request.method() != http::verb::post) return notAllowed(request);
  FormFields form = parseFormFields(request.body());
  auto [client, secret] = clientCredentials(request, form);
  // Credentials are checked before the grant type, so a request wrong in both gets 401 and not
  // 400.
  if (client != "useradmin" || secret != zone.clientSecret) {
    return answerError(request, http::status::unauthorized, "unauthorized", "Bad credentials");
  }
  std::string grantType = formValue(form, "grant_type").value_or("");
  if (grantType != "client_credentials") {
    return answerError(request, http::status::bad_request, "unsupported_grant_type",
                       "Unsupported grant type: " + grantType);
  }
  // One clock reading serves the iat and exp claims and the stored expiry, so the token and the
  // server's own table agree on when it ends.
  std::int64_t now = nowSeconds();
  std::string jti = randomUuid(world.random);
  MintRequest mint;
  mint.claims = {
      {"jti", jti},
      {"sub", "useradmin"},
      {"authorities",
       json::array({"clients.read", "scim.read", "scim.write", "uaa.resource", "zones.read"})},
      {"scope",
       json::array({"clients.read", "scim.read", "scim.write", "uaa.resource", "zones.read"})},
      {"client_id", "useradmin"},
      {"cid", "useradmin"},
      {"azp", "useradmin"},
      {"grant_type", "client_credentials"},
      {"iat", now},
      {"exp", now + world.tokenLifetime},
      {"iss", "https://" + exchange.host + zone.basePath + "/oauth/token"},
      {"zid", zone.zoneId},
      {"aud", json::array({"useradmin", "scim", "clients"})}};
  MintResult token = mintToken(mint, world.signingKey.get(), world.signingKeyId);
  if (!token.error.empty()) {
    return answerError(request, http::status::internal_server_error, "server_error", token.error);
  }
  // Without this entry refusal would answer invalid_token for the new token. The entry holds
  // zone.id, the field refusal compares, and not the zoneId that goes into the zid claim.
  world.zoneTokens[token.token] = {zone.id, now + world.tokenLifetime};
  return answerJson(request, http::status::ok,
                    {{"access_token", token.token},
                     {"token_type", "bearer"},
                     {"expires_in", world.tokenLifetime - 1},
                     {"scope", kScopes},
                     {"jti", jti}});
}

// Empty when the request may use the zone's SCIM API, else the refusal.
std::optional<HttpResponse> refusal(World& world, const Zone& zone, const HttpRequest& request) {
  std::string token = bearerToken(request);
  if (token.empty()) {
    return answerError(request, http::status::unauthorized, "unauthorized",
                       "Full authentication is required to access this resource");
  }
  auto found = world.zoneTokens.find(token);
  // A token ends at the very second of its expiry: one stored with 1000 is refused when the clock
  // reads 1000. The expires_in of the reply is one second shorter than the lifetime, so a client
  // that obeys it stops before that.
  if (found == world.zoneTokens.end() || found->second.expires <= nowSeconds()) {
    return answerError(request, http::status::unauthorized, "invalid_token",
                       "The token is not valid");
  }
  // The token is known and current, only for a different zone, hence 403 where the cases above
  // give 401.
  if (found->second.zoneId != zone.id) {
    return answerError(request, http::status::forbidden, "access_denied",
                       "The token belongs to another zone");
  }
  return std::nullopt;
}

// Gives the fallback for a missing or empty value, and nothing for one that is not a whole number.
// from_chars has to use up the entire text, so "12x" gives nothing, as does a number too large for
// 64 bits, while "-3" is read as -3 and left for the caller to limit.
std::optional<std::int64_t> queryNumber(const FormFields& query, std::string_view name,
                                        std::int64_t fallback) {
  auto value = formValue(query, name);
  if (!value || value->empty()) return fallback;
  std::int64_t number = 0;
  auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), number);
  if (error != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return number;
}

HttpResponse listUsers(const World& world, const Zone& zone, const Exchange& exchange) {
  FormFields query = parseFormFields(exchange.query);
  auto start = queryNumber(query, "startIndex", 1);
  auto count = queryNumber(query, "count", 100);
  if (!start || !count) {
    return answerError(exchange.request, http::status::bad_request, "invalid_parameter",
                       "startIndex and count must be whole numbers");
  }
  std::int64_t total = static_cast<std::int64_t>(zone.users.size());
  std::int64_t first = std::max<std::int64_t>(*start, 1);
  // Clamping needs a lower bound that is not above the upper one, so world.pageLimit must not be
  // negative. A negative count becomes 0 and gives an empty page.
  std::int64_t wanted = std::clamp<std::int64_t>(*count, 0, world.pageLimit);
  // Positions are one-based in the request and zero-based in the list. With 250 users, startIndex
  // 201 and 100 wanted, end is min(250, 300) = 250, and the loop runs from index 200 to 249, which
  // is 50 items.
  std::int64_t end = std::min(total, first - 1 + wanted);
  // A start beyond the list makes the difference negative: 300 of 250 users gives 250 - 299 = -49,
  // so it is raised to 0. The loop does not run then either.
  std::int64_t items = std::max<std::int64_t>(0, end - (first - 1));

  std::string body;
  // Only an estimate to avoid repeated growth; a longer body still fits, since the string grows
  // when needed.
  body.reserve(static_cast<std::size_t>(items) * (zone.users.empty() ? 0 : 600) + 160);
  body += "{\"resources\":[";
  for (std::int64_t i = first - 1; i < end; ++i) {
    if (i != first - 1) body += ',';
    // The stored text goes in unchanged, so each scim must be complete JSON and current at any
    // time a request can see it.
    body += zone.users[static_cast<std::size_t>(i)].scim;
  }
  body += "],\"startIndex\":" + std::to_string(first) +
          ",\"itemsPerPage\":" + std::to_string(items) +
          ",\"totalResults\":" + std::to_string(total) +
          ",\"schemas\":[\"urn:scim:schemas:core:1.0\"]}";
  return answer(exchange.request, http::status::ok, std::move(body));
}

HttpResponse invalidUser(const HttpRequest& request, std::string_view why) {
  return answerError(request, http::status::bad_request, "invalid_scim_resource", why);
}

// Collects the checked input in a local User and touches the zone only after the last refusal, so
// a refused request changes nothing. A missing password is kept as empty text and a missing origin
// becomes "uaa".
HttpResponse createUser(World& world, Zone& zone, const Exchange& exchange) {
  const HttpRequest& request = exchange.request;
  const auto parsed = parseJson(request.body());
  if (!parsed || !parsed->is_object()) {
    return invalidUser(request, "The body is not a JSON object");
  }
  const json::value& in = *parsed;
  const json::value* userName = member(in, "userName");
  if (!userName || !userName->is_string() || userName->get_string().empty()) {
    return invalidUser(request, "A username must be provided.");
  }
  const json::value* password = member(in, "password");
  if (password && !password->is_string()) return invalidUser(request, "The password must be text");
  const json::value* origin = member(in, "origin");
  if (origin && !origin->is_string()) return invalidUser(request, "The origin must be text");
  const json::value* emails = member(in, "emails");
  if (!emails || !emails->is_array() || emails->get_array().empty()) {
    return invalidUser(request, "An email must be provided.");
  }
  User user;
  user.userName = userName->get_string();
  user.password = password ? std::string(password->get_string()) : "";
  user.origin = origin ? std::string(origin->get_string()) : "uaa";
  // One bad entry refuses the whole user. An address counts as primary only when the flag is the
  // JSON boolean true; the text "true" leaves it false.
  for (const json::value& email : emails->get_array()) {
    const auto* object = email.if_object();
    const auto* value = object ? object->if_contains("value") : nullptr;
    if (!value || !value->is_string() || value->get_string().empty()) {
      return invalidUser(request, "Every email needs a value.");
    }
    const auto* primary = object->if_contains("primary");
    user.emails.push_back(
        {std::string(value->get_string()), primary && primary->is_bool() && primary->get_bool()});
  }
  // The name is optional, and parts of the wrong type are skipped rather than refused.
  if (const json::value* name = member(in, "name"); name && name->is_object()) {
    const auto* given = name->get_object().if_contains("givenName");
    const auto* family = name->get_object().if_contains("familyName");
    if (given && given->is_string()) user.givenName = given->get_string();
    if (family && family->is_string()) user.familyName = family->get_string();
  }
  if (findUserByName(zone, user.userName, user.origin)) {
    return answerError(request, http::status::conflict, "scim_resource_already_exists",
                       "Username already in use: " + user.userName);
  }
  user.id = randomUuid(world.random);
  user.created = user.lastModified = user.passwordLastModified = nowMilliseconds();
  // Must follow the id and the times, because it renders the user into the text that the read
  // calls hand out.
  refreshScim(user, zone);
  // The size before the push is the position the new user will get: with six users present it is
  // 6. The id has to be read here, before the move empties the user.
  zone.indexById[user.id] = zone.users.size();
  zone.users.push_back(std::move(user));
  // Runs once the list and the index agree again, still under the lock taken in answerUaaServer.
  // The callback may be unset.
  if (world.changed) world.changed(world.state);
  // Takes the record from the list, since the local user has been moved from.
  HttpResponse response = answer(request, http::status::created, zone.users.back().scim);
  response.set(http::field::etag, "\"0\"");
  return response;
}

HttpResponse lookUpIds(const Zone& zone, const Exchange& exchange) {
  const auto in = parseJson(exchange.request.body());
  if (!in || !in->is_array()) {
    return answerError(exchange.request, http::status::bad_request, "invalid_request",
                       "The body must be a JSON array of e-mail addresses");
  }
  json::array found;
  for (const json::value& address : in->get_array()) {
    // An item that is not text refuses the entire request, even when earlier addresses have
    // matched.
    if (!address.is_string()) {
      return answerError(exchange.request, http::status::bad_request, "invalid_request",
                         "The body must be a JSON array of e-mail addresses");
    }
    std::string_view wanted = address.get_string();
    for (const User& user : zone.users) {
      for (const Email& email : user.emails) {
        if (equalsIgnoringLetterCase(email.value, wanted)) {
          // Reports the address as the user has it stored, not in the letter case it was asked in.
          found.push_back({{"origin", user.origin},
                           {"id", user.id},
                           {"email", email.value},
                           {"identity_zone_id", zone.zoneId}});
          // Leaves only the loop over this user's addresses. A user therefore appears once per
          // address asked, while several users sharing an address each get an entry.
          break;
        }
      }
    }
  }
  return answerJson(exchange.request, http::status::ok, found);
}

HttpResponse unknownUser(const HttpRequest& request, const std::string& id) {
  return answerError(request, http::status::not_found, "scim_resource_not_found",
                     "User " + id + " does not exist");
}

HttpResponse readUser(const Zone& zone, const Exchange& exchange, const std::string& id) {
  auto found = zone.indexById.find(id);
  if (found == zone.indexById.end()) return unknownUser(exchange.request, id);
  return answer(exchange.request, http::status::ok, zone.users[found->second].scim);
}

HttpResponse deleteUser(World& world, Zone& zone, const Exchange& exchange, const std::string& id) {
  auto found = zone.indexById.find(id);
  if (found == zone.indexById.end()) return unknownUser(exchange.request, id);
  // Copied before the erase destroys it, because the reply returns the deleted record.
  std::string record = zone.users[found->second].scim;
  zone.users.erase(zone.users.begin() + static_cast<std::ptrdiff_t>(found->second));
  // The erase moves each later user down by one: removing index 2 of 5 puts the users from 3 and 4
  // at 2 and 3. Until the index is rebuilt, lookups by id would reach the wrong user or run past
  // the end.
  reindex(zone);
  if (world.changed) world.changed(world.state);
  return answer(exchange.request, http::status::ok, std::move(record));
}

HttpResponse changePassword(World& world, Zone& zone, const Exchange& exchange,
                            const std::string& id) {
  const HttpRequest& request = exchange.request;
  const auto in = parseJson(request.body());
  // Points into the parsed body, so `in` has to stay alive until the password is copied below.
  const auto* password = in && in->is_object() ? in->get_object().if_contains("password") : nullptr;
  if (!password || !password->is_string()) {
    return answerError(request, http::status::bad_request, "invalid_password",
                       "The body must be a JSON object with a \"password\" text");
  }
  // The body is judged first, so a malformed one gets 400 even for an unknown id.
  auto found = zone.indexById.find(id);
  if (found == zone.indexById.end()) return unknownUser(request, id);
  User& user = zone.users[found->second];
  user.password = password->get_string();
  user.passwordLastModified = user.lastModified = nowMilliseconds();
  ++user.version;
  // Comes after the new version and times, or the stored record would go on showing the old ones.
  // The user keeps its position, so the index needs no rebuild.
  refreshScim(user, zone);
  if (world.changed) world.changed(world.state);
  return answerJson(request, http::status::ok, {{"status", "ok"}, {"message", "password updated"}});
}

HttpResponse scim(World& world, Zone& zone, const Exchange& exchange, std::string_view path) {
  const HttpRequest& request = exchange.request;
  http::verb method = request.method();
  bool known = path == "/Users" || path == "/v2/ids/Users/emails" || path.starts_with("/Users/");
  if (!known) {
    return answerError(request, http::status::not_found, "not_found",
                       "No resource at " + exchange.path);
  }
  // Comes before the method and the id are looked at, so a request without a good token gets the
  // same refusal whether or not the user exists. Only paths outside the known ones are answered
  // earlier, with 404.
  if (auto refused = refusal(world, zone, request)) return *refused;
  if (path == "/Users") {
    if (method == http::verb::get) return listUsers(world, zone, exchange);
    if (method == http::verb::post) return createUser(world, zone, exchange);
    return notAllowed(request);
  }
  if (path == "/v2/ids/Users/emails") {
    return method == http::verb::post ? lookUpIds(zone, exchange) : notAllowed(request);
  }
  std::string rest(path.substr(std::string_view("/Users/").size()));
  // "/Users/abc/password" leaves "abc/password" and gives the id "abc". This test must precede the
  // one for a slash below, which would turn such a path down.
  if (rest.ends_with("/password")) {
    std::string id = rest.substr(0, rest.size() - std::string_view("/password").size());
    return method == http::verb::put ? changePassword(world, zone, exchange, id)
                                     : notAllowed(request);
  }
  if (rest.find('/') != std::string::npos) {
    return answerError(request, http::status::not_found, "not_found",
                       "No resource at " + exchange.path);
  }
  if (method == http::verb::get) return readUser(zone, exchange, rest);
  return method == http::verb::delete_ ? deleteUser(world, zone, exchange, rest)
                                       : notAllowed(request);
}

}  // namespace

HttpResponse answerUaaServer(World& world, const Exchange& exchange) {
  // Held until the reply is built, so the calls below may keep references and iterators into the
  // zone without locking themselves.
  std::lock_guard lock(world.mutex);
  Zone* zone = world.state.zoneByHost(exchange.host);
  if (!zone || !exchange.path.starts_with(zone->basePath)) {
    return answerError(exchange.request, http::status::not_found, "not_found",
                       "No resource at " + exchange.path);
  }
  // With base path /uaa, "/uaa/Users" becomes "/Users"; an empty base path leaves the path as it
  // is. The view borrows from exchange.path, which outlives the call.
  std::string_view path = std::string_view(exchange.path).substr(zone->basePath.size());
  if (path == "/oauth/token") return clientCredentialsGrant(world, *zone, exchange);
  return scim(world, *zone, exchange, path);
}

}  // namespace kestrel::sandbox
