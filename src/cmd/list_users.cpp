#include "cmd/list_users.h"

#include "cmd/new_request.h"
#include "cmd/program.h"
#include "platform/console/color_line.h"
#include "platform/http/client.h"
#include "platform/json/stream_decode.h"
#include "platform/process/run_end.h"
#include "platform/text/quote.h"
#include "platform/text/unicode.h"

namespace kestrel::cmd {
namespace {

// Gathers the lines of one page so that they reach the console in one write
// rather than one system call per user; everything else passes through.
// flush() hands them on; it is never left to a destructor, since a write
// that fails ends the run by unwinding.
class PageOutput final : public platform::console::Console {
 public:
  explicit PageOutput(Console& console) : console_(console) {}

  void out(std::string_view text) override { text_ += text; }
  void err(std::string_view text) override { console_.err(text); }
  void flush() override {
    if (text_.empty()) return;
    console_.out(text_);
    text_.clear();
  }
  int readByte() override { return console_.readByte(); }
  bool inputIsTerminal() override { return console_.inputIsTerminal(); }
  bool outputIsTerminal() override { return console_.outputIsTerminal(); }
  std::string readNoEcho() override { return console_.readNoEcho(); }

 private:
  Console& console_;
  std::string text_;
};

[[noreturn]] void failListing(platform::console::Console& console, const std::string& cause) {
  console.out("Could not list machine users. " + platform::text::visibleText(cause) + "\n");
  platform::process::endRun(1);
}

}  // namespace

void runListUsers(Program& program) {
  using platform::console::Color;
  const std::string token = program.operations.getToken(*program.state.selectedZone);
  auto& console = *program.services.console;
  const bool colorOn = program.state.colorOn;

  platform::console::colorLine(console, Color::Cyan, colorOn, "Machine users in the zone:");
  for (std::int64_t start = kListFirstIndex;;) {
    int status = 0;
    const auto page = getUsers(program, token, start, kListPageSize, &status);
    if (!page) {
      failListing(console, status != 0 && status != 200
                               ? "Status code from UAA " + std::to_string(status)
                               : "Error " + page.error().text());
    }
    {
      PageOutput lines(console);
      for (const auto& user : page->Resources) {
        if (user.Origin == "uaa") {
          platform::console::colorLine(lines, Color::Cyan, colorOn,
                                       platform::text::visibleText(getEmail(user)));
        }
      }
      lines.flush();
    }
    const auto held = static_cast<std::int64_t>(page->Resources.size());
    // A server may answer fewer users than asked for; the next page starts
    // after the last one received, so none is skipped.
    if (held == 0) {
      if (start > page->Page.TotalResults) return;
      failListing(console, "Error UAA answered no users at start index " + std::to_string(start) +
                               " of " + std::to_string(page->Page.TotalResults));
    }
    start += held;
    if (start > page->Page.TotalResults) return;
  }
}

platform::text::Result<uaasvc::PaginatedUserList> getUsers(Program& program,
                                                           const std::string& token,
                                                           std::int64_t startIndex,
                                                           std::int64_t count, int* status) {
  const auto& zone = program.state.selectedZone;
  const std::string loginURL = zone ? zone->LoginURL : std::string();
  auto request = newRequest("GET", loginURL + "/Users?startIndex=" + std::to_string(startIndex) +
                                       "&count=" + std::to_string(count));
  if (!request) return request.error();
  request->headers.push_back({"Authorization", "Bearer " + token});
  request->headers.push_back({"Accept", "application/json"});

  platform::http::Client client(program.services.transport());
  const auto response = client.send(*request);
  if (!response) return response.error();
  if (status) *status = response->status;
  if (response->status != 200) {
    return platform::text::Error("did not get a 200 response from UAA");
  }
  if (response->bodyError) return *response->bodyError;
  // Read in place: a page is about 50 kB, and a long listing reads
  // thousands of them.
  auto page = platform::json::decodeInPlace<uaasvc::PaginatedUserList>(response->body);
  if (!page)
    return platform::text::Error::wrap("could not unmarshal response from UAA: ", page.error());
  return page;
}

const std::string& getEmail(const uaasvc::UaaUser& user) {
  for (const auto& email : user.Emails) {
    if (platform::text::equalFold(email.Value, user.UserName)) return email.Value;
  }
  return user.UserName;
}

}  // namespace kestrel::cmd
