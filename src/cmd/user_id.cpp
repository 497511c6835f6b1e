#include "cmd/user_id.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cmd/checked_exchange.h"
#include "platform/text/ascii.h"
#include "platform/text/escape.h"
#include "platform/text/quote.h"
#include "platform/text/uuid.h"
#include "records/scim_user_name.h"
#include "records/user_response_item.h"

namespace kestrel::cmd {
namespace {

// Each candidate costs a record read; a zone's own users share an address
// a few times at most, so an answer naming more is not worth that many
// requests.
constexpr std::size_t kMostCandidates = 100;

using Kind = ExchangeFailure::Kind;

// The ids of the candidates of origin "uaa", each once, in the answer's
// order. Every one must read as a UUID before any record is asked for.
Checked<std::vector<std::string>> candidateIds(const records::userResponse& answer,
                                               const std::string& username) {
  using Ids = Checked<std::vector<std::string>>;
  std::vector<std::string> ids;
  std::set<std::string> seen;
  for (const records::userResponseItem& candidate : answer) {
    if (candidate.Origin != "uaa") continue;
    if (!platform::text::parseUuid(candidate.ID)) {
      return Ids::failed({Kind::kAnswer, 0, "Invalid User\n"});
    }
    // A user listing the address twice is still one user.
    if (seen.insert(candidate.ID).second) ids.push_back(candidate.ID);
  }
  if (ids.size() > kMostCandidates) {
    return Ids::failed({Kind::kAnswer, 0,
                        "Could not get user. Error more than " + std::to_string(kMostCandidates) +
                            " users answer to " + platform::text::visibleText(username) + "\n"});
  }
  return {std::move(ids)};
}

// The name on the record of the user with this id; nothing when the server
// knows no such user, or answers with another user's record.
Checked<std::optional<std::string>> recordedName(const BearerClient& uaa, const std::string& id) {
  using Name = Checked<std::optional<std::string>>;
  auto response = checkedExchange(uaa,
                                  {.method = "GET",
                                   .path = "/Users/" + platform::text::escapePathSegment(id),
                                   .acceptsJson = true},
                                  {200, 404},
                                  {.failed = "Could not get user. Error ",
                                   .status = "Could not get user. Status code from UAA ",
                                   .lineEnd = "\n"});
  if (!response.ok()) return Name::failed(std::move(response.failure));
  if (response.value->status == 404) return {std::optional<std::string>()};
  // The name decides what is changed: a record cut short is not trusted
  // however much of it decodes.
  auto record = decodeChecked<records::scimUserName>(
      *response.value,
      {.undecodable = "Could not get user. Error could not unmarshal user record from UAA: ",
       .cutShort = "Could not get user. Error "});
  if (!record.ok()) return Name::failed(std::move(record.failure));
  // The change goes to the id asked for; a record of some other id says
  // nothing about that one.
  if (record.value->ID != id) return {std::optional<std::string>()};
  return {std::optional<std::string>(std::move(record.value->UserName))};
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

Checked<records::userResponse> lookUpCandidates(const BearerClient& uaa,
                                                const std::vector<std::string>& addresses) {
  auto response = checkedExchange(uaa,
                                  {.method = "POST",
                                   .path = "/v2/ids/Users/emails",
                                   .body = platform::json::encode(addresses),
                                   .sendsJson = true},
                                  {200},
                                  {.failed = "Could not get user. Error ",
                                   .status = "Could not get UUID for user. Status code from UAA "});
  if (!response.ok()) return Checked<records::userResponse>::failed(std::move(response.failure));
  // A body cut short is not reported by itself: the part read is decoded,
  // and the decoder tells whether it was enough.
  return decodeChecked<records::userResponse>(*response.value,
                                              {.undecodable = "failed to unmarshal response: "});
}

Checked<std::string> userIdAmong(const BearerClient& uaa, const std::string& username,
                                 const records::userResponse& candidates) {
  using Id = Checked<std::string>;
  // The lookup answers every user that lists the address among its e-mails,
  // another user's name included, and users of other origins (a directory's
  // human users). Only the zone's own user of that name is ours to change:
  // the one named byte for byte, else the one named so but for the letter
  // case of ASCII. Unicode case folding would let a look-alike name in (the
  // Kelvin sign K for K, the long s for s), and so another user be changed.
  auto ids = candidateIds(candidates, username);
  if (!ids.ok()) return Id::failed(std::move(ids.failure));
  std::vector<std::string> exact;
  std::vector<std::string> asciiCase;
  for (const std::string& id : *ids.value) {
    auto name = recordedName(uaa, id);
    if (!name.ok()) return Id::failed(std::move(name.failure));
    if (!*name.value) continue;
    if (**name.value == username) {
      exact.push_back(id);
    } else if (platform::text::asciiEqualsIgnoringCase(**name.value, username)) {
      asciiCase.push_back(id);
    }
  }
  const std::vector<std::string>& named = exact.empty() ? asciiCase : exact;
  if (named.empty()) return Id::failed({Kind::kNotFound, 0, "User not found\n"});
  if (named.size() > 1) {
    return Id::failed({Kind::kAnswer, 0,
                       "More than one user answers to " + platform::text::visibleText(username) +
                           ": " + joinedIds(named) + "\n"});
  }
  return {named.front()};
}

Checked<std::string> lookUpUserID(const BearerClient& uaa, const std::string& username) {
  auto candidates = lookUpCandidates(uaa, {username});
  if (!candidates.ok()) return Checked<std::string>::failed(std::move(candidates.failure));
  return userIdAmong(uaa, username, *candidates.value);
}

std::string getUserID(platform::console::Console& console, const BearerClient& uaa,
                      const std::string& username) {
  return valueOrFinish(console, lookUpUserID(uaa, username));
}

}  // namespace kestrel::cmd
