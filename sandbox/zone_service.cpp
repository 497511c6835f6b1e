/*
 * Answers GET requests for a caller's zones and for one zone's client secret. answerZoneService
 * sorts out path and method first, then holds the world's mutex while identify turns the bearer
 * token into a Caller and one of the two handlers reads the state. A Caller with an error text
 * ends in a 401 before either handler runs, so both handlers work with a verified user name.
 */
#include "zone_service.h"

#include <algorithm>

#include "build_settings.h"
#include "form_decoding.h"
#include "json_value.h"
#include "jwt.h"
#include "time_text.h"

namespace kestrel::sandbox {
namespace {

// A null admin with an empty error is a good token whose user administers nothing: the listing is
// then empty and credentials answers 403.
struct Caller {
  const Admin* admin = nullptr;
  std::string userName;
  std::string error;  // empty when the token is good
};

// Any host other than the e2e one gets the production login host.
std::string expectedIssuer(const std::string& zoneHost) {
  bool e2e = zoneHost == kestrel::settings::kZoneServiceHostE2E;
  return std::string("https://") +
         (e2e ? kestrel::settings::kLoginHostE2E : kestrel::settings::kLoginHost);
}

// The signature is checked before any claim is read, and the first failed check decides the error
// text. A token without "exp" passes; with one, the expiry second itself is too late: at 1000, an
// "exp" of 1000 is refused and 1001 accepted.
Caller identify(World& world, const Exchange& exchange) {
  std::string token = bearerToken(exchange.request);
  if (token.empty())
    return {nullptr, "", "Full authentication is required to access this resource"};
  CheckedToken checked = checkSignature(token, world.signingKey.get());
  if (!checked.error.empty()) return {nullptr, "", checked.error};
  const json::object& claims = checked.claims.as_object();
  const auto* exp = claims.if_contains("exp");
  if (exp && (!exp->is_number() || exp->to_number<double>() <= nowSeconds())) {
    return {nullptr, "", "Token has expired"};
  }
  const auto* iss = claims.if_contains("iss");
  if (!iss || !iss->is_string() || iss->get_string() != expectedIssuer(exchange.host)) {
    return {nullptr, "", "Token issuer is not trusted"};
  }
  const auto* name = claims.if_contains("user_name");
  if (!name || !name->is_string()) return {nullptr, "", "Token names no user"};
  Caller caller;
  caller.userName = name->get_string();
  caller.admin = world.state.adminByName(caller.userName);
  return caller;
}

bool manages(const Admin* admin, const std::string& zoneId) {
  return admin && std::find(admin->zones.begin(), admin->zones.end(), zoneId) != admin->zones.end();
}

HttpResponse listZones(World& world, const Exchange& exchange, const Caller& caller) {
  json::array zones;
  if (caller.admin) {
    for (const std::string& id : caller.admin->zones) {
      // An id in the admin's list that has no zone in the state is left out of the answer.
      if (const Zone* zone = world.state.zoneById(id)) zones.push_back(zoneRecord(*zone));
    }
  }
  return answerJson(exchange.request, http::status::ok, {{"zones", zones}});
}

HttpResponse credentials(World& world, const Exchange& exchange, const Caller& caller,
                         const std::string& zoneId) {
  const HttpRequest& request = exchange.request;
  std::string client = formValue(parseFormFields(exchange.query), "clientID").value_or("");
  const Zone* zone = world.state.zoneById(zoneId);
  // An unknown zone and an unmanaged one get the same 403, so the answer does not tell which ids
  // exist. Past this test, zone is not null.
  if (!zone || !manages(caller.admin, zoneId)) {
    return answerError(request, http::status::forbidden, "access_denied",
                       "Not an administrator of zone " + zoneId);
  }
  if (client != "useradmin") {
    return answerError(request, http::status::not_found, "not_found",
                       "No client " + client + " in zone " + zoneId);
  }
  return answerJson(request, http::status::ok,
                    {{"clientId", "useradmin"}, {"clientSecret", zone->clientSecret}});
}

}  // namespace

HttpResponse answerZoneService(World& world, const Exchange& exchange) {
  static const std::string kZones = "/v1/orlan/zones";
  static const std::string kSuffix = "/credentials";
  const HttpRequest& request = exchange.request;
  const std::string& path = exchange.path;
  bool isList = path == kZones;
  // The size test demands an id of at least one character. "/v1/orlan/zones/credentials" meets
  // both other tests by sharing a slash, and the length computed for substr below would wrap
  // around.
  bool isCredentials = path.starts_with(kZones + "/") && path.ends_with(kSuffix) &&
                       path.size() > kZones.size() + 1 + kSuffix.size();
  if (!isList && !isCredentials) {
    return answerError(request, http::status::not_found, "not_found", "No resource at " + path);
  }
  if (request.method() != http::verb::get) {
    return answerError(request, http::status::method_not_allowed, "method_not_allowed",
                       "Request method not supported");
  }
  std::lock_guard lock(world.mutex);
  Caller caller = identify(world, exchange);
  if (!caller.error.empty()) {
    return answerError(request, http::status::unauthorized, "invalid_token", caller.error);
  }
  if (isList) return listZones(world, exchange, caller);
  // For "/v1/orlan/zones/z1/credentials", 30 characters long, this is substr(16, 2), "z1".
  std::string zoneId =
      path.substr(kZones.size() + 1, path.size() - kZones.size() - 1 - kSuffix.size());
  return credentials(world, exchange, caller, zoneId);
}

}  // namespace kestrel::sandbox
