#include "platform/text/uuid.h"

#include <gtest/gtest.h>

namespace kestrel::platform::text {
namespace {

constexpr Uuid kExpected = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                            0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

TEST(UuidTest, AcceptedForms) {
  const std::string cases[] = {
      "6ba7b810-9dad-11d1-80b4-00c04fd430c8",
      "6BA7B810-9DAD-11D1-80B4-00C04FD430C8",
      "urn:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8",
      "URN:UUID:6ba7b810-9dad-11d1-80b4-00c04fd430c8",
      "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}",
      "(6ba7b810-9dad-11d1-80b4-00c04fd430c8x",
      "6ba7b8109dad11d180b400c04fd430c8",
  };
  for (const auto& text : cases) {
    const auto uuid = parseUuid(text);
    ASSERT_TRUE(uuid.has_value()) << text;
    EXPECT_EQ(*uuid, kExpected) << text;
  }
}

TEST(UuidTest, RefusedForms) {
  const std::string cases[] = {
      "",
      "user-1",
      "6ba7b810-9dad-11d1-80b4-00c04fd430c",    // 35
      "6ba7b810-9dad-11d1-80b4-00c04fd430c8a",  // 37
      "6ba7b810x9dad-11d1-80b4-00c04fd430c8",   // hyphen replaced
      "6ba7b8109-dad-11d1-80b4-00c04fd430c8",   // hyphen moved
      "6ba7b810-9dad-11d1-80b4-00c04fd430cg",   // not hexadecimal
      "urn:uuix:6ba7b810-9dad-11d1-80b4-00c04fd430c8",
      "{6ba7b8109dad11d180b400c04fd430c8}",  // braces need the hyphens
      "6ba7b8109dad11d180b400c04fd430c+",
      " 6ba7b810-9dad-11d1-80b4-00c04fd430c8",  // 37
  };
  for (const auto& text : cases) {
    EXPECT_FALSE(parseUuid(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace kestrel::platform::text
