/*
 * Checks how a zone directory decodes, first with one fully written zone and then with a table of
 * empty, oddly spelled and malformed bodies. Both tests go through the outer list type, so a fault
 * inside one zone is seen to fail the whole list.
 */
#include "records/orlan_identity_zone.h"

#include <gtest/gtest.h>

namespace kestrel::records {
namespace {

using platform::json::decode;

// The unknown "extra" object is skipped, and "created" needs more than 32 bits.
TEST(OrlanIdentityZones, DecodesTheFlatZoneObject) {
  const auto zones = decode<OrlanIdentityZones>(R"({"zones":[{
      "name":"Alpha zone","description":"d","subdomain":"alpha","id":"z-1","zoneId":"u-1",
      "created":1700000000000,"modified":-1,"active":true,"organizations":["o1","o2"],
      "loginURL":"https://alpha.uaa.example","extra":{"ignored":true}}]})");
  ASSERT_TRUE(zones.ok()) << zones.error().text();
  ASSERT_EQ(zones->Zones.size(), 1u);
  const OrlanIdentityZone& z = zones->Zones[0];
  EXPECT_EQ(z.Zone.Name, "Alpha zone");
  EXPECT_EQ(z.Zone.Subdomain, "alpha");
  EXPECT_EQ(z.ID, "z-1");
  EXPECT_EQ(z.UAAZoneID, "u-1");
  EXPECT_EQ(z.CreatedAt, 1700000000000);
  EXPECT_EQ(z.ModifiedAt, -1);
  EXPECT_TRUE(z.Active);
  EXPECT_EQ(z.Organizations, (std::vector<std::string>{"o1", "o2"}));
  EXPECT_EQ(z.LoginURL, "https://alpha.uaa.example");
}

// Timestamps must be written as plain integers in the 64-bit range: 1e3 is refused although it
// equals 1000, and 9223372036854775808 is one above the largest value.
TEST(OrlanIdentityZones, EmptyDirectoriesAndRefusedBodies) {
  struct Case {
    const char* body;
    bool ok;
    size_t zones;
  } cases[] = {
      {"null", true, 0},
      {"{}", true, 0},
      {R"({"ZONES":[{"SubDomain":"a","LOGINURL":"https://a"}]})", true, 1},
      {R"({"zones":null})", true, 0},
      {R"({"zones":[{"created":"1"}]})", false, 0},
      {R"({"zones":[{"created":1.5}]})", false, 0},
      {R"({"zones":[{"created":1e3}]})", false, 0},
      {R"({"zones":[{"created":9223372036854775808}]})", false, 0},
      {R"({"zones":{}})", false, 0},
      {"<html>", false, 0},
  };
  for (const auto& c : cases) {
    const auto zones = decode<OrlanIdentityZones>(c.body);
    EXPECT_EQ(zones.ok(), c.ok) << c.body;
    // The expected count of a refused row is never compared.
    if (zones.ok()) {
      EXPECT_EQ(zones->Zones.size(), c.zones) << c.body;
    }
  }
}

}  // namespace
}  // namespace kestrel::records
