/*
 * Takes requests apart for the routes and builds their answers. The JSON and error helpers both
 * end in answer(), which copies version and keep-alive from the request, so each reply fits the
 * connection it goes out on.
 */
#include "http_exchange.h"

#include "ascii.h"
#include "json_value.h"

namespace kestrel::sandbox {

void splitTarget(std::string_view target, std::string& path, std::string& query) {
  // Servers must accept the absolute form too ("https://host/path"), which
  // some clients send even inside a proxy tunnel.
  if (const auto scheme = target.find("://");
      scheme != std::string_view::npos && target.substr(0, 1) != "/") {
    const auto slash = target.find('/', scheme + 3);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  std::size_t mark = target.find('?');
  path.assign(target.substr(0, mark));
  query.assign(mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1));
}

HttpResponse answer(const HttpRequest& request, http::status status, std::string body,
                    std::string_view contentType) {
  HttpResponse response(status, request.version());
  response.set(http::field::server, "kestrel-sandbox");
  // Only a 204 with an empty body goes out without a content type.
  if (!body.empty() || status != http::status::no_content) {
    response.set(http::field::content_type,
                 boost::beast::string_view(contentType.data(), contentType.size()));
  }
  response.keep_alive(request.keep_alive());
  response.body() = std::move(body);
  // Has to follow the body, because it derives Content-Length from it.
  response.prepare_payload();
  return response;
}

HttpResponse answerJson(const HttpRequest& request, http::status status,
                        const boost::json::value& body) {
  return answer(request, status, dumpJson(body));
}

HttpResponse answerError(const HttpRequest& request, http::status status, std::string_view error,
                         std::string_view description) {
  return answerJson(request, status, {{"error", error}, {"error_description", description}});
}

std::string bearerToken(const HttpRequest& request) {
  auto found = request.find(http::field::authorization);
  if (found == request.end()) return "";
  std::string_view value(found->value().data(), found->value().size());
  // The length is checked first; 7 is the size of "bearer ", so "Bearer abc" gives "abc".
  if (value.size() < 7 || !asciiEqualsIgnoringCase(value.substr(0, 7), "bearer ")) return "";
  return std::string(value.substr(7));
}

}  // namespace kestrel::sandbox
