#include "cmd/user_id.h"

#include <optional>
#include <set>
#include <vector>

#include "cmd/checked_exchange.h"
#include "cmd/finish.h"
#include "platform/text/ascii.h"
#include "platform/text/escape.h"
#include "platform/text/quote.h"
#include "platform/text/uuid.h"
#include "records/scim_user_name.h"
#include "records/user_response_item.h"

namespace kestrel::cmd {
namespace {

// The lookup's answer, or the run ends.
records::userResponse lookUpCandidates(platform::console::Console& console, const BearerClient& uaa,
                                       const std::string& username) {
  const std::vector<std::string> addresses{username};
  const auto response =
      exchangeOrFinish(console, uaa,
                       {.method = "POST",
                        .path = "/v2/ids/Users/emails",
                        .body = platform::json::encode(addresses),
                        .sendsJson = true},
                       {200},
                       {.failed = "Could not get user. Error ",
                        .status = "Could not get UUID for user. Status code from UAA "});
  // A body cut short is not reported by itself: the part read is decoded,
  // and the decoder tells whether it was enough.
  return decodeOrFinish<records::userResponse>(console, response,
                                               {.undecodable = "failed to unmarshal response: "});
}

// The ids of the candidates of origin "uaa", each once, in the answer's
// order. Every one must read as a UUID before any record is asked for.
std::vector<std::string> candidateIds(platform::console::Console& console,
                                      const records::userResponse& answer) {
  std::vector<std::string> ids;
  std::set<std::string> seen;
  for (const records::userResponseItem& candidate : answer) {
    if (candidate.Origin != "uaa") continue;
    if (!platform::text::parseUuid(candidate.ID)) finish(console, "Invalid User\n");
    // A user listing the address twice is still one user.
    if (seen.insert(candidate.ID).second) ids.push_back(candidate.ID);
  }
  return ids;
}

// The name on the record of the user with this id; nothing when the server
// knows no such user, or answers with another user's record. Any other
// failure ends the run.
std::optional<std::string> recordedName(platform::console::Console& console,
                                        const BearerClient& uaa, const std::string& id) {
  const auto response = exchangeOrFinish(console, uaa,
                                         {.method = "GET",
                                          .path = "/Users/" + platform::text::escapePathSegment(id),
                                          .acceptsJson = true},
                                         {200, 404},
                                         {.failed = "Could not get user. Error ",
                                          .status = "Could not get user. Status code from UAA ",
                                          .lineEnd = "\n"});
  if (response.status == 404) return std::nullopt;
  // The name decides what is changed: a record cut short is not trusted
  // however much of it decodes.
  auto record = decodeOrFinish<records::scimUserName>(
      console, response,
      {.undecodable = "Could not get user. Error could not unmarshal user record from UAA: ",
       .cutShort = "Could not get user. Error "});
  // The change goes to the id asked for; a record of some other id says
  // nothing about that one.
  if (record.ID != id) return std::nullopt;
  return std::move(record.UserName);
}

std::string joinedIds(const std::vector<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids) {
    if (!out.empty()) out += ", ";
    out += platform::text::visibleText(id);
  }
  return out;
}

}  // namespace

std::string getUserID(platform::console::Console& console, const BearerClient& uaa,
                      const std::string& username) {
  // The lookup answers every user that lists the address among its e-mails,
  // another user's name included, and users of other origins (a directory's
  // human users). Only the zone's own user of that name is ours to change:
  // the one named byte for byte, else the one named so but for the letter
  // case of ASCII. Unicode case folding would let a look-alike name in (the
  // Kelvin sign K for K, the long s for s), and so another user be changed.
  std::vector<std::string> exact;
  std::vector<std::string> asciiCase;
  for (const std::string& id : candidateIds(console, lookUpCandidates(console, uaa, username))) {
    const std::optional<std::string> name = recordedName(console, uaa, id);
    if (!name) continue;
    if (*name == username) {
      exact.push_back(id);
    } else if (platform::text::asciiEqualsIgnoringCase(*name, username)) {
      asciiCase.push_back(id);
    }
  }
  const std::vector<std::string>& named = exact.empty() ? asciiCase : exact;
  if (named.empty()) finish(console, "User not found\n");
  if (named.size() > 1) {
    finish(console, "More than one user answers to " + platform::text::visibleText(username) +
                        ": " + joinedIds(named) + "\n");
  }
  return named.front();
}

}  // namespace kestrel::cmd
