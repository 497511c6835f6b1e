/*
 * Fetches the administrator's zones with one GET, decodes and sorts them, and picks the zone a
 * subcommand works on. fetchUserZones does the exchange and getUserZones adds the printout;
 * zoneInfoPreRun reaches the list through an operations slot and stores its match in
 * state.selectedZone. A request that cannot be built comes back as nullopt, while the later
 * failures end the run through finish.
 */
#include "cmd/zone_directory.h"

#include <algorithm>
#include <optional>

#include "cmd/bearer_client.h"
#include "cmd/finish.h"
#include "platform/json/record.h"
#include "platform/text/quote.h"

namespace kestrel::cmd {

std::optional<std::vector<records::OrlanIdentityZone>> fetchUserZones(Services& services,
                                                                      const RunState& state) {
  constexpr char kPrefix[] = "Could not get zones for user. ";
  auto& console = *services.console;

  const BearerClient zoneService = zoneServiceClient(services, state);
  const auto request = zoneService.request({.method = "GET", .path = "/v1/orlan/zones"});
  // A host that makes no valid URL, such as "zones example" with its space, fails here. Nothing
  // has been sent yet, and the caller decides how to go on.
  if (!request) {
    console.out(std::string(kPrefix) +
                "Could not create request to get zones. Error: " + request.error().text());
    return std::nullopt;
  }
  const auto response = zoneService.send(*request);
  // finish must not return, here and below: the code after each check dereferences the result.
  if (!response) {
    finish(console, std::string(kPrefix) + "Could not make request to get zones. Error: " +
                        platform::text::visibleText(response.error().text()));
  }
  // The body is read before the status is looked at, so a body cut short
  // is reported even when the status was bad.
  if (response->bodyError) {
    finish(console, std::string(kPrefix) + "Could not read response from Tarvex. Error: " +
                        platform::text::visibleText(response->bodyError->text()));
  }
  if (response->status != 200) {
    finish(console, std::string(kPrefix) + "Got a non 200 response from Tarvex. response code: " +
                        std::to_string(response->status));
  }
  auto directory = platform::json::decode<records::OrlanIdentityZones>(response->body);
  if (!directory) {
    finish(console, std::string(kPrefix) + "Could not unmarshal body Error: " +
                        platform::text::visibleText(directory.error().text()));
  }

  std::vector<records::OrlanIdentityZone> zones = std::move(directory->Zones);
  // std::string compares its bytes as unsigned char: upper case before
  // lower, a proper prefix first.
  std::sort(zones.begin(), zones.end(),
            [](const auto& a, const auto& b) { return a.Zone.Subdomain < b.Zone.Subdomain; });
  return zones;
}

std::vector<records::OrlanIdentityZone> getUserZones(Services& services, const RunState& state) {
  auto& console = *services.console;
  const auto zones = fetchUserZones(services, state);
  if (!zones) return {};
  std::string printout = "User zones:\n";
  // Escaping is for the printout alone; the list keeps the raw bytes, which zoneInfoPreRun
  // compares.
  for (const auto& zone : *zones) {
    printout += platform::text::visibleText(zone.Zone.Subdomain) + "\n";
  }
  console.out(printout);
  return *zones;
}

void zoneInfoPreRun(platform::console::Console& console, RunState& state,
                    const Operations& operations, const std::string& zoneFlag) {
  // The slot is called first, even when the flag names the zone, so a directory failure ends the
  // run before a name is asked for.
  const std::vector<records::OrlanIdentityZone> zones = operations.getUserZones();

  std::string wanted;
  if (!zoneFlag.empty()) {
    console.out("Zone selected with flag: " + zoneFlag + "\n");
    wanted = zoneFlag;
  } else {
    wanted = operations.readZoneName();
  }

  const auto found = std::find_if(zones.begin(), zones.end(),
                                  [&](const auto& zone) { return zone.Zone.Subdomain == wanted; });
  // An empty list, also what an unbuildable request gives, ends here for whatever name was wanted.
  // The check must precede the dereference of found.
  if (found == zones.end()) {
    finish(console, "Zone " + wanted + " is not found. Provide a valid zone name.\n");
  }
  state.selectedZone = *found;
}

}  // namespace kestrel::cmd
