/*
 * Fixes the exact text that Results writes in both formats. One table covers the records rendered
 * in a single call, and a second feeds pages to userPage and compares each separate write. The
 * remaining tests cover where other lines go, how ChangeResult ends the run and what the flag
 * values mean. Expected strings are complete, so a change to key order, escaping or line ends
 * shows up as a failure.
 */
#include "cmd/results.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_console.h"
#include "run_status.h"

namespace kestrel::cmd {
namespace {

using kestrel::testing::FakeConsole;

// An active, unverified user whose password time is left unset, which is why the expected JSON
// below has "verified":false and "passwordLastModified":null. Passing another origin makes a user
// that listings must skip.
records::UaaUser user(std::string id, std::string name, std::vector<std::string> emails,
                      std::string origin = "uaa") {
  records::UaaUser u;
  u.ID = std::move(id);
  u.UserName = std::move(name);
  for (auto& e : emails) u.Emails.push_back({std::move(e), false});
  u.Origin = std::move(origin);
  u.Active = true;
  // The two times differ in form, one with a fraction and Z, the other with an offset. Both must
  // come out unchanged, which shows that they are copied and not reformatted.
  u.Meta.Created.text = "2023-02-03T10:00:00.000Z";
  u.Meta.LastModified.text = "2023-02-04T00:00:00+01:00";
  return u;
}

// Four strings in a row, so a swapped pair still compiles: subdomain, name, id, login URL.
records::OrlanIdentityZone zone(std::string subdomain, std::string name, std::string id,
                                std::string loginURL) {
  records::OrlanIdentityZone z;
  z.Zone.Subdomain = std::move(subdomain);
  z.Zone.Name = std::move(name);
  z.ID = std::move(id);
  z.LoginURL = std::move(loginURL);
  return z;
}

struct RenderCase {
  std::string name;
  OutputFormat format;
  // Makes the calls that state the record, on a Results whose format is already set.
  std::function<void(Results&)> state;
  std::string out;
};

TEST(ResultsTest, RendersEachRecordInEitherForm) {
  const ChangedUser created{"Created machine user bot@acme.example", "id-1", "bot@acme.example",
                            "alpha"};
  const ChangedUser noId{"Created machine user bot@acme.example", std::nullopt, "bot@acme.example",
                         "alpha"};
  const std::vector<records::OrlanIdentityZone> zones = {
      zone("Alpha", "Alpha (legacy)", "z-2", "https://a2.example"),
      zone("al\x1bpha", "Al\"pha", "z-1", "https://a1.example")};
  SignInStatus in;
  in.signedIn = true;
  in.user = "ada@acme.example";
  in.expires = 1767225600;  // 2026-01-01T00:00:00Z
  in.domains = {"acme.example", "ci.acme.example"};
  SignInStatus noExpiry = in;
  // One second more than rfc3339 accepts, so the text says "without an expiry" and the JSON has
  // null, just as with no expiry at all.
  noExpiry.expires = 253402300800;  // past what RFC 3339 can write
  noExpiry.domains = {};
  SignInStatus out;
  out.reason = "the cached token has expired";

  // The line end follows in an ordinary literal, since \n inside a raw string would be a backslash
  // and an n. The zones case needs the delimiter J because `(legacy)"` contains the very
  // characters that would end a plain raw string. The lambdas refer to the records above, which
  // live until the loop is done.
  const RenderCase cases[] = {
      {"changed, text", OutputFormat::kText, [&](Results& r) { r.changedUser(created); },
       "Created machine user bot@acme.example\n"},
      {"changed, json", OutputFormat::kJson, [&](Results& r) { r.changedUser(created); },
       R"({"id":"id-1","userName":"bot@acme.example","zone":"alpha"})"
       "\n"},
      {"changed without id, json", OutputFormat::kJson, [&](Results& r) { r.changedUser(noId); },
       R"({"id":null,"userName":"bot@acme.example","zone":"alpha"})"
       "\n"},
      {"generated password, text", OutputFormat::kText,
       [&](Results& r) {
         // Must come before changedUser, which shows the password only if it is already there.
         r.showGeneratedPassword("Aa0-xyz");
         r.changedUser(created);
       },
       "Created machine user bot@acme.example\nPassword: Aa0-xyz\n"},
      {"generated password, json", OutputFormat::kJson,
       [&](Results& r) {
         r.showGeneratedPassword("Aa0-xyz");
         r.changedUser(created);
       },
       R"({"id":"id-1","userName":"bot@acme.example","zone":"alpha","password":"Aa0-xyz"})"
       "\n"},
      {"zones, text", OutputFormat::kText, [&](Results& r) { r.zones(zones); },
       "Alpha\nal\\x1bpha\n"},
      {"zones, json", OutputFormat::kJson, [&](Results& r) { r.zones(zones); },
       R"J([{"subdomain":"Alpha","name":"Alpha (legacy)","id":"z-2","loginURL":"https://a2.example"},)J"
       R"({"subdomain":"al\u001bpha","name":"Al\"pha","id":"z-1","loginURL":"https://a1.example"}])"
       "\n"},
      {"no zones, json", OutputFormat::kJson, [&](Results& r) { r.zones({}); }, "[]\n"},
      {"signed in, text", OutputFormat::kText, [&](Results& r) { r.signInStatus(in); },
       "Signed in as ada@acme.example until 2026-01-01T00:00:00Z\n"
       "Machine users may be created under: acme.example, ci.acme.example\n"},
      {"signed in, json", OutputFormat::kJson, [&](Results& r) { r.signInStatus(in); },
       R"({"signedIn":true,"user":"ada@acme.example","expires":"2026-01-01T00:00:00Z",)"
       R"("domains":["acme.example","ci.acme.example"]})"
       "\n"},
      {"no writable expiry, text", OutputFormat::kText,
       [&](Results& r) { r.signInStatus(noExpiry); },
       "Signed in as ada@acme.example, without an expiry\n"
       "Machine users may be created under: none\n"},
      {"no writable expiry, json", OutputFormat::kJson,
       [&](Results& r) { r.signInStatus(noExpiry); },
       R"({"signedIn":true,"user":"ada@acme.example","expires":null,"domains":[]})"
       "\n"},
      {"not signed in, text", OutputFormat::kText, [&](Results& r) { r.signInStatus(out); },
       "Not signed in: the cached token has expired\n"},
      {"not signed in, json", OutputFormat::kJson, [&](Results& r) { r.signInStatus(out); },
       R"({"signedIn":false,"user":null,"expires":null,"domains":[],)"
       R"("reason":"the cached token has expired"})"
       "\n"},
  };
  for (const auto& c : cases) {
    // Each case gets its own console and Results, because a diverted console or a generated
    // password would carry over into the next one.
    FakeConsole console;
    Results results(console);
    results.setFormat(c.format);
    c.state(results);
    EXPECT_EQ(console.outText(), c.out) << c.name;
    // Results stay off standard error in JSON form too, where only the other lines are diverted.
    EXPECT_EQ(console.errText(), "") << c.name;
  }
}

