/*
 * Runs the list command and its page helpers against a scripted transport and compares output,
 * status and the start indexes asked for. Most listing tests go through list(), which answers each
 * request from a Zone: a start index with its own Answer gets that one, any other a page generated
 * from the zone's total. Output is compared as text in page order, while the requests are sorted
 * first, because pages after a full first one are fetched concurrently. Tests that need their own
 * token, colour, console or timing set up a CmdRig directly.
 */
#include "cmd/list_users.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "cmd/cmd_test_rig.h"
#include "gcc_restrict_warning.h"

namespace kestrel::cmd {
namespace {

using testing::CmdRig;

// Expected error texts below spell this address out in full, so they have to change with it.
constexpr char kLoginURL[] = "https://alpha.uaa.example";
constexpr char kHeader[] = "Machine users in the zone:\n";

std::string user(const std::string& userName, const std::string& origin = "uaa",
                 const std::string& emails = "[]") {
  return R"({"userName":")" + userName + R"(","origin":")" + origin + R"(","emails":)" + emails +
         "}";
}

// A page holding users start..start+count-1 named "u<i>", all of origin
// "uaa", and then `tail` (the paging keys after "resources").
std::string pageOf(std::int64_t start, std::int64_t count, const std::string& tail) {
  std::string resources;
  for (std::int64_t i = start; i < start + count; ++i) {
    if (!resources.empty()) resources += ",";
    KESTREL_GCC_RESTRICT_FALSE_POSITIVE_BEGIN
    resources += user("u" + std::to_string(i));
    KESTREL_GCC_RESTRICT_FALSE_POSITIVE_END
  }
  // `tail` follows the closing bracket directly, so it is either empty, for a page that states no
  // total, or starts with a comma.
  return R"({"resources":[)" + resources + "]" + tail + "}";
}

// The same as far as the total goes, with its start index and total.
std::string generatedPage(std::int64_t start, std::int64_t count, std::int64_t total) {
  // The count is cut to what the zone still holds: start 201, count 100, total 250 gives min(100,
  // 50) = 50 users. A start past the total, such as 301 of 250, comes out negative and is raised
  // to 0, an empty page.
  KESTREL_GCC_RESTRICT_FALSE_POSITIVE_BEGIN
  return pageOf(
      start, std::max<std::int64_t>(0, std::min(count, total - start + 1)),
      R"(,"startIndex":)" + std::to_string(start) + R"(,"totalResults":)" + std::to_string(total));
  KESTREL_GCC_RESTRICT_FALSE_POSITIVE_END
}

std::int64_t startIndexOf(const std::string& url) {
  const auto at = url.find("startIndex=");
  // Skips the 11 characters of "startIndex="; stoll then stops at the "&", so
  // "startIndex=101&count=100" gives 101. The address must contain the parameter, as there is no
  // check for it.
  return std::stoll(url.substr(at + 11));
}

// The zone's pages: generated ones for `total` users, except where a start
// index has its own answer.
struct Answer {
  int status;
  std::string body;
  std::optional<std::string> cut = std::nullopt;  // set: the body breaks off, for this cause
};

struct Zone {
  // Feeds the generated pages only. An entry in `answers` states whatever total its own body
  // carries, which is how tests make two pages disagree.
  std::int64_t total = 0;
  std::map<std::int64_t, Answer> answers;
};

struct Listing {
  std::string out;
  // The status the run was ended with, or -1 when runListUsers returned by itself, as it does
  // after a complete listing.
  int status;
  // Sorted, with repeats kept, so a page asked for twice shows up.
  std::vector<std::int64_t> starts;
};

Listing list(const Zone& zone) {
  CmdRig rig;
  rig.state.selectedZone = records::OrlanIdentityZone{};
  rig.state.selectedZone->LoginURL = kLoginURL;
  rig.operations.getToken = [](const records::OrlanIdentityZone& z) {
    return "token-for-" + z.LoginURL;
  };
  // May be called for several pages at once; it only reads `zone`, so it takes no lock.
  rig.transport->fallback = [&](const platform::http::Request& r) {
    const std::int64_t start = startIndexOf(r.url);
    const auto own = zone.answers.find(start);
    if (own != zone.answers.end()) {
      const Answer& a = own->second;
      std::optional<platform::Error> cut;
      if (a.cut) cut = platform::Error(*a.cut);
      return platform::Result<platform::http::Response>(
          platform::http::Response{a.status, {}, a.body, cut});
    }
    // The page size is fixed here rather than read from the request, so it has to agree with
    // kListPageSize for a generated page to count as full.
    return platform::Result<platform::http::Response>(
        platform::http::Response{200, {}, generatedPage(start, 100, zone.total)});
  };
  Listing listing;
  listing.status = rig.run([&] { runListUsers(rig.services, rig.state, rig.operations); });
  listing.out = rig.console.outText();
  // Pages after the first are fetched several at a time, so the order in
  // which they were asked for is not fixed.
  for (const auto& r : rig.transport->requests) listing.starts.push_back(startIndexOf(r.url));
  std::sort(listing.starts.begin(), listing.starts.end());
  return listing;
}

// Pages after a full first one are fetched ahead: `starts` holds every page
// in `asked`, and beyond those only pages in `mayAsk` (fetched ahead of a
// failure or of a total that shrank, and never printed).
void expectAsked(const Listing& l, const std::vector<std::int64_t>& asked,
                 const std::vector<std::int64_t>& mayAsk = {}) {
  // Exactly one: a page that was fetched ahead and then fetched again by the loop would fail here.
  for (const auto start : asked) {
    EXPECT_EQ(std::count(l.starts.begin(), l.starts.end(), start), 1) << start;
  }
  for (const auto start : l.starts) {
    const bool known = std::count(asked.begin(), asked.end(), start) != 0 ||
                       std::count(mayAsk.begin(), mayAsk.end(), start) != 0;
    EXPECT_TRUE(known) << start;
  }
}

// Gives an empty string when `to` is below `from`; the zone with a total of 0 relies on that
// through lines(1, 0).
std::string lines(std::int64_t from, std::int64_t to) {
  std::string out;
  KESTREL_GCC_RESTRICT_FALSE_POSITIVE_BEGIN
  for (std::int64_t i = from; i <= to; ++i) out += "u" + std::to_string(i) + "\n";
  KESTREL_GCC_RESTRICT_FALSE_POSITIVE_END
  return out;
}

TEST(RunListUsersTest, PagesWhileTheNextStartIsWithinTheTotal) {
  struct Case {
    std::int64_t total;
    std::vector<std::int64_t> starts;
  };
  // The page starts follow from the last index computed after a full first page. For 250 it is 101
  // + (250 - 101) / 100 * 100 = 201; for 101 it is 101 + 0 = 101. With a total of 100 the next
  // start, 101, is already past the total, so the listing ends before anything is fetched ahead.
  const std::vector<Case> cases = {
      {0, {1}},
      {1, {1}},
      {100, {1}},
      {101, {1, 101}},
      {200, {1, 101}},
      {250, {1, 101, 201}},
      // More pages than are fetched at once: each asked for once, printed in order.
      {1000, {1, 101, 201, 301, 401, 501, 601, 701, 801, 901}},
  };
  for (const auto& c : cases) {
    const Listing l = list({c.total, {}});
    EXPECT_EQ(l.starts, c.starts) << c.total;
    EXPECT_EQ(l.out, kHeader + lines(1, c.total)) << c.total;
    EXPECT_EQ(l.status, -1) << c.total;
  }
}

TEST(RunListUsersTest, AShortPageAdvancesByWhatItHeld) {
  // A server that caps its pages below the count asked for: the next page
  // starts after the last user received, so none is skipped.
  const Listing l = list({150,
                          {{1,
                            {200, R"({"resources":[)" + user("a") + "," + user("b", "ldap") +
                                      R"(],"totalResults":150})"}}}});
  // The first page holds two users, and the ldap one counts although it is not printed, so the
  // next start is 3. That page holds 100, giving 103, and the last holds 48, giving 151, past the
  // total of 150. A first page that is not full starts no fetching ahead, so the requests are
  // known exactly.
  EXPECT_EQ(l.starts, (std::vector<std::int64_t>{1, 3, 103}));
  EXPECT_EQ(l.out, kHeader + std::string("a\n") + lines(3, 150));
  EXPECT_EQ(l.status, -1);
}

TEST(RunListUsersTest, AnEmptyPageWithinTheTotalFails) {
  // Without this, a server that keeps answering nothing would be asked for
  // the same page for ever, or its users silently skipped.
  const Listing l = list({250, {{101, {200, R"({"resources":[],"totalResults":250})"}}}});
  // The first page states 250, so 101 and 201 are both due to be fetched ahead; whether 201 was
  // already asked for when page 101 fails depends on timing.
  expectAsked(l, {1, 101}, {201});
  EXPECT_EQ(l.out, kHeader + lines(1, 100) +
                       "Could not list machine users. Error UAA answered no users at start index "
                       "101 of 250\n");
  EXPECT_EQ(l.status, 1);
}

TEST(RunListUsersTest, WithoutAUsableTotalOnlyAShortPageEndsTheListing) {
  // A total that is absent, null, negative or below the users received so
  // far counts nothing: a full page might have more behind it.
  const std::string fail = "Could not list machine users. Error UAA answered a full page at ";
  struct Case {
    std::string name;
    std::map<std::int64_t, Answer> answers;
    std::string out;  // after the header
    int status;
  };
  // Users are printed before the total is judged, so a failing page's own lines still appear. A
  // full first page with total 0 fails because 0 < 1 + 100 - 1 and 100 users is not short. The
  // empty first page ends normally, as start 1 is past a total of 0. The short second page states
  // no positive total, so it is not held against the first page's 250; its 50 users are fewer than
  // 100, which ends the listing.
  const std::vector<Case> cases = {
      {"full first page, no total",
       {{1, {200, pageOf(1, 100, "")}}},
       lines(1, 100) + fail + "start index 1 without a usable totalResults\n",
       1},
      {"full first page, total null",
       {{1, {200, pageOf(1, 100, R"(,"totalResults":null)")}}},
       lines(1, 100) + fail + "start index 1 without a usable totalResults\n",
       1},
      {"full first page, negative total",
       {{1, {200, pageOf(1, 100, R"(,"totalResults":-1)")}}},
       lines(1, 100) + fail + "start index 1 without a usable totalResults\n",
       1},
      {"full first page, total 0",
       {{1, {200, pageOf(1, 100, R"(,"totalResults":0)")}}},
       lines(1, 100) + fail + "start index 1 without a usable totalResults\n",
       1},
      {"full second page, no total",
       {{101, {200, pageOf(101, 100, "")}}},
       lines(1, 200) + fail + "start index 101 without a usable totalResults\n",
       1},
      {"short first page, no total", {{1, {200, pageOf(1, 3, "")}}}, lines(1, 3), -1},
      {"empty first page, no total", {{1, {200, pageOf(1, 0, "")}}}, "", -1},
      {"short second page, total null",
       {{101, {200, pageOf(101, 50, R"(,"totalResults":null)")}}},
       lines(1, 150),
       -1},
  };
  for (const auto& c : cases) {
    // The 250 matters only to the cases answering at 101: it makes their generated first page
    // full, with a usable total.
    const Listing l = list({250, c.answers});
    EXPECT_EQ(l.out, kHeader + c.out) << c.name;
    EXPECT_EQ(l.status, c.status) << c.name;
    const bool secondPage = c.answers.count(101) != 0;
    if (secondPage) {
      expectAsked(l, {1, 101}, {201});
    } else {
      // All the other cases finish at the first page, before any fetching ahead is set up.
      EXPECT_EQ(l.starts, std::vector<std::int64_t>{1}) << c.name;
    }
  }
}

TEST(RunListUsersTest, APageFarFullerThanAskedFails) {
  // Up to ten times the count is taken as it comes; beyond that the page is
  // refused before any of it is printed.
  const Listing within = list({1000, {{1, {200, generatedPage(1, 1000, 1000)}}}});
  // A page of 1000 equals the limit of 10 * 100 and passes, as the check is a strict greater-than.
  // The next start is then 1001, past the total, so no second page is asked for.
  EXPECT_EQ(within.out, kHeader + lines(1, 1000));
  EXPECT_EQ(within.status, -1);

  // One user over the limit. The stated total agrees with what the page holds, so it is the count
  // alone that has the page refused.
  const Listing beyond = list({1001, {{1, {200, generatedPage(1, 1001, 1001)}}}});
  EXPECT_EQ(beyond.out, kHeader + std::string("Could not list machine users. Error UAA answered "
                                              "1001 users at start index 1 where 100 were "
                                              "asked for\n"));
  EXPECT_EQ(beyond.status, 1);
  EXPECT_EQ(beyond.starts, std::vector<std::int64_t>{1});
}

TEST(RunListUsersTest, ALaterPageStatingAnotherTotalEndsTheListing) {
  // Users added or removed between two pages shift every later index: some
  // would be skipped or shown twice. Nothing of the page that tells is shown.
  const std::string fail =
      "Could not list machine users. Error the zone changed during the listing ";
  struct Case {
    std::string name;
    Zone zone;
    std::string out;  // after the header
  };
  // The zone's total and the one in the single scripted page differ, so the change shows at the
  // first page after the other total was stated. The last case depends on the order of checks in
  // runListUsers: the totals are compared before the empty page is judged. The other way round,
  // start 101 would be past the new total of 100 and the listing would end as if complete, 150
  // users short of the first total.
  const std::vector<Case> cases = {
      {"fewer at the second page",
       {150, {{1, {200, generatedPage(1, 100, 300)}}}},
       lines(1, 100) + fail +
           "(totalResults 300 at start index 1, 150 at start index 101); list it again\n"},
      {"more at the third page",
       {250, {{201, {200, generatedPage(201, 100, 251)}}}},
       lines(1, 200) + fail +
           "(totalResults 250 at start index 1, 251 at start index 201); list it again\n"},
      {"one fewer after a short first page",
       {249, {{1, {200, generatedPage(1, 50, 250)}}}},
       lines(1, 50) + fail +
           "(totalResults 250 at start index 1, 249 at start index 51); list it again\n"},
      {"an empty page past a total that shrank",
       {250, {{101, {200, R"({"resources":[],"totalResults":100})"}}}},
       lines(1, 100) + fail +
           "(totalResults 250 at start index 1, 100 at start index 101); list it again\n"},
  };
  for (const auto& c : cases) {
    // The starts are not compared: after a full first page, how many pages were asked for ahead of
    // the failure depends on timing.
    const Listing l = list(c.zone);
    EXPECT_EQ(l.out, kHeader + c.out) << c.name;
    EXPECT_EQ(l.status, 1) << c.name;
  }
}

TEST(RunListUsersTest, AShortPageAfterTheFirstLeavesThePagesFetchedAhead) {
  // The second page holds 50 users: the pages fetched ahead at 201 and 301
  // no longer fit, and the listing goes on from 151 one page at a time.
  const Listing l = list({350, {{101, {200, generatedPage(101, 50, 350)}}}});
  EXPECT_EQ(l.out, kHeader + lines(1, 350));
  EXPECT_EQ(l.status, -1);
  // The first page plans 101, 201 and 301. Page 101 holds 50, so the loop needs 151; that page
  // holds 100 and leads to 251, whose 100 users lead to 351, past the total. The planned 201 and
  // 301 may have been asked for, but their users are printed only as part of 151 and 251.
  expectAsked(l, {1, 101, 151, 251}, {201, 301});
}

TEST(RunListUsersTest, AFailedPageEndsTheRunWithItsCause) {
  struct Case {
    std::string name;
    Answer answer;
    std::string line;
  };
  const std::string fail = "Could not list machine users. ";
  const std::string unmarshal = fail + "Error could not unmarshal response from UAA: ";
  // A status other than 200 names the failure even when the body broke off too, because the status
  // is looked at before the body's read error. With status 200 a broken body fails without being
  // decoded, here although its text is complete JSON. The transport supplies only "connection
  // reset"; the method and address in front of it are added on the way up.
  const std::vector<Case> cases = {
      {"status 500", {500, "{}"}, fail + "Status code from UAA 500\n"},
      {"status 204", {204, ""}, fail + "Status code from UAA 204\n"},
      {"body cut short",
       {200, generatedPage(101, 100, 250), "connection reset"},
       fail + "Error Get \"https://alpha.uaa.example/Users?startIndex=101&count=100\": connection "
              "reset\n"},
      {"status 500, body cut short",
       {500, "", "connection reset"},
       fail + "Status code from UAA 500\n"},
      {"not JSON",
       {200, "<html>"},
       unmarshal + "json: syntax error at byte 1: unexpected character\n"},
      {"bad meta.created",
       {200,
        R"({"resources":[{"userName":"x","origin":"uaa","meta":{"created":"yesterday"}}],"totalResults":250})"},
       unmarshal +
           "json: cannot decode \"yesterday\" into field \"resources.meta.created\" of type "
           "date-time: not RFC 3339\n"},
      {"fractional total",
       {200, R"({"resources":[],"totalResults":250.5})"},
       unmarshal + "json: cannot decode number 250.5 into field \"totalResults\" of type int64\n"},
  };
  for (const auto& c : cases) {
    // Failing at 101 rather than at 1 also shows that lines already printed stay in the output
    // ahead of the failure line.
    const Listing l = list({250, {{101, c.answer}}});
    expectAsked(l, {1, 101}, {201});
    EXPECT_EQ(l.out, kHeader + lines(1, 100) + c.line) << c.name;
    EXPECT_EQ(l.status, 1) << c.name;
  }
}

// A console whose standard output fails from its `failsAt`-th write on.
class FailingOutput : public kestrel::testing::FakeConsole {
 public:
  explicit FailingOutput(int failsAt) : failsAt_(failsAt) {}
  void out(std::string_view text) override {
    // Counts before comparing: with 3, two writes go through and the third ends the run with its
    // text dropped. A limit of 0 would end the run at the first write, which is why the test
    // installs this console only for a positive number.
    if (++writes_ >= failsAt_) platform::process::endRun(1);
    FakeConsole::out(text);
  }

