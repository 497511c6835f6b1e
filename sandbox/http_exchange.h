// The request/response types the routes work on, and answer helpers.
#pragma once

#include <string>
#include <string_view>

#include <boost/beast/http.hpp>
#include <boost/json/value.hpp>

namespace kestrel::sandbox {

namespace http = boost::beast::http;
using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

// One request to a virtual host: the host it was reached as (lower case) and
// its target split at the "?".
struct Exchange {
  const HttpRequest& request;
  std::string host;
  std::string path;
  std::string query;
};

// Splits an origin-form target into path and query.
void splitTarget(std::string_view target, std::string& path, std::string& query);

HttpResponse answer(const HttpRequest& request, http::status status, std::string body,
                    std::string_view contentType = "application/json;charset=UTF-8");
HttpResponse answerJson(const HttpRequest& request, http::status status,
                        const boost::json::value& body);
// The OAuth and SCIM error shape: {"error": ..., "error_description": ...}.
HttpResponse answerError(const HttpRequest& request, http::status status, std::string_view error,
                         std::string_view description);

// The value after "Bearer " (any letter case) in Authorization, or empty.
std::string bearerToken(const HttpRequest& request);

}  // namespace kestrel::sandbox