TEST(ResultsTest, ListingStreamsPageByPageAndStaysOpenUntilWhole) {
  const std::vector<records::UaaUser> first = {
      user("1", "a@x.example", {"a@x.example"}), user("2", "ldap@x.example", {}, "ldap"),
      user("3", "B@x.example", {"other@x.example", "b@x.example"})};
  const std::vector<records::UaaUser> second = {user("4", "c\x07@x.example", {})};
  const std::vector<records::UaaUser> foreignOnly = {user("5", "l@x.example", {}, "ldap")};
  // The expected elements carry no comma or line end of their own; the cases add these, which
  // shows the write each separator belongs to.
  const std::string a =
      R"({"id":"1","userName":"a@x.example","emails":["a@x.example"],"active":true,)"
      R"("verified":false,"created":"2023-02-03T10:00:00.000Z",)"
      R"("lastModified":"2023-02-04T00:00:00+01:00","passwordLastModified":null})";
  const std::string b =
      R"({"id":"3","userName":"B@x.example","emails":["other@x.example","b@x.example"],)"
      R"("active":true,"verified":false,"created":"2023-02-03T10:00:00.000Z",)"
      R"("lastModified":"2023-02-04T00:00:00+01:00","passwordLastModified":null})";
  const std::string c =
      R"({"id":"4","userName":"c\u0007@x.example","emails":[],"active":true,"verified":false,)"
      R"("created":"2023-02-03T10:00:00.000Z","lastModified":"2023-02-04T00:00:00+01:00",)"
      R"("passwordLastModified":null})";
  const struct {
    std::string name;
    OutputFormat format;
    std::vector<std::vector<records::UaaUser>> pages;
    // False stands for a listing that failed midway: usersEnd is not called, and the writes must
    // end without the closing bracket.
    bool whole;
    // One entry for each call of out(). A page with only foreign users gives no entry in text but
    // "[" in JSON, and the end of the listing is an entry of its own in JSON alone.
    std::vector<std::string> writes;
  } cases[] = {
      {"text",
       OutputFormat::kText,
       {first, second},
       true,
       {"a@x.example\nb@x.example\n", "c\\a@x.example\n"}},
      {"text, a page without machine users writes nothing",
       OutputFormat::kText,
       {foreignOnly},
       true,
       {}},
      {"json",
       OutputFormat::kJson,
       {first, second},
       true,
       {"[\n" + a + ",\n" + b, ",\n" + c, "\n]\n"}},
      {"json, no user at all", OutputFormat::kJson, {foreignOnly}, true, {"[", "]\n"}},
      {"json, no page", OutputFormat::kJson, {}, true, {"[]\n"}},
      {"json, cut short",
       OutputFormat::kJson,
       {first, second},
       false,
       {"[\n" + a + ",\n" + b, ",\n" + c}},
  };
  for (const auto& t : cases) {
    // Each write is one call of out(): a page in one write.
    struct Writes : FakeConsole {
      // Owns copies of the texts, as userPage reuses its buffer and a stored view would show the
      // next page's content.
      std::vector<std::string> seen;
      void out(std::string_view text) override { seen.emplace_back(text); }
    } console;
    Results results(console);
    results.setFormat(t.format);
    // With colour off the expected lines hold the bare addresses.
    for (const auto& page : t.pages) results.userPage(page, false);
    if (t.whole) results.usersEnd();
    EXPECT_EQ(console.seen, t.writes) << t.name;
  }
}