 private:
  int failsAt_;
  int writes_ = 0;
};

TEST(RunListUsersTest, AnEndedListingLeavesNoFetchBehind) {
  // Of the pages fetched ahead, 201 and 301 stall until they are cancelled
  // (or 30 s); the run ends at page 101, by its failure or by a write that
  // fails, and must not wait for them.
  struct Case {
    std::string name;
    bool pageFails;
    int failingWrite;  // 0: none
  };
  const std::vector<Case> cases = {
      {"page 101 fails", true, 0},
      // The header, page 1, page 101.
      {"page 101 cannot be written", false, 3},
  };
  for (const auto& c : cases) {
    CmdRig rig;
    FailingOutput failing(c.failingWrite);
    if (c.failingWrite > 0) {
      // Both routes to the output are switched, since the header goes out through services.console
      // and the users through services.results; the count up to the third write has to see them
      // all.
      rig.services.results = std::make_unique<Results>(failing);
      rig.services.console = &rig.services.results->lines();
    }
    rig.operations.getToken = [](const records::OrlanIdentityZone&) { return "t"; };
    // Guards `started` and `cancelled`, which the fetches running ahead fill at the same time.
    std::mutex lock;
    std::vector<std::int64_t> started;
    std::vector<std::int64_t> cancelled;
    rig.transport->fallback = [&](const platform::http::Request& r) {
      using Result = platform::Result<platform::http::Response>;
      const std::int64_t start = startIndexOf(r.url);
      if (start == 101 && c.pageFails) return Result(platform::Error("connection refused"));
      if (start <= 101) {
        // A total of 400 puts the last page at 101 + 299 / 100 * 100 = 301, so 101, 201 and 301
        // are fetched ahead: three pages, within the four allowed in flight.
        return Result(platform::http::Response{200, {}, generatedPage(start, 100, 400)});
      }
      {
        // The block ends the lock before the wait below; held any longer, it would keep the other
        // stalled fetch from recording its start.
        const std::lock_guard guard(lock);
        started.push_back(start);
      }
      for (int i = 0; i < 3000; ++i) {
        // Only askUsersPage attaches a cancellation to its request here, hence the test for null
        // before asking it.
        if (r.cancellation != nullptr && r.cancellation->cancelled()) {
          const std::lock_guard guard(lock);
          cancelled.push_back(start);
          return Result(platform::Error("cancelled"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return Result(platform::Error("stalled for 30 s"));
    };
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(rig.run([&] { runListUsers(rig.services, rig.state, rig.operations); }), 1) << c.name;
    // Far below the 3000 waits of 10 ms, 30 s in all, that a fetch left uncancelled would take,
    // yet loose enough for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10)) << c.name;
    // On a loaded machine a fetch ahead may not have reached the transport
    // when the run ends; every one that did was cancelled.
    std::sort(started.begin(), started.end());
    // Read without the lock, which relies on the fetches having finished by the time the run
    // returned. The same holds for the lambda's references to these locals.
    std::sort(cancelled.begin(), cancelled.end());
    EXPECT_EQ(cancelled, started) << c.name;
    for (const std::int64_t s : started) EXPECT_TRUE(s == 201 || s == 301) << c.name << " " << s;
    // In the other case the lines went to `failing`, so the rig's own console has nothing to
    // compare.
    if (c.pageFails) {
      EXPECT_EQ(rig.console.outText(),
                kHeader + lines(1, 100) +
                    "Could not list machine users. Error Get "
                    "\"https://alpha.uaa.example/Users?startIndex=101&count=100\": connection "
                    "refused\n")
          << c.name;
    }
  }
}

TEST(RunListUsersTest, OnlyOriginUaaInTheEmailsLetterCase) {
  // Four users, two of them printed: "ldap" is another origin, and "UAA" is left out as well
  // because the origin must match in letter case. The last one is printed as its second e-mail,
  // which equals the user name apart from case.
  const std::string users = user("plain@x.example") + "," + user("ldap@x.example", "ldap") + "," +
                            user("caps@x.example", "UAA") + "," +
                            user("Mixed@X.example", "uaa",
                                 R"([{"value":"other@x.example"},{"value":"mixed@x.EXAMPLE"}])");
  const Listing ok =
      list({3, {{1, {200, R"({"Resources":[)" + users + R"(],"TotalResults":3})"}}}});
  // The keys are written "Resources" and "TotalResults" here, so this also shows that the decoder
  // accepts them in another letter case.
  EXPECT_EQ(ok.out, std::string(kHeader) + "plain@x.example\nmixed@x.EXAMPLE\n");
  // The page states 3 but holds 4, so its total counts as unusable; with 4 users it is short, and
  // the listing ends without a second request.
  EXPECT_EQ(ok.starts, (std::vector<std::int64_t>{1}));

  // An e-mail that is not an object fails the whole page.
  const std::string bad = users + "," + user("none@x.example", "uaa", R"(["not-an-object"])");
  const Listing failed =
      list({3, {{1, {200, R"({"resources":[)" + bad + R"(],"totalResults":3})"}}}});
  // The valid users ahead of the bad one are not printed either, since a page is decoded whole
  // before any of it is shown.
  EXPECT_EQ(failed.out, kHeader + std::string("Could not list machine users. Error could not "
                                              "unmarshal response from UAA: json: cannot decode "
                                              "string into field \"resources.emails\" of type "
                                              "object\n"));
  EXPECT_EQ(failed.status, 1);
}

TEST(RunListUsersTest, ServerTextShownAsEscapes) {
  // In these raw strings the backslashes reach the JSON, where the decoder turns them into the
  // real control characters.
  const std::string users =
      user(R"(\u001b[2J\u001b]0;t\u0007@x.example)") + "," + user(R"(a@x.example\r\nb@x.example)") +
      "," + user(R"(\u202egnp.exe@x.example)") + "," +
      user(R"(m\u009b@x.example)", "uaa", R"([{"value":"M\u009b@X.example"}])") + "," +
      user(R"(t\tü \"q\" \\@x.example)");
  const Listing ok =
      list({5, {{1, {200, R"({"resources":[)" + users + R"(],"totalResults":5})"}}}});
  // The raw strings here are the printed escapes: the escape character becomes \x1b and the bell
  // \a. The fourth user shows the e-mail's capital M, as the match ignores case. The last name's
  // tab, ü, quotes and backslash come out unchanged.
  EXPECT_EQ(ok.out, std::string(kHeader) + R"(\x1b[2J\x1b]0;t\a@x.example)" + "\n" +
                        R"(a@x.example\r\nb@x.example)" + "\n" + R"(\u202egnp.exe@x.example)" +
                        "\n" + R"(M\u009b@X.example)" + "\n" + "t\tü \"q\" \\@x.example\n");
  EXPECT_EQ(ok.status, -1);

  // A cause made of the server's text too.
  const Listing failed = list({250, {{101, {200, "\x7f\xc2\x9b"}}}});
  // The first 100 users are already printed, so the comparison starts at the failure line. The
  // message gives the position of the bad byte and does not repeat the bytes.
  EXPECT_EQ(failed.out.substr(failed.out.find("Could not")),
            "Could not list machine users. Error could not unmarshal response from UAA: json: "
            "syntax error at byte 1: unexpected character\n");
}

TEST(RunListUsersTest, ColourWrapsEveryLine) {
  CmdRig rig;
  rig.state.colorOn = true;
  rig.state.selectedZone = records::OrlanIdentityZone{};
  rig.state.selectedZone->LoginURL = kLoginURL;
  rig.operations.getToken = [](const records::OrlanIdentityZone&) { return "t"; };
  rig.transport->reply(200, generatedPage(1, 100, 1));
  EXPECT_EQ(rig.run([&] { runListUsers(rig.services, rig.state, rig.operations); }), -1);
  // Each line opens and closes its own colour, and the reset comes after the newline.
  EXPECT_EQ(rig.console.outText(),
            "\x1b[36mMachine users in the zone:\n\x1b[0m\x1b[36mu1\n\x1b[0m");
}

TEST(RunListUsersTest, NoTokenEndsTheRunBeforeTheHeader) {
  CmdRig rig;
  rig.state.selectedZone = records::OrlanIdentityZone{};
  // The token is fetched before the header is written, so ending the run here leaves this line as
  // the only output and sends no request.
  rig.operations.getToken = [&](const records::OrlanIdentityZone&) -> std::string {
    rig.console.out("Could not get client token\n");
    platform::process::endRun(1);
  };
  EXPECT_EQ(rig.run([&] { runListUsers(rig.services, rig.state, rig.operations); }), 1);
  EXPECT_EQ(rig.console.outText(), "Could not get client token\n");
  EXPECT_TRUE(rig.transport->requests.empty());
}

TEST(GetUsersTest, RequestAndErrors) {
  CmdRig rig;
  rig.state.selectedZone = records::OrlanIdentityZone{};
  rig.state.selectedZone->LoginURL = "https://gamma.uaa.example/uaa/";
  // The six answers are used up in order by the six getUsers calls below; adding or moving a call
  // means doing the same here.
  rig.transport->reply(404, "{}");
  rig.transport->reply(200, "[]");
  rig.transport->fail("connection refused");
  rig.transport->reply(200, R"({"totalResults":7,"itemsPerPage":0,"startIndex":201})");
  rig.transport->replyCut(500, "", "connection reset");
  rig.transport->replyCut(200, R"({"totalResults":7})", "connection reset");

  int status = 0;
  const auto notFound = getUsers(rig.uaa("tok"), 201, 100, &status);
  ASSERT_FALSE(notFound);
  // The status is stored before it is judged, so the caller gets it along with the error.
  EXPECT_EQ(status, 404);
  EXPECT_EQ(notFound.error().text(), "did not get a 200 response from UAA");
  const auto array = getUsers(rig.uaa("tok"), 1, 100);
  ASSERT_FALSE(array);
  EXPECT_EQ(array.error().text(),
            "could not unmarshal response from UAA: json: cannot decode array into value of type "
            "object");
  // Reset so that the check after the call means something: with no answer the status is left
  // untouched, and 0 is what failListing takes as "no status came".
  status = 0;
  const auto refused = getUsers(rig.uaa("tok"), 1, 100, &status);
  ASSERT_FALSE(refused);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(
      refused.error().text(),
      "Get \"https://gamma.uaa.example/uaa//Users?startIndex=1&count=100\": connection refused");
  const auto page = getUsers(rig.uaa("tok"), 201, 100);
  // The body has no users and no "resources" key and still counts as a page; whether an empty page
  // is acceptable is decided in runListUsers.
  ASSERT_TRUE(page);
  EXPECT_EQ(page->Page.TotalResults, 7);
  EXPECT_EQ(page->Page.StartIndex, 201);
  // The status is looked at before the body is read.
  const auto cutError = getUsers(rig.uaa("tok"), 1, 100);
  ASSERT_FALSE(cutError);
  EXPECT_EQ(cutError.error().text(), "did not get a 200 response from UAA");
  // The text received is complete JSON, yet the read error wins and nothing is decoded.
  const auto cutPage = getUsers(rig.uaa("tok"), 1, 100);
  ASSERT_FALSE(cutPage);
  EXPECT_EQ(
      cutPage.error().text(),
      "Get \"https://gamma.uaa.example/uaa//Users?startIndex=1&count=100\": connection reset");

  const auto& r = rig.transport->requests[0];
  EXPECT_EQ(r.method, "GET");
  // The base ends in a slash and the path starts with one; both are kept, which gives the "//".
  EXPECT_EQ(r.url, "https://gamma.uaa.example/uaa//Users?startIndex=201&count=100");
  ASSERT_EQ(r.headers.size(), 2u);
  EXPECT_EQ(r.headers[0].name, "Authorization");
  EXPECT_EQ(r.headers[0].value, "Bearer tok");
  EXPECT_EQ(r.headers[1].name, "Accept");
  EXPECT_EQ(r.headers[1].value, "application/json");
}

TEST(GetEmailTest, FirstEmailEqualUnderCaseFolding) {
  struct Case {
    std::string userName;
    std::vector<std::string> emails;
    std::string printed;
  };
  const std::vector<Case> cases = {
      {"bot@x.example", {}, "bot@x.example"},
      {"bot@x.example", {"other@x.example"}, "bot@x.example"},
      {"Bot@X.example", {"bot@x.example"}, "bot@x.example"},
      {"bot@x.example", {"other@x.example", "BOT@x.example", "bot@x.example"}, "BOT@x.example"},
      {"bot@x.example", {"bot@x.example "}, "bot@x.example"},
      // Simple folding: the Kelvin sign folds to k, "ß" does not become "ss".
      {"\u212A@x.example", {"k@x.example"}, "k@x.example"},
      {"stra\u00DFe@x.example", {"STRASSE@x.example"}, "stra\u00DFe@x.example"},
      {"\u00C9T\u00C9@x.example", {"\u00E9t\u00E9@x.example"}, "\u00E9t\u00E9@x.example"},
  };
  for (const auto& c : cases) {
    records::UaaUser u;
    u.UserName = c.userName;
    // The second member plays no part in the choice, as getEmail compares Value alone.
    for (const auto& e : c.emails) u.Emails.push_back({e, false});
    // getEmail returns a reference into `u`, so the result is used while `u` is still alive.
    EXPECT_EQ(getEmail(u), c.printed) << c.userName;
  }
}

}  // namespace
}  // namespace kestrel::cmd
