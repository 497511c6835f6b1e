/*
 * Turns the parts of a call into a request on one server, then passes it to the platform's HTTP
 * client, which either waits for the answer or starts the exchange for the caller to take later. A
 * client holds only a base URL, a token and a borrowed transport; the two zone functions choose
 * these from the run's services and state.
 */
#include "cmd/bearer_client.h"

#include "platform/http/client.h"
#include "platform/http/request_builder.h"

namespace kestrel::cmd {

// The transport is not owned: it must outlive the client and its copies.
BearerClient::BearerClient(platform::http::Transport& transport, std::string baseURL,
                           std::string token)
    : transport_(&transport), baseURL_(std::move(baseURL)), token_(std::move(token)) {}

platform::Result<platform::http::Request> BearerClient::request(const BearerCall& call) const {
  platform::http::RequestBuilder builder(call.method, baseURL_ + call.path, call.body);
  builder.header("Authorization", "Bearer " + token_);
  if (call.sendsJson) builder.header("Content-Type", "application/json");
  if (call.acceptsJson) builder.header("Accept", "application/json");
  if (call.ifMatch) builder.header("If-Match", "0");
  return builder.buildChecked();
}

platform::Result<platform::http::Response> BearerClient::send(
    const platform::http::Request& request) const {
  return platform::http::Client(*transport_).send(request);
}

platform::http::PendingCall BearerClient::start(const platform::http::Request& request) const {
  return platform::http::Client(*transport_).start(request);
}

BearerClient zoneServiceClient(Services& services, const RunState& state) {
  return {services.transport(), "https://" + state.zoneServiceHost, state.userToken};
}

BearerClient zoneUaaClient(Services& services, const RunState& state, std::string token) {
  std::string base = state.selectedZone ? state.selectedZone->LoginURL : std::string();
  return {services.transport(), std::move(base), std::move(token)};
}

std::string selectedZoneToken(const RunState& state, const Operations& operations) {
  // With no zone selected the slot gets a default record, so the optional is not read while empty.
  return operations.getToken(state.selectedZone.value_or(records::OrlanIdentityZone{}));
}

}  // namespace kestrel::cmd