TEST(ResultsTest, JsonSendsEveryOtherLineToStandardError) {
  for (const OutputFormat format : {OutputFormat::kText, OutputFormat::kJson}) {
    FakeConsole console;
    Results results(console);
    results.setFormat(format);
    // One line to each stream. In JSON form both must arrive on standard error in the order
    // written, leaving standard output with nothing but the document, so that it can be parsed as
    // it stands.
    results.lines().out("Create a Machine User\n");
    results.lines().err("a warning\n");
    results.changedUser({"Created machine user b@x.example", "1", "b@x.example", "z"});
    if (format == OutputFormat::kText) {
      EXPECT_EQ(console.outText(), "Create a Machine User\nCreated machine user b@x.example\n");
      EXPECT_EQ(console.errText(), "a warning\n");
    } else {
      EXPECT_EQ(console.outText(), R"({"id":"1","userName":"b@x.example","zone":"z"})"
                                   "\n");
      EXPECT_EQ(console.errText(), "Create a Machine User\na warning\n");
    }
  }
}

TEST(ResultsTest, ReportingAChangeEndsTheRunWithZero) {
  FakeConsole console;
  Results results(console);
  // Holds a reference to `results`, which therefore has to outlive it.
  const ChangeResult done{results, "alpha"};
  // report never returns, so runStatus is what brings the end status back to the test. The text
  // checked afterwards proves that the result was written before the run ended.
  EXPECT_EQ(kestrel::testing::runStatus([&] { done.report("Deleted machine user b", "9", "b"); }),
            0);
  EXPECT_EQ(console.outText(), "Deleted machine user b\n");
}

TEST(ResultsTest, OutputFlagValues) {
  EXPECT_EQ(outputFormat(""), OutputFormat::kText);
  EXPECT_EQ(outputFormat("text"), OutputFormat::kText);
  EXPECT_EQ(outputFormat("json"), OutputFormat::kJson);
}

}  // namespace
}  // namespace kestrel::cmd
