#include "cmd/zone_directory.h"

#include <algorithm>

#include "cmd/new_request.h"
#include "cmd/program.h"
#include "platform/http/client.h"
#include "platform/json/record.h"
#include "platform/process/run_end.h"
#include "platform/text/quote.h"

namespace kestrel::cmd {
namespace {

[[noreturn]] void fail(Program& program, const std::string& message) {
  program.services.console->out(message);
  platform::process::endRun(1);
}

}  // namespace

std::vector<models::OrlanIdentityZone> getUserZones(Program& program) {
  constexpr char kPrefix[] = "Could not get zones for user. ";
  auto& console = *program.services.console;

  auto request = newRequest("GET", "https://" + program.state.zoneServiceHost + "/v1/orlan/zones");
  if (!request) {
    console.out(std::string(kPrefix) +
                "Could not create request to get zones. Error: " + request.error().text());
    return {};
  }
  request->headers.push_back({"Authorization", "Bearer " + program.state.userToken});

  platform::http::Client client(program.services.transport());
  auto response = client.send(*request);
  if (!response) {
    fail(program, std::string(kPrefix) + "Could not make request to get zones. Error: " +
                      platform::text::visibleText(response.error().text()));
  }
  // The body is read before the status is looked at, so a body cut short
  // is reported even when the status was bad.
  if (response->bodyError) {
    fail(program, std::string(kPrefix) + "Could not read response from Tarvex. Error: " +
                      platform::text::visibleText(response->bodyError->text()));
  }
  if (response->status != 200) {
    fail(program, std::string(kPrefix) + "Got a non 200 response from Tarvex. response code: " +
                      std::to_string(response->status));
  }
  auto directory = platform::json::decode<models::OrlanIdentityZones>(response->body);
  if (!directory) {
    fail(program, std::string(kPrefix) + "Could not unmarshal body Error: " +
                      platform::text::visibleText(directory.error().text()));
  }

  std::vector<models::OrlanIdentityZone> zones = std::move(directory->Zones);
  // std::string compares its bytes as unsigned char: upper case before
  // lower, a proper prefix first.
  std::sort(zones.begin(), zones.end(),
            [](const auto& a, const auto& b) { return a.Zone.Subdomain < b.Zone.Subdomain; });

  std::string printout = "User zones:\n";
  for (const auto& zone : zones) {
    printout += platform::text::visibleText(zone.Zone.Subdomain) + "\n";
  }
  console.out(printout);
  return zones;
}

void zoneInfoPreRun(Program& program, const std::string& zoneFlag) {
  const std::vector<models::OrlanIdentityZone> zones = program.operations.getUserZones();

  std::string wanted;
  if (!zoneFlag.empty()) {
    program.services.console->out("Zone selected with flag: " + zoneFlag + "\n");
    wanted = zoneFlag;
  } else {
    wanted = program.operations.readZoneName();
  }

  const auto found = std::find_if(zones.begin(), zones.end(),
                                  [&](const auto& zone) { return zone.Zone.Subdomain == wanted; });
  if (found == zones.end()) {
    fail(program, "Zone " + wanted + " is not found. Provide a valid zone name.\n");
  }
  program.state.selectedZone = *found;
}

}  // namespace kestrel::cmd
