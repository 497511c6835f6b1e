// The list command: the machine users (origin "uaa") of the selected zone,
// read from its UAA server 100 at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cmd/bearer_client.h"
#include "cmd/operations.h"
#include "cmd/pages_ahead.h"
#include "cmd/run_state.h"
#include "cmd/services.h"
#include "platform/http/cancellation.h"
#include "platform/json/pull_reader.h"
#include "platform/result.h"
#include "records/paginated_user_list.h"
#include "records/uaa_user.h"

namespace kestrel::cmd {

inline constexpr std::int64_t kListPageSize = 100;
inline constexpr std::int64_t kListFirstIndex = 1;
// Pages fetched at once after the first: also the most connections a
// listing opens to the zone's server.
inline constexpr int kListPagesInFlight = 4;
// A page holding more users than this many times the count asked for is
// refused: no server pages like that, and a hostile one would have the
// listing hold far more than a page.
inline constexpr std::int64_t kListPageOverrun = 10;

// The action of `list`: the zone administrator token through the getToken
// slot, the header line, then the machine users as results (Results::userPage:
// one cyan line each, or JSON array elements), page after page.
// After a full first page the following pages are fetched up to
// kListPagesInFlight at a time; they are printed in order, and the output is
// the same as fetching them one after the other.
// The next page starts after the last user received (all origins counted),
// while that index is at most the last page's totalResults. A total below the
// users received so far (absent, null and negative ones among them) is no
// total: a short page without one is the last page. A page that fails, that
// holds no user while its start index is within the total, that is full but
// has no total, that holds more than kListPageOverrun times the users asked
// for, or that states a positive total other than the first page's (the
// zone changed meanwhile), ends the run with status 1 after the lines
// already printed, with one line:
//   "Could not list machine users. Status code from UAA <n>\n"  (not 200)
//   "Could not list machine users. Error <cause>\n"             (any other)
// the zone's change as "Error the zone changed during the listing
// (totalResults <first> at start index 1, <n> at start index <i>); list it
// again".
// The addresses and the cause are the server's text, printed as visibleText
// shows them.
void runListUsers(Services& services, const RunState& state, const Operations& operations);

// One page: GET <base>/Users?startIndex=<i>&count=<n> at the zone's UAA
// server, accepting JSON.
// Errors: the request or exchange error as the client gives it, "did not get
// a 200 response from UAA", the body's read error, "could not unmarshal
// response from UAA: <decoder's text>". `status`, when given, receives the
// answer's status code once one came.
platform::Result<records::PaginatedUserList> getUsers(const BearerClient& uaa,
                                                      std::int64_t startIndex, std::int64_t count,
                                                      int* status = nullptr);
// getUsers() in two steps: the exchange, giving the body, and its decoding
// ("out of memory" when the records do not fit) into `page`, reusing what it
// and `reader` hold from the page before (json::decodeInto).
platform::Result<std::string> fetchUsersPage(const BearerClient& uaa, std::int64_t startIndex,
                                             std::int64_t count, int* status = nullptr);
// fetchUsersPage's exchange started now and taken by PendingPage::wait
// (the body as fetchUsersPage gives it), obeying `cancellation`.
std::unique_ptr<PendingPage> askUsersPage(const BearerClient& uaa, std::int64_t startIndex,
                                          std::int64_t count,
                                          platform::http::Cancellation& cancellation);
platform::Status readUsersPage(const platform::Result<std::string>& body,
                               records::PaginatedUserList& page,
                               platform::json::PullReader& reader);

// The first e-mail equal to the user name under simple case folding, in the
// e-mail's own letter case; else the user name.
const std::string& getEmail(const records::UaaUser& user);

}  // namespace kestrel::cmd
