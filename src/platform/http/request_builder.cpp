/*
 * Gathers a request's parts and hands out copies of it, so one builder can build repeatedly; a URL
 * is parsed only in the checked build.
 */
#include "platform/http/request_builder.h"

#include "platform/http/url.h"

namespace kestrel::platform::http {

RequestBuilder::RequestBuilder(std::string method, std::string url, std::string body) {
  request_.method = std::move(method);
  request_.url = std::move(url);
  request_.body = std::move(body);
}

RequestBuilder& RequestBuilder::header(std::string name, std::string value) {
  request_.headers.push_back({std::move(name), std::move(value)});
  return *this;
}

Request RequestBuilder::build() const { return request_; }

platform::Result<Request> RequestBuilder::buildChecked() const {
  // The parse only decides between request and error; the request keeps its URL text exactly as
  // given.
  if (auto parsed = parseUrl(request_.url); !parsed) {
    return platform::Error("parse \"" + request_.url + "\": " + parsed.error().text());
  }
  return request_;
}

}  // namespace kestrel::platform::http
