#include "platform/random/random_bytes.h"

#include <array>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace kestrel::platform::random {
namespace {

TEST(RandomBytesTest, FillsEveryByteAndDiffersBetweenCalls) {
  // 64 bytes are all zero, or two draws equal, by chance once in 2^512.
  std::set<std::vector<unsigned char>> seen;
  for (int i = 0; i < 8; ++i) {
    std::vector<unsigned char> bytes(64, 0);
    ASSERT_TRUE(randomBytes(bytes).ok());
    EXPECT_NE(bytes, std::vector<unsigned char>(64, 0));
    seen.insert(bytes);
  }
  EXPECT_EQ(seen.size(), 8u);
}

TEST(RandomBytesTest, EveryByteValueTurnsUp) {
  // 64 KiB of uniform bytes miss one of the 256 values with a probability
  // below 256 * e^-256.
  std::vector<unsigned char> bytes(1 << 16);
  ASSERT_TRUE(randomBytes(bytes).ok());
  std::array<int, 256> counts{};
  for (unsigned char b : bytes) ++counts[b];
  for (int v = 0; v < 256; ++v) EXPECT_GT(counts[v], 0) << v;
}

TEST(RandomBytesTest, AnEmptyRequestSucceeds) { EXPECT_TRUE(randomBytes({}).ok()); }

}  // namespace
}  // namespace kestrel::platform::random
