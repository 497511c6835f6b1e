#include "cmd/bearer_client.h"

#include "cmd/new_request.h"
#include "platform/http/client.h"

namespace kestrel::cmd {

BearerClient::BearerClient(platform::http::Transport& transport, std::string baseURL,
                           std::string token)
    : transport_(&transport), baseURL_(std::move(baseURL)), token_(std::move(token)) {}

platform::Result<platform::http::Request> BearerClient::request(const BearerCall& call) const {
  auto request = newRequest(call.method, baseURL_ + call.path, call.body);
  if (!request) return request;
  auto& headers = request->headers;
  headers.push_back({"Authorization", "Bearer " + token_});
  if (call.sendsJson) headers.push_back({"Content-Type", "application/json"});
  if (call.acceptsJson) headers.push_back({"Accept", "application/json"});
  if (call.ifMatch) headers.push_back({"If-Match", "0"});
  return request;
}

platform::Result<platform::http::Response> BearerClient::send(
    const platform::http::Request& request) const {
  return platform::http::Client(*transport_).send(request);
}

BearerClient zoneServiceClient(Services& services, const RunState& state) {
  return {services.transport(), "https://" + state.zoneServiceHost, state.userToken};
}

BearerClient zoneUaaClient(Services& services, const RunState& state, std::string token) {
  std::string base = state.selectedZone ? state.selectedZone->LoginURL : std::string();
  return {services.transport(), std::move(base), std::move(token)};
}

std::string selectedZoneToken(const RunState& state, const Operations& operations) {
  return operations.getToken(state.selectedZone.value_or(records::OrlanIdentityZone{}));
}

}  // namespace kestrel::cmd
