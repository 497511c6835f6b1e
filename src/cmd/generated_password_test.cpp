/*
 * Tests generatePassword with scripted bytes, where the exact password is known, and with the
 * system's source, where only its properties are. ScriptedSource plays the bytes back, and
 * repeated builds runs of one password's length. The scripted tests depend on the order of the
 * alphabet and on its size of 65.
 */
#include "cmd/generated_password.h"

#include <algorithm>
#include <deque>
#include <set>

#include <gtest/gtest.h>

#include "platform/random/random_bytes.h"

namespace kestrel::cmd {
namespace {

// The alphabet's indices: 0-25 upper case, 26-51 lower case, 52-61 digits,
// 62-64 "-", ".", "_"; 65 characters, so bytes from 195 on are drawn again.
constexpr unsigned char kA = 0, kLowerA = 26, kZero = 52, kDash = 62, kDot = 63;

// A source that hands out the given bytes in order, then zeros, counting
// its calls.
struct ScriptedSource {
  std::deque<unsigned char> bytes;
  int calls = 0;
  // The lambda works on this object's queue, so the object must outlive the source made from it.
  RandomSource source() {
    return [this](std::span<unsigned char> out) {
      ++calls;
      for (unsigned char& b : out) {
        // Zeros stand for "A", and a password of nothing else is refused, so a script must hold
        // what a valid password needs before it runs out.
        b = bytes.empty() ? 0 : bytes.front();
        if (!bytes.empty()) bytes.pop_front();
      }
      return platform::Status{};
    };
  }
};

// Pads to 32 bytes, which make exactly one password as long as each is below 195.
std::deque<unsigned char> repeated(std::deque<unsigned char> head, unsigned char fill) {
  while (head.size() < kGeneratedPasswordLength) head.push_back(fill);
  return head;
}

TEST(GeneratePasswordTest, DrawsFromScriptedBytes) {
  // In the last case three of the 32 bytes are skipped, leaving 29 characters; the source's
  // trailing zeros supply the remaining three as "A".
  const struct {
    std::string name;
    std::deque<unsigned char> bytes;
    std::string want;
  } cases[] = {
      {"every class at once", repeated({kA, kLowerA, kZero, kDash}, kDot),
       "Aa0-" + std::string(28, '.')},
      // 65 + 0 and 130 + 1 stand for "A" and "B": the remainder picks.
      {"bytes wrap around the alphabet", repeated({65, 131, kZero, kDash}, kLowerA),
       "AB0-" + std::string(28, 'a')},
      // 195 and above would favour the alphabet's first 61 characters.
      {"bytes past the last whole alphabet are skipped",
       repeated({195, 255, 200, kA, kLowerA, kZero, kDot}, kA), "Aa0." + std::string(28, 'A')},
  };
  for (const auto& c : cases) {
    ScriptedSource s{c.bytes};
    const auto made = generatePassword(s.source());
    ASSERT_TRUE(made.ok()) << c.name;
    EXPECT_EQ(*made, c.want) << c.name;
  }
}

// Each first run breaks one rule only. "A symbol first" holds all four classes and fails just for
// its place.
TEST(GeneratePasswordTest, APasswordMissingARuleIsDrawnAgainWhole) {
  const std::string keeps = "Aa0-" + std::string(28, 'A');
  const struct {
    std::string name;
    std::deque<unsigned char> first;  // 32 characters refused
  } cases[] = {
      {"no symbol", repeated({kA, kLowerA}, kZero)},
      {"no digit", repeated({kA, kLowerA}, kDash)},
      {"no upper case", repeated({kLowerA, kZero}, kDash)},
      {"no lower case", repeated({kA, kZero}, kDash)},
      {"a symbol first", repeated({kDash, kA, kLowerA, kZero}, kA)},
  };
  for (const auto& c : cases) {
    std::deque<unsigned char> bytes = c.first;
    // A valid run follows the refused one. Getting exactly this run back shows that no character
    // of the first was kept.
    for (unsigned char b : repeated({kA, kLowerA, kZero, kDash}, kA)) bytes.push_back(b);
    ScriptedSource s{bytes};
    const auto made = generatePassword(s.source());
    ASSERT_TRUE(made.ok()) << c.name;
    EXPECT_EQ(*made, keeps) << c.name;
  }
}

// The error must come through unchanged, as its text ends up in the message to the user.
TEST(GeneratePasswordTest, AFailingSourceFailsWithItsReason) {
  const RandomSource failing = [](std::span<unsigned char>) {
    return platform::Status(platform::Error("the random source failed: no entropy"));
  };
  const auto made = generatePassword(failing);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().text(), "the random source failed: no entropy");
}

TEST(GeneratePasswordTest, SystemSourceGivesDistinctPasswordsThatKeepTheRules) {
  // Spelled out here and not taken from the code under test, so a changed alphabet is noticed.
  const std::string allowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789" +
                              std::string(kPasswordSymbols);
  std::set<std::string> seen;
  std::set<char> used;
  for (int i = 0; i < 300; ++i) {
    const auto made = generatePassword(platform::random::randomBytes);
    ASSERT_TRUE(made.ok());
    const std::string& p = *made;
    ASSERT_EQ(p.size(), kGeneratedPasswordLength);
    EXPECT_EQ(p.find_first_not_of(allowed), std::string::npos) << p;
    EXPECT_NE(p.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << p;
    EXPECT_NE(p.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << p;
    EXPECT_NE(p.find_first_of("0123456789"), std::string::npos) << p;
    EXPECT_NE(p.find_first_of(kPasswordSymbols), std::string::npos) << p;
    // The first character must not be a symbol, while the check above needs one somewhere after
    // it.
    EXPECT_EQ(kPasswordSymbols.find(p[0]), std::string_view::npos) << p;
    seen.insert(p);
    used.insert(p.begin(), p.end());
  }
  // A repeat among 300 passwords of this length would point to a source that gives the same bytes
  // again.
  EXPECT_EQ(seen.size(), 300u);
  // 9,600 characters leave one of 65 unused with a probability below 1e-60.
  EXPECT_EQ(used.size(), allowed.size());
}

}  // namespace
}  // namespace kestrel::cmd
