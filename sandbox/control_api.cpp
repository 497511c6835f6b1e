/*
 * Answers the JSON control requests that drive a running Sandbox. answerControl bounds how deep
 * the body nests, matches path and method against its routes and hands over to a function for the
 * resource, which parses the body where it needs one, calls the Sandbox and wraps the result with
 * ok or refuse. No state is kept here between calls; it all lives in the Sandbox passed in. The
 * functions that serve several methods test for DELETE or POST and treat what remains as GET, so
 * they rely on answerControl to let no other method through.
 */
#include "control_api.h"

#include <charconv>

#include "sandbox_json.h"

namespace kestrel::sandbox {
namespace {

HttpResponse ok(const HttpRequest& request, const json::value& body = json::object()) {
  return answerJson(request, http::status::ok, body);
}

HttpResponse refuse(const HttpRequest& request, http::status status, const std::string& why) {
  return answerJson(request, status, {{"error", why}});
}

HttpResponse requests(Sandbox& sandbox, const HttpRequest& request) {
  if (request.method() == http::verb::delete_) {
    sandbox.clearRequests();
    return ok(request);
  }
  json::array out;
  for (const LoggedRequest& entry : sandbox.requests()) out.push_back(toJson(entry));
  return ok(request, out);
}

// `rest` is what follows "faults/" in the path: "12" for DELETE /_sandbox/faults/12, empty when
// all faults are meant. Only DELETE looks at it.
HttpResponse faults(Sandbox& sandbox, const HttpRequest& request, std::string_view rest) {
  if (request.method() == http::verb::delete_) {
    if (rest.empty()) {
      sandbox.clearFaults();
      return ok(request);
    }
    int id = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
    // from_chars stops at the first character that is no digit and still reports success, so "12x"
    // gives 12 with `end` on the x. Comparing `end` refuses that; `error` covers text without a
    // leading number and values too large for an int.
    if (error != std::errc() || end != rest.data() + rest.size()) {
      return refuse(request, http::status::not_found, "no fault " + std::string(rest));
    }
    sandbox.removeFault(id);
    return ok(request);
  }
  if (request.method() == http::verb::post) {
    // A body that does not parse goes on as JSON null, which leaves the verdict and its wording to
    // faultFromJson.
    ParsedFault parsed = faultFromJson(parseJson(request.body()).value_or(nullptr));
    if (!parsed.error.empty()) return refuse(request, http::status::bad_request, parsed.error);
    return ok(request, {{"id", sandbox.addFault(parsed.fault)}});
  }
  json::array out;
  for (const auto& [id, fault] : sandbox.faults()) {
    json::value entry = toJson(fault);
    // Adds the id under which the sandbox holds the fault, the same number POST returned and
    // DELETE takes. toJson must yield an object here.
    entry.as_object()["id"] = id;
    out.push_back(std::move(entry));
  }
  return ok(request, out);
}

HttpResponse mint(Sandbox& sandbox, const HttpRequest& request) {
  ParsedMint parsed = mintFromJson(parseJson(request.body()).value_or(nullptr));
  if (!parsed.error.empty()) return refuse(request, http::status::bad_request, parsed.error);
  MintResult minted = sandbox.mint(parsed.request);
  if (!minted.error.empty()) return refuse(request, http::status::bad_request, minted.error);
  return ok(request, {{"token", minted.token}});
}

HttpResponse nextPasswordToken(Sandbox& sandbox, const HttpRequest& request) {
  const auto in = parseJson(request.body());
  // Points into `in`, which therefore has to outlive the copy made below. Unparsable text, a value
  // that is no object and a missing member all end as a null pointer.
  const auto* token = in && in->is_object() ? in->get_object().if_contains("token") : nullptr;
  if (!token || !token->is_string()) {
    return refuse(request, http::status::bad_request, "expected {\"token\": text}");
  }
  sandbox.setNextPasswordToken(std::string(token->get_string()));
  return ok(request);
}

HttpResponse counters(Sandbox& sandbox, const HttpRequest& request) {
  if (request.method() == http::verb::delete_) {
    sandbox.clearCounters();
    return ok(request);
  }
  json::object out;
  for (const auto& [host, count] : sandbox.counters()) out[host] = toJson(count);
  return ok(request, out);
}

HttpResponse hosts(Sandbox& sandbox, const HttpRequest& request) {
  if (request.method() == http::verb::delete_) {
    sandbox.clearHostSettings();
    return ok(request);
  }
  if (request.method() == http::verb::post) {
    ParsedHostSettings parsed = hostSettingsFromJson(parseJson(request.body()).value_or(nullptr));
    if (!parsed.error.empty()) return refuse(request, http::status::bad_request, parsed.error);
    sandbox.setHostSettings(parsed.host, parsed.settings);
    return ok(request);
  }
  json::object out;
  for (const auto& [host, settings] : sandbox.hostSettings()) out[host] = toJson(settings);
  return ok(request, out);
}

HttpResponse reset(Sandbox& sandbox, const HttpRequest& request) {
  // Stays unset for an empty body, which is how reset tells "no seed given" from a seed, even one
  // that is the JSON value null.
  std::optional<json::value> seed;
  if (!request.body().empty()) {
    seed = parseJson(request.body());
    if (!seed) return refuse(request, http::status::bad_request, "not JSON");
  }
  std::string error = sandbox.reset(seed);
  if (!error.empty()) return refuse(request, http::status::bad_request, error);
  return ok(request);
}

}  // namespace

HttpResponse answerControl(Sandbox& sandbox, const HttpRequest& request) {
  std::string path;
  std::string query;
  splitTarget(std::string_view(request.target().data(), request.target().size()), path, query);
  // `name` is a view into `path`, and substr throws if the path is shorter than the prefix, so
  // callers pass on only targets under /_sandbox/.
  std::string_view name = std::string_view(path).substr(std::string_view("/_sandbox/").size());
  http::verb method = request.method();
  bool get = method == http::verb::get;
  bool post = method == http::verb::post;
  bool del = method == http::verb::delete_;

  // Has to come before the routes, because the functions behind them parse the body.
  if (!nestingWithinBound(request.body())) {
    return refuse(request, http::status::bad_request,
                  "JSON nested deeper than " + std::to_string(kMaxJsonNesting));
  }
  if (name == "health" && get) return ok(request, {{"ok", true}});
  if (name == "requests" && (get || del)) return requests(sandbox, request);
  if (name == "faults" && (get || post || del)) return faults(sandbox, request, "");
  if (name.starts_with("faults/") && del) return faults(sandbox, request, name.substr(7));
  if (name == "mint" && post) return mint(sandbox, request);
  if (name == "next-password-token" && post) return nextPasswordToken(sandbox, request);
  if (name == "public-key" && get) return ok(request, {{"value", sandbox.publicKeyPem()}});
  if (name == "counters" && (get || del)) return counters(sandbox, request);
  if (name == "hosts" && (get || post || del)) return hosts(sandbox, request);
  if (name == "state" && get) return ok(request, sandbox.state());
  if (name == "reset" && post) return reset(sandbox, request);
  // A known name with a method it does not serve ends here too: POST /_sandbox/health gets 404,
  // not 405.
  return refuse(request, http::status::not_found,
                "no control route " + std::string(request.method_string()) + " " + path);
}

}  // namespace kestrel::sandbox
