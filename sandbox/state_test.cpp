/*
 * Checks how a JSON seed becomes sandbox state and how that state is written out again. parseState
 * gives back an error text together with a state, and an empty error means the seed was accepted,
 * so the tests assert that before they touch the state. The last test sends a state through
 * serializeState and parseState once more to show that nothing in a record gets lost.
 */
#include "state.h"

#include <gtest/gtest.h>

#include "json_value.h"

namespace kestrel::sandbox {
namespace {

json::value zone(const std::string& id, const std::string& loginURL) {
  return {{"id", id}, {"subdomain", id}, {"loginURL", loginURL}};
}

TEST(StateTest, RefusesSeedsItCannotServe) {
  struct Case {
    const char* name;
    json::value seed;
    const char* error;
  };
  const Case cases[] = {
      {"not an object", json::array(), "the seed must be a JSON object"},
      {"plain http",
       {{"zones", {zone("a", "http://a.example")}}},
       "zone a: \"loginURL\" must be an https URL"},
      {"hosts differing in case only",
       {{"zones", {zone("a", "https://a.example"), zone("b", "https://A.example/x")}}},
       "zone b: another zone has the host a.example"},
      {"repeated id",
       {{"zones", {zone("a", "https://a.example"), zone("a", "https://b.example")}}},
       "zone id a repeated"},
      {"user without name",
       {{"zones",
         {{{"id", "a"}, {"loginURL", "https://a.example"}, {"users", {{{"password", "x"}}}}}}}},
       "a user needs a \"userName\""},
      {"textual time",
       {{"zones", {{{"id", "a"}, {"loginURL", "https://a.example"}, {"created", "yesterday"}}}}},
       "\"created\" must be a whole number"},
      {"admin without name", {{"admins", {{{"password", "x"}}}}}, "an admin needs a \"userName\""},
  };
  // The whole message is compared, so rewording an error in the parser breaks this table.
  for (const Case& c : cases) EXPECT_EQ(parseState(c.seed).error, c.error) << c.name;
}

TEST(StateTest, ZonesAreFoundByTheHostAndPathOfTheirLoginURL) {
  ParsedState parsed = parseState(
      {{"zones", {zone("a", "https://A.Example:443/uaa/"), zone("b", "https://b.example")}}});
  ASSERT_EQ(parsed.error, "");
  // The seed wrote the host with capitals and a port, yet the lookup key is the bare lower-case
  // host. The path loses its trailing slash, and a URL without a path gives an empty basePath.
  Zone* a = parsed.state.zoneByHost("a.example");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->id, "a");
  EXPECT_EQ(a->basePath, "/uaa");
  EXPECT_EQ(parsed.state.zoneByHost("b.example")->basePath, "");
}

TEST(StateTest, AdminDomainsBecomeMachineUserScopes) {
  Admin admin;
  admin.domains = {"acme.example", "a.b.c"};
  admin.scopes = {"zones.read"};
  // Each dot of a domain turns into @, and the admin's own scopes come after the derived ones.
  EXPECT_EQ(scopesOf(admin),
            (std::vector<std::string>{"openid", "machine_users.@acme@example.admin",
                                      "machine_users.@a@b@c.admin", "zones.read"}));
}

TEST(StateTest, GeneratedUsersAndScimRecordsRoundTrip) {
  ParsedState parsed = parseState(
      {{"zones",
        {{{"id", "a"},
          {"loginURL", "https://a.example"},
          {"users", {{{"userName", "x\"<y>@a.example"}, {"emails", {"X@a.example"}}}}},
          {"generateUsers", {{"count", 3}, {"prefix", "bot"}, {"domain", "d.example"}}}}}}});
  ASSERT_EQ(parsed.error, "");
  const Zone& z = *parsed.state.zones.at(0);
  // One listed user and three generated ones make four. The generated ones come last and count
  // from 1, so index 3 holds number 3.
  ASSERT_EQ(z.users.size(), 4u);
  EXPECT_EQ(z.users.at(3).userName, "bot-000003@d.example");
  // The quote and angle brackets in the name must survive as JSON text.
  json::value record = *parseJson(z.users.at(0).scim);
  EXPECT_EQ(record.at("userName"), "x\"<y>@a.example");
  EXPECT_EQ(record.at("emails").at(0).at("value"), "X@a.example");
  EXPECT_EQ(record.at("meta").at("created"), "2023-02-03T10:00:00.000Z");
  EXPECT_EQ(record.at("zoneId"), "a");

  ParsedState again = parseState(serializeState(parsed.state));
  ASSERT_EQ(again.error, "");
  EXPECT_EQ(again.state.zones.at(0)->users.at(2).scim, z.users.at(2).scim);
}

}  // namespace
}  // namespace kestrel::sandbox
