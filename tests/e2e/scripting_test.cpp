// The extensions for scripts through the real binary against the sandbox:
// --output json (one document on standard output, every other line on
// standard error), --generate-password, and the zones, status and logout
// commands.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "machine_user_runs.h"
#include "secret_forms.h"
#include "test_keys.h"
#include "time_text.h"

namespace kestrel::e2e {
namespace {

namespace fs = std::filesystem;

// Runs the kestrel program against the sandbox and checks its standard output, standard error and
// exit status apart from each other. Expected JSON comes mostly from the sandbox's own state:
// usersOf picks a zone, expectedListing keeps its machine users, listed gives each the tool's
// form, and document parses what the run printed. The token cache is the state that runs share, so
// tests that sign in, change a user or log out in several steps depend on their order. The
// sandbox's request log then shows what was sent, or that nothing was.
constexpr char kZones[] = "User zones:\nAlpha\nalpha\nbeta\n";

// The whole of standard output as one JSON document; null, and a test
// failure, when it is not exactly one.
json::value document(const RunResult& r) {
  boost::system::error_code ec;
  // The error code overload does not throw: empty output, a cut-off document and text after the
  // first document all set ec.
  json::value v = json::parse(r.out, ec);
  EXPECT_FALSE(ec) << "not one JSON document: " << r.out;
  // EXPECT_FALSE does not end the test, so a null goes back and the caller's own comparison fails
  // as well.
  return ec ? json::value() : v;
}

// Whole seconds since the Unix epoch, the unit that a token's "iat" and "exp" claims use.
std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class Scripting : public MachineUserTest {
 protected:
  // The zone's users in the sandbox's state, by the zone's UAA id.
  json::array usersOf(const std::string& zoneId) {
    // Held in a local because the loop walks an array inside it. The users are returned as a copy,
    // so they outlive it and do not follow later changes in the sandbox.
    const json::value state = sandbox().state();
    for (const auto& zone : state.at("zones").as_array()) {
      if (textOf(zone, "zoneId") == zoneId) return zone.at("users").as_array();
    }
    // An unknown zone gives an empty array, not a failure, so a test that builds its expectation
    // from this should also check a size.
    return {};
  }

  // The user of the state as `list -o json` must show it.
  static json::object listed(const json::value& user) {
    json::array emails;
    for (const auto& e : user.at("emails").as_array()) {
      // An email in the state is either a plain text or an object with a "value"; the listing
      // shows both as plain text.
      emails.push_back(e.is_string() ? e : e.at("value"));
    }
    const auto time = [&user](const char* key) {
      return json::value(sandbox::rfc3339(user.at(key).to_number<std::int64_t>()));
    };
    // Boost.JSON compares objects without regard to the order of keys, but a missing or an extra
    // key makes them unequal.
    return {{"id", user.at("id")},
            {"userName", user.at("userName")},
            {"emails", emails},
            {"active", user.at("active")},
            {"verified", user.at("verified")},
            {"created", time("created")},
            {"lastModified", time("lastModified")},
            {"passwordLastModified", time("passwordLastModified")}};
  }

  // The listing of the zone as the sandbox holds it: its machine users
  // (origin "uaa", as the server writes it), in its order.
  json::array expectedListing(const std::string& zoneId) {
    json::array out;
    for (const auto& user : usersOf(zoneId)) {
      // A user of another origin in the zone is left out here, so a listing that shows one fails
      // the comparison.
      if (textOf(user, "origin") == "uaa") out.push_back(listed(user));
    }
    return out;
  }

  // Replaces the cached token with one of exactly these claims. A keyPem signs it with a key of
  // the caller's choice, which is how a token with a foreign signature is made.
  void cacheMinted(const json::object& claims, const std::string& keyPem = "") {
    sandbox::MintRequest mint;
    mint.claims = claims;
    mint.keyPem = keyPem;
    const sandbox::MintResult minted = sandbox().mint(mint);
    // ASSERT leaves only this helper, not the test that called it: after a failed mint the test
    // goes on with whatever was cached before.
    ASSERT_EQ(minted.error, "");
    cacheToken(minted.token);
  }
};

TEST_F(Scripting, ListAsJsonHoldsTheZonesMachineUsers) {
  signedInAs(kAda);
  const RunResult r = kestrel({"list", "-z", "alpha", "-o", "json"});
  EXPECT_EQ(r.status, 0);
  // The lines that the text form prints ahead of the users move to standard error, which leaves
  // standard output to the document.
  EXPECT_EQ(r.err, adaPreamble() + "Machine users in the zone:\n");
  const json::value listing = document(r);
  // Arrays compare element by element, so the order of the users counts too.
  EXPECT_EQ(listing, json::value(expectedListing("alpha")));
  // Two empty arrays would also be equal; the fixed count rules out that kind of agreement.
  EXPECT_EQ(listing.as_array().size(), 4u);
  // The text listing's standard output, unchanged by the flag's other value.
  const RunResult text = kestrel({"list", "-z", "alpha", "--output=text"});
  const RunResult plain = kestrel({"list", "-z", "alpha"});
  EXPECT_EQ(text.out, plain.out);
  EXPECT_EQ(text.err, "");
}

TEST_F(Scripting, ListAsJsonOverManyPages) {
  signedInAs(kAda);
  // The seed's staging zone: 250 generated users, three pages.
  const json::array want = expectedListing("beta");
  // With a hundred users to a page, 250 make pages of 100, 100 and 50, so both a full and a short
  // last page are met.
  ASSERT_EQ(want.size(), 250u);
  const RunResult r = kestrel({"list", "-z", "beta", "-o", "json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(document(r), json::value(want));
  EXPECT_EQ(r.err, adaPreamble("beta") + "Machine users in the zone:\n");
}

TEST_F(Scripting, AListingThatFailsPartWayDoesNotParse) {
  signedInAs(kAda);
  // Host, path and query together narrow the fault to one page: the request for users 1 to 100
  // does not carry this query and is answered as usual.
  sandbox::Fault f;
  f.host = "beta.uaa.tarvex.example";
  f.path = "/Users";
  // The second page fails; the first is answered, the third may be too but
  // is never printed after the second.
  f.query = "startIndex=101&count=100";
  f.status = 500;
  f.body = "{}";
  sandbox().addFault(f);
  const RunResult r = kestrel({"list", "-z", "beta", "-o", "json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, adaPreamble("beta") +
                       "Machine users in the zone:\nCould not list machine users. Status code "
                       "from UAA 500\n");
  // The first page's hundred users, in an array never closed.
  ASSERT_EQ(r.out.substr(0, 2), "[\n");
  EXPECT_FALSE(r.out.ends_with("]\n"));
  boost::system::error_code ec;
  (void)json::parse(r.out, ec);
  // The text must be invalid as it stands, so that a reader who misses the exit status still
  // notices the cut.
  EXPECT_TRUE(ec);
  // Closing the array by hand makes it valid only if the output stops after a whole user with no
  // comma behind it. A separator must therefore be written before the next user, not after the
  // last one.
  json::value first = json::parse(r.out + "]");
  EXPECT_EQ(first.as_array().size(), 100u);
}

TEST_F(Scripting, AFirstPageThatFailsWritesNothing) {
  signedInAs(kAda);
  answer("GET", "/Users", 503, "{}");
  const RunResult r = kestrel({"list", "-z", "alpha", "-o", "json"});
  EXPECT_EQ(r.status, 1);
  // Not even the opening "[" may appear, so the tool has to hold it back until the first page has
  // been answered.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, adaPreamble() +
                       "Machine users in the zone:\nCould not list machine users. Status code "
                       "from UAA 503\n");
}

TEST_F(Scripting, ChangesAsJson) {
  signedInAs(kAda);
  const RunResult created =
      kestrel({"create", "-z", "alpha", "-u", "json-bot@acme.example", "-p", "pw-1", "-o", "json"});
  EXPECT_EQ(created.status, 0);
  EXPECT_EQ(created.err, adaPreamble() + "Create a Machine User\n");
  // Read after the create and kept for the whole test: made refers into this copy, so its id is
  // still at hand once the user is deleted.
  const json::value users = usersOf("alpha");
  // The sandbox appends a new user at the end of the zone; the assertion on the name guards that
  // assumption.
  const json::value& made = users.as_array().back();
  ASSERT_EQ(textOf(made, "userName"), "json-bot@acme.example");
  // The match is exact, so a password given with -p must not be repeated in the answer.
  EXPECT_EQ(document(created),
            (json::value{
                {"id", made.at("id")}, {"userName", "json-bot@acme.example"}, {"zone", "alpha"}}));

  const RunResult reset =
      kestrel({"reset", "-z", "alpha", "-u", "json-bot@acme.example", "-p", "pw-2", "-o", "json"});
  EXPECT_EQ(reset.status, 0);
  EXPECT_EQ(reset.err, adaPreamble() + "Reset User Password\n");
  // The id noted after the create is expected again, so a reset has to keep the user and not make
  // a new one.
  EXPECT_EQ(document(reset),
            (json::value{
                {"id", made.at("id")}, {"userName", "json-bot@acme.example"}, {"zone", "alpha"}}));
  EXPECT_EQ(passwordOf("json-bot@acme.example"), "pw-2");

  const RunResult deleted =
      kestrel({"delete", "-z", "alpha", "-u", "json-bot@acme.example", "-o", "json"});
  EXPECT_EQ(deleted.status, 0);
  EXPECT_EQ(deleted.err, adaPreamble() + "Delete User\n");
  EXPECT_EQ(document(deleted),
            (json::value{
                {"id", made.at("id")}, {"userName", "json-bot@acme.example"}, {"zone", "alpha"}}));
  EXPECT_EQ(passwordOf("json-bot@acme.example"), "<no user>");
}

TEST_F(Scripting, FailuresWriteNothingToStandardOutput) {
  signedInAs(kAda);
  const struct {
    std::vector<std::string> words;
    std::string err;  // after ada's preamble
  } cases[] = {
      {{"create", "-z", "alpha", "-u", "build-bot@acme.example", "-p", "pw", "-o", "json"},
       "Create a Machine User\nCould not create user. status code from UAA 409"},
      {{"create", "-z", "alpha", "-u", "bot@elsewhere.example", "-p", "pw", "-o", "json"},
       "Create a Machine User\nEmail domain for the machine user must match or be a subdomain "
       "of your zone admin email domain, or explicitly enabled by Support. Allowed root "
       "domains: [acme.example]\nInvalid email address: \"bot@elsewhere.example\". Please "
       "specify a valid email address.\n"},
      {{"delete", "-z", "alpha", "-u", "nobody@acme.example", "-o", "json"},
       "Delete User\nUser not found\n"},
      {{"list", "-z", "nowhere", "-o", "json"},
       "Zone nowhere is not found. Provide a valid zone name.\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = kestrel(c.words);
    const std::string label = c.words[0] + " " + c.words[2];
    EXPECT_EQ(r.status, 1) << label;
    EXPECT_EQ(r.out, "") << label;
    // Each row must start with the command, "-z" and the zone, because words[2] is used as the
    // zone that the preamble names. For the last row that is "nowhere".
    std::string preamble = adaPreamble(c.words[2]);
    EXPECT_EQ(r.err.substr(0, preamble.size()), preamble) << label;
    // substr throws when its start lies past the end, and the EXPECT above does not stop a run
    // whose output was too short.
    if (r.err.size() >= preamble.size()) {
      EXPECT_EQ(r.err.substr(preamble.size()), c.err) << label;
    }
  }
}

TEST_F(Scripting, OutputFlagErrors) {
  // The rows also fix some finer rules: the value's case counts, so "JSON" is refused;
  // "--password=" counts as given even with nothing after it; and logout has no -o at all.
  const struct {
    std::vector<std::string> words;
    std::string err;
  } cases[] = {
      {{"list", "-o", "xml"},
       "Error: invalid argument \"xml\" for \"-o, --output\" flag: allowed values are \"text\" "
       "and \"json\"\n"},
      {{"status", "--output=JSON"},
       "Error: invalid argument \"JSON\" for \"-o, --output\" flag: allowed values are "
       "\"text\" and \"json\"\n"},
      {{"create", "--generate-password", "-p", "x"},
       "Error: --generate-password and --password cannot be given together\n"},
      {{"reset", "--password=", "--generate-password"},
       "Error: --generate-password and --password cannot be given together\n"},
      {{"logout", "-o", "json"}, "Error: unknown shorthand flag: 'o' in -o\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = kestrel(c.words);
    EXPECT_EQ(r.status, 1) << c.words[0];
    EXPECT_EQ(r.out, "") << c.words[0];
    // Only the beginning is compared, since the command's usage text follows the error; the next
    // check looks for its heading.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.words[0];
    EXPECT_NE(r.err.find("Usage:\n  kestrel " + c.words[0] + " [flags]\n"), std::string::npos)
        << r.err;
    // Nothing was asked for or sent.
    EXPECT_TRUE(requestsTo(sandbox::Sandbox::loginHost(false)).empty()) << c.words[0];
  }
}

TEST_F(Scripting, GeneratedPasswordsReachTheStoreAndStandardOutputOnly) {
  signedInAs(kAda);
  // Set before the first run so that both runs write their trace, the likeliest place for a
  // password to slip out.
  env_["KESTREL_LOG"] = "debug";
  const RunResult created =
      kestrel({"create", "-z", "alpha", "-u", "gen-bot@acme.example", "--generate-password"});
  ASSERT_EQ(created.status, 0) << created.err;
  const std::string head = adaPreamble() + "Create a Machine User\n" +
                           "Created machine user gen-bot@acme.example\nPassword: ";
  // This must be an ASSERT: the substr below starts at head.size() and would throw on shorter
  // output.
  ASSERT_EQ(created.out.substr(0, head.size()), head);
  // Takes what stands between the head and the final newline: 33 characters after the head give a
  // password of 32. If nothing follows the head, the length wraps round to the largest value and
  // the result is "".
  const std::string first = created.out.substr(head.size(), created.out.size() - head.size() - 1);
  EXPECT_EQ(created.out.back(), '\n');

  const RunResult reset = kestrel(
      {"reset", "-z", "alpha", "-u", "gen-bot@acme.example", "--generate-password", "-o", "json"});
  ASSERT_EQ(reset.status, 0) << reset.err;
  const json::value answer = document(reset);
  const std::string second = textOf(answer, "password");
  // The reset has replaced the first password, so the store can confirm only the second. The first
  // is looked for in the body of the create request at the end.
  EXPECT_EQ(passwordOf("gen-bot@acme.example"), second);

  std::set<std::string> seen;
  for (const std::string& p : {first, second}) {
    SCOPED_TRACE(p);
    // The rules for a generated password: 32 characters, with at least one capital, one small
    // letter, one digit and one of "-._", and nothing else. None of these changes under form or
    // JSON escaping.
    EXPECT_EQ(p.size(), 32u);
    EXPECT_NE(p.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
    EXPECT_NE(p.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
    EXPECT_NE(p.find_first_of("0123456789"), std::string::npos);
    EXPECT_NE(p.find_first_of("-._"), std::string::npos);
    EXPECT_EQ(
        p.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._"),
        std::string::npos);
    seen.insert(p);
  }
  // A set drops duplicates, so a size of 2 means that the two runs generated different passwords.
  EXPECT_EQ(seen.size(), 2u);

  // Sent once each, as the body of the change; shown on standard output
  // once; never in the trace or a file.
  const std::vector<Secret> secrets = {{"the created password", first},
                                       {"the reset password", second}};
  // Without this the searches below could pass simply because no trace was written.
  EXPECT_NE(created.err.find("\"url\":"), std::string::npos) << "the trace is on";
  EXPECT_EQ(found(secrets, created.err), "");
  EXPECT_EQ(found(secrets, reset.err), "");
  // The first and the last place are the same only when the password stands there once.
  EXPECT_EQ(created.out.find(first), created.out.rfind(first));
  EXPECT_EQ(found({secrets[1]}, reset.out.substr(0, reset.out.find(second))), "");
  for (const auto& entry : fs::recursive_directory_iterator(home())) {
    // Names are searched as well as contents, and before the check for regular files, so that
    // directory names are covered too.
    EXPECT_EQ(found(secrets, entry.path().string()), "");
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(found(secrets, content), "") << entry.path();
  }
  const auto posts = requestsTo(kAlphaUAA, "/Users");
  ASSERT_FALSE(posts.empty());
  // The password can be searched for as it is, since none of its characters needs escaping in
  // JSON.
  EXPECT_NE(posts[0].body.find("\"password\":\"" + first + "\""), std::string::npos);
}

TEST_F(Scripting, ZonesAsTextAndJson) {
  signedInAs(kAda);
  const RunResult text = kestrel({"zones"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.out, fileLine() + "Alpha\nalpha\nbeta\n");
  EXPECT_EQ(text.err, "");

  const RunResult j = kestrel({"zones", "-o", "json"});
  EXPECT_EQ(j.status, 0);
  EXPECT_EQ(j.err, fileLine());
  json::array want;
  const json::value state = sandbox().state();
  // The outer loop sets the expected order, whatever order the state holds. "Alpha" and "alpha"
  // are two zones, so the comparison must respect case.
  for (const char* subdomain : {"Alpha", "alpha", "beta"}) {
    for (const auto& zone : state.at("zones").as_array()) {
      if (textOf(zone, "subdomain") != subdomain) continue;
      want.push_back({{"subdomain", subdomain},
                      {"name", zone.at("name")},
                      {"id", zone.at("id")},
                      {"loginURL", zone.at("loginURL")}});
    }
  }
  EXPECT_EQ(document(j), json::value(want));
  // No zone is selected: no zone's server is asked anything.
  EXPECT_TRUE(requestsTo(kAlphaUAA).empty());
  EXPECT_TRUE(requestsTo(sandbox::Sandbox::zoneServiceHost(false), "/v1/orlan/zones/").empty());
  (void)kZones;
}

TEST_F(Scripting, StatusFromTheCachedTokenAlone) {
  const std::string path = shownPath(credentialsPath());
  const std::string issuer = "https://" + sandbox::Sandbox::loginHost(false);
  const std::int64_t now = nowSeconds();
  const std::int64_t exp = 4102444800;  // 2100-01-01T00:00:00Z

  // Has to come before anything is cached, as it covers the state without a credentials file.
  const RunResult before = kestrel({"status"});
  EXPECT_EQ(before.out, "Not signed in: no user credentials cached at " + path + "\n");
  EXPECT_EQ(before.err, "");
  EXPECT_EQ(before.status, 1);
  const RunResult beforeJson = kestrel({"status", "-o", "json"});
  // When not signed in, "user" and "expires" are present as null and "domains" as an empty array,
  // so a script finds the same keys either way; "reason" is added.
  EXPECT_EQ(document(beforeJson),
            (json::value{{"signedIn", false},
                         {"user", nullptr},
                         {"expires", nullptr},
                         {"domains", json::array()},
                         {"reason", "no user credentials cached at " + path}}));
  EXPECT_EQ(beforeJson.status, 1);

  signedInWithScopes("ada@acme.example", {"zones.read", "machine_users.@ci@partner@example.admin"});
  const RunResult after = kestrel({"status"});
  EXPECT_EQ(after.out,
            "Signed in as ada@acme.example until 2100-01-01T00:00:00Z\n"
            "Machine users may be created under: acme.example, ci.partner.example\n");
  EXPECT_EQ(after.status, 0);
  const RunResult afterJson = kestrel({"status", "-o", "json"});
  EXPECT_EQ(afterJson.err, "");
  EXPECT_EQ(afterJson.status, 0);
  EXPECT_EQ(document(afterJson),
            (json::value{{"signedIn", true},
                         {"user", "ada@acme.example"},
                         {"expires", "2100-01-01T00:00:00Z"},
                         {"domains", {"acme.example", "ci.partner.example"}}}));
  (void)exp;

  // Issued two hours ago and expired one hour ago, so the expiry is what status has to report.
  cacheMinted({{"iss", issuer},
               {"user_name", "ada@acme.example"},
               {"scope", {"zones.read"}},
               {"iat", now - 7200},
               {"exp", now - 3600}});
  const RunResult expired = kestrel({"status"});
  EXPECT_EQ(expired.out, "Not signed in: the cached token has expired\n");
  EXPECT_EQ(expired.status, 1);

  // Valid for another hour, so expiry cannot be the reason; the signature comes from a key that is
  // not the sandbox's.
  cacheMinted({{"iss", issuer},
               {"user_name", "ada@acme.example"},
               {"scope", {"zones.read"}},
               {"exp", now + 3600}},
              kestrel::testing::privateKeyPem(kestrel::testing::sharedRsaKey()));
  const RunResult foreign = kestrel({"status", "-o", "json"});
  EXPECT_EQ(foreign.status, 1);
  const json::value reason = document(foreign);
  EXPECT_EQ(reason.at("signedIn"), false);
  EXPECT_EQ(textOf(reason, "reason"), "rsa: verification error");

  // Never a prompt, never a grant: the key is all the login service is
  // asked for.
  EXPECT_TRUE(requestsTo(sandbox::Sandbox::loginHost(false), "/oauth/token").empty());
  // The domains that status prints come from the token, with no question to the zone service.
  EXPECT_TRUE(requestsTo(sandbox::Sandbox::zoneServiceHost(false)).empty());
}

TEST_F(Scripting, LogoutTwice) {
  signedInAs(kAda);
  const std::string path = shownPath(credentialsPath());
  const std::string deadCopy = credentialsPath() + ".tmp-99999999-1";
  // The unnamed stream closes at the end of this statement. The contents must be on disk before
  // the file's time is set back, or the late write would make it look fresh again.
  std::ofstream(deadCopy) << cachedToken();
  // Left over an hour ago: a fresh one may be a save under way elsewhere.
  fs::last_write_time(deadCopy, fs::file_time_type::clock::now() - std::chrono::hours(1));
  const RunResult first = kestrel({"logout"});
  EXPECT_EQ(first.out, "Signed out: removed " + path + "\n");
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(cachedToken(), "<missing>");
  // Logout also clears the old temporary copy beside the cache, since it holds the same token.
  EXPECT_FALSE(fs::exists(deadCopy));

  const RunResult second = kestrel({"logout"});
  EXPECT_EQ(second.out, "Not signed in: no user credentials cached at " + path + "\n");
  // Having nothing to remove is a success for logout, while status exits with 1 in the same
  // situation.
  EXPECT_EQ(second.status, 0);
  // Nothing was sent, to any host.
  EXPECT_TRUE(sandbox().requests().empty());

  // Run after the look at the request log, so that nothing status might send is counted against
  // logout.
  const RunResult status = kestrel({"status"});
  EXPECT_EQ(status.out, "Not signed in: no user credentials cached at " + path + "\n");
}

}  // namespace
}  // namespace kestrel::e2e
