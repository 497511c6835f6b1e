/*
 * Decodes user listing pages in two ways: one page with every member filled, compared field by
 * field, and a table of short bodies for key spelling, defaults and type errors. Together they
 * cover the paging header embedded in the page as well as the nested user records.
 */
#include "records/paginated_user_list.h"

#include <gtest/gtest.h>

namespace kestrel::records {
namespace {

namespace json = platform::json;

// A page as a zone's UAA server writes it, every member filled.
constexpr char kPage[] = R"({
  "resources": [{
    "id": "7d0e9a58-2f7c-4b8e-a1d3-5c6b7a8e9f01",
    "externalId": "ext-1",
    "meta": {"version": 3, "created": "2023-02-03T10:20:30.500Z", "lastModified": "2023-02-04T00:00:00+01:00"},
    "userName": "build-bot@acme.example",
    "name": {"familyName": "Bot", "givenName": "Build"},
    "emails": [{"value": "build-bot@acme.example", "primary": true}],
    "groups": [{"value": "g1", "display": "acme.staff", "type": "DIRECT"}],
    "approvals": [{"clientId": "c"}, 1, "x", null],
    "active": true,
    "verified": true,
    "origin": "uaa",
    "zoneId": "alpha",
    "passwordLastModified": "2023-02-03T10:20:30Z",
    "schemas": ["urn:scim:schemas:core:1.0"]
  }],
  "startIndex": 101,
  "itemsPerPage": 1,
  "totalResults": 250,
  "schemas": ["urn:scim:schemas:core:1.0"]
})";

// The values differ between most members of the same type, so a key bound to the wrong field shows
// up: the three paging numbers are 101, 1 and 250, and the two e-mail-like texts sit in separate
// checks.
TEST(PaginatedUserListTest, EveryMemberLandsInItsField) {
  const auto page = json::decode<PaginatedUserList>(kPage);
  ASSERT_TRUE(page) << page.error().text();
  EXPECT_EQ(page->Page.StartIndex, 101);
  EXPECT_EQ(page->Page.ItemsPerPage, 1);
  EXPECT_EQ(page->Page.TotalResults, 250);
  EXPECT_EQ(page->Schemas, std::vector<std::string>{"urn:scim:schemas:core:1.0"});
  // Asserted rather than expected, since indexing an empty list on the next line would be
  // undefined behaviour; the same holds for the e-mails and groups below.
  ASSERT_EQ(page->Resources.size(), 1u);
  const UaaUser& u = page->Resources[0];
  EXPECT_EQ(u.ID, "7d0e9a58-2f7c-4b8e-a1d3-5c6b7a8e9f01");
  EXPECT_EQ(u.ExternalID, "ext-1");
  EXPECT_EQ(u.Meta.Version, 3);
  EXPECT_EQ(u.Meta.Created.text, "2023-02-03T10:20:30.500Z");  // as written
  // The +01:00 offset is kept and not converted to UTC.
  EXPECT_EQ(u.Meta.LastModified.text, "2023-02-04T00:00:00+01:00");
  EXPECT_EQ(u.UserName, "build-bot@acme.example");
  EXPECT_EQ(u.Name.FamilyName, "Bot");
  EXPECT_EQ(u.Name.GivenName, "Build");
  ASSERT_EQ(u.Emails.size(), 1u);
  EXPECT_EQ(u.Emails[0].Value, "build-bot@acme.example");
  EXPECT_TRUE(u.Emails[0].Primary);
  ASSERT_EQ(u.Groups.size(), 1u);
  EXPECT_EQ(u.Groups[0].Value, "g1");
  EXPECT_EQ(u.Groups[0].Display, "acme.staff");
  EXPECT_EQ(u.Groups[0].Type, "DIRECT");
  // Approvals are held as raw JSON values, so an object, a number, a string and null are all
  // accepted and each counts as one element.
  EXPECT_EQ(u.Approvals.size(), 4u);
  EXPECT_TRUE(u.Active);
  EXPECT_TRUE(u.Verified);
  EXPECT_EQ(u.Origin, "uaa");
  EXPECT_EQ(u.ZoneID, "alpha");
  EXPECT_EQ(u.PasswordLastModified.text, "2023-02-03T10:20:30Z");
  EXPECT_EQ(u.Schemas, std::vector<std::string>{"urn:scim:schemas:core:1.0"});
}

// An empty user object is a valid user, and null stands for an empty list or a zero total. A
// single malformed user fails the page: a date-time with a space instead of "T", a numeric
// date-time, an e-mail given as bare text or a fractional version.
TEST(PaginatedUserListTest, KeySpellingsAndFailures) {
  struct Case {
    std::string body;
    bool ok;
    std::int64_t total;
    std::size_t users;
  };
  const std::vector<Case> cases = {
      {R"({"Resources":[{}],"TotalResults":7})", true, 7, 1},
      {R"({"RESOURCES":[{},{}],"totalresults":2})", true, 2, 2},
      // The paging keys stand at the top level; a nested object is not them.
      {R"({"page":{"totalResults":9}})", true, 0, 0},
      {"null", true, 0, 0},
      {R"({"resources":null,"totalResults":null})", true, 0, 0},
      {R"({"totalResults":1e2})", false, 0, 0},
      {R"({"totalResults":"5"})", false, 0, 0},
      {R"({"resources":{}})", false, 0, 0},
      {R"({"resources":[{"meta":{"created":"2023-02-03 10:20:30"}}]})", false, 0, 0},
      {R"({"resources":[{"passwordLastModified":1675419630}]})", false, 0, 0},
      {R"({"resources":[{"emails":["a@b.example"]}]})", false, 0, 0},
      {R"({"resources":[{"meta":{"version":1.5}}]})", false, 0, 0},
  };
  for (const auto& c : cases) {
    const auto page = json::decode<PaginatedUserList>(c.body);
    ASSERT_EQ(page.ok(), c.ok) << c.body;
    // Rows that must fail end here, so their total and user columns are only fillers.
    if (!c.ok) continue;
    EXPECT_EQ(page->Page.TotalResults, c.total) << c.body;
    EXPECT_EQ(page->Resources.size(), c.users) << c.body;
  }
}

}  // namespace
}  // namespace kestrel::records
