#include "cmd/list_users.h"

#include <memory>
#include <new>
#include <optional>

#include "cmd/finish.h"
#include "cmd/pages_ahead.h"
#include "platform/console/color_line.h"
#include "platform/json/record.h"
#include "platform/text/quote.h"
#include "platform/text/unicode.h"

namespace kestrel::cmd {
namespace {

[[noreturn]] void failListing(platform::console::Console& console, const std::string& cause) {
  finish(console, "Could not list machine users. " + platform::text::visibleText(cause) + "\n");
}

}  // namespace

void runListUsers(Services& services, const RunState& state, const Operations& operations) {
  using platform::console::Color;
  auto& console = *services.console;
  Results& results = *services.results;
  const BearerClient uaa = zoneUaaClient(services, state, selectedZoneToken(state, operations));
  const bool colorOn = state.colorOn;
  const auto fetch = [&uaa](std::int64_t start) {
    int status = 0;
    auto body = fetchUsersPage(uaa, start, kListPageSize, &status);
    return PageAnswer{std::move(body), status};
  };
  // Made once the first page shows the total; declared before the loop so
  // that a run ending inside it cancels the fetches under way.
  std::optional<PagesAhead> ahead;

  // The first page's total, the one every later page is held to.
  std::int64_t firstTotal = 0;
  // Read into again page after page: after the first few, decoding a page
  // allocates nothing.
  platform::json::PullReader reader;
  records::PaginatedUserList page;

  platform::console::colorLine(console, Color::kCyan, colorOn, "Machine users in the zone:");
  for (std::int64_t start = kListFirstIndex;;) {
    std::optional<PageAnswer> taken = ahead ? ahead->take(start) : std::nullopt;
    const PageAnswer answer = taken ? std::move(*taken) : fetch(start);
    if (const auto read = readUsersPage(answer.body, page, reader); !read.ok()) {
      failListing(console, answer.status != 0 && answer.status != 200
                               ? "Status code from UAA " + std::to_string(answer.status)
                               : "Error " + read.error().text());
    }
    const auto held = static_cast<std::int64_t>(page.Resources.size());
    if (held > kListPageOverrun * kListPageSize) {
      failListing(console, "Error UAA answered " + std::to_string(held) + " users at start index " +
                               std::to_string(start) + " where " + std::to_string(kListPageSize) +
                               " were asked for");
    }
    const std::int64_t total = page.Page.TotalResults;
    // Index paging over a zone that gains or loses users meanwhile skips or
    // repeats some; a later page stating another total tells that it did,
    // and none of that page is shown. A later page stating no total (absent,
    // null, zero, negative) proves nothing and is judged as below.
    if (start == kListFirstIndex) {
      firstTotal = total;
    } else if (total > 0 && total != firstTotal) {
      failListing(console, "Error the zone changed during the listing (totalResults " +
                               std::to_string(firstTotal) + " at start index " +
                               std::to_string(kListFirstIndex) + ", " + std::to_string(total) +
                               " at start index " + std::to_string(start) + "); list it again");
    }
    results.userPage(page.Resources, colorOn);
    // A server may answer fewer users than asked for; the next page starts
    // after the last one received, so none is skipped.
    if (held == 0) {
      if (start > total) return results.usersEnd();
      failListing(console, "Error UAA answered no users at start index " + std::to_string(start) +
                               " of " + std::to_string(total));
    }
    // Without a total that counts the users received so far, only a short
    // page tells that the listing is whole; a full one may have more behind.
    if (total < start + held - 1) {
      if (held < kListPageSize) return results.usersEnd();
      failListing(console, "Error UAA answered a full page at start index " +
                               std::to_string(start) + " without a usable totalResults");
    }
    start += held;
    if (start > total) return results.usersEnd();
    // A full first page makes the rest predictable: the pages at every
    // further multiple of the page size up to the total.
    if (!ahead && held == kListPageSize && start == kListFirstIndex + kListPageSize) {
      const std::int64_t last = start + (total - start) / kListPageSize * kListPageSize;
      const auto ask = [&uaa](std::int64_t at, platform::http::Cancellation& cancellation) {
        return askUsersPage(uaa, at, kListPageSize, cancellation);
      };
      ahead.emplace(ask, start, kListPageSize, last, kListPagesInFlight);
    }
  }
}

namespace {

platform::Result<platform::http::Request> usersPageRequest(const BearerClient& uaa,
                                                           std::int64_t startIndex,
                                                           std::int64_t count) {
  return uaa.request({.method = "GET",
                      .path = "/Users?startIndex=" + std::to_string(startIndex) +
                              "&count=" + std::to_string(count),
                      .acceptsJson = true});
}

platform::Result<std::string> usersPageBody(platform::Result<platform::http::Response> response,
                                            int* status) {
  if (!response) return response.error();
  if (status) *status = response->status;
  if (response->status != 200) {
    return platform::Error("did not get a 200 response from UAA");
  }
  if (response->bodyError) return *response->bodyError;
  return std::move(response->body);
}

class PendingUsersPage final : public PendingPage {
 public:
  PendingUsersPage(const BearerClient& uaa, std::int64_t startIndex, std::int64_t count,
                   platform::http::Cancellation& cancellation) {
    auto request = usersPageRequest(uaa, startIndex, count);
    if (!request) {
      failed_ = request.error();
      return;
    }
    request->cancellation = &cancellation;
    call_.emplace(uaa.start(*request));
  }

  PageAnswer wait() override {
    if (failed_) return PageAnswer{*failed_, 0};
    int status = 0;
    auto body = usersPageBody(call_->wait(), &status);
    return PageAnswer{std::move(body), status};
  }

 private:
  std::optional<platform::Error> failed_;
  std::optional<platform::http::PendingCall> call_;
};

}  // namespace

platform::Result<std::string> fetchUsersPage(const BearerClient& uaa, std::int64_t startIndex,
                                             std::int64_t count, int* status) {
  auto request = usersPageRequest(uaa, startIndex, count);
  if (!request) return request.error();
  return usersPageBody(uaa.send(*request), status);
}

std::unique_ptr<PendingPage> askUsersPage(const BearerClient& uaa, std::int64_t startIndex,
                                          std::int64_t count,
                                          platform::http::Cancellation& cancellation) {
  return std::make_unique<PendingUsersPage>(uaa, startIndex, count, cancellation);
}

platform::Status readUsersPage(const platform::Result<std::string>& body,
                               records::PaginatedUserList& page,
                               platform::json::PullReader& reader) {
  if (!body) return body.error();
  // A page is the one answer big enough for its records to exhaust memory
  // (a body of 64 MiB makes a few hundred MiB of users); that fails the
  // listing like any other page.
  try {
    if (auto read = platform::json::decodeInto(*body, page, reader); !read.ok()) {
      return platform::Error::wrap("could not unmarshal response from UAA: ", read.error());
    }
    return {};
  } catch (const std::bad_alloc&) {
    return platform::Error("out of memory");
  }
}

platform::Result<records::PaginatedUserList> getUsers(const BearerClient& uaa,
                                                      std::int64_t startIndex, std::int64_t count,
                                                      int* status) {
  platform::json::PullReader reader;
  records::PaginatedUserList page;
  if (auto read = readUsersPage(fetchUsersPage(uaa, startIndex, count, status), page, reader);
      !read.ok()) {
    return read.error();
  }
  return page;
}

const std::string& getEmail(const records::UaaUser& user) {
  for (const auto& email : user.Emails) {
    if (platform::text::equalFold(email.Value, user.UserName)) return email.Value;
  }
  return user.UserName;
}

}  // namespace kestrel::cmd
