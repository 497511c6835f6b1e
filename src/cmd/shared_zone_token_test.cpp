/*
 * Checks that a shared token is fetched again at most once, whether callers come one after
 * another, the fetch fails or eight threads are refused together. Each test supplies a fetch that
 * counts its calls, takes the token from current() and hands it to renewedAfter() as the refused
 * one.
 */
#include "cmd/shared_zone_token.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kestrel::cmd {
namespace {

TEST(SharedZoneTokenTest, RenewedOnceForTheWholeRun) {
  int fetches = 0;
  SharedZoneToken shared("first", [&fetches]() -> platform::Result<std::string> {
    ++fetches;
    return std::string("second");
  });
  const SharedZoneToken::Held old = shared.current();
  EXPECT_EQ(old.token, "first");

  auto renewed = shared.renewedAfter(old);
  ASSERT_TRUE(renewed.ok());
  EXPECT_EQ(*renewed, "second");
  EXPECT_EQ(shared.current().token, "second");
  // Another request that went out with the old token gets the new one.
  auto again = shared.renewedAfter(old);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, "second");
  // The renewed token refused too: no further fetch.
  auto refused = shared.renewedAfter(shared.current());
  // current() carried generation 1, equal to the stored one, so the call got the error. The two
  // calls before it passed generation 0, which is lower, and got a token.
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "the zone administrator token was refused again after it was renewed");
  EXPECT_EQ(fetches, 1);
}

TEST(SharedZoneTokenTest, AFailedRenewalFailsEveryCaller) {
  int fetches = 0;
  SharedZoneToken shared("first", [&fetches]() -> platform::Result<std::string> {
    ++fetches;
    return platform::Error("Could not get client token: Non 200 response to get client token");
  });
  const SharedZoneToken::Held old = shared.current();
  for (int i = 0; i < 3; ++i) {
    // The first round runs the fetch and stores its error; the other two return that stored error
    // without fetching.
    auto renewed = shared.renewedAfter(old);
    ASSERT_FALSE(renewed.ok());
    EXPECT_EQ(renewed.error().text(),
              "Could not get client token: Non 200 response to get client token");
  }
  // A failed fetch leaves the old token in place.
  EXPECT_EQ(shared.current().token, "first");
  EXPECT_EQ(fetches, 1);
}

TEST(SharedZoneTokenTest, ThreadsRefusedTogetherShareOneFetch) {
  std::atomic<int> fetches = 0;
  SharedZoneToken shared("first", [&fetches]() -> platform::Result<std::string> {
    ++fetches;
    // The fetch runs under the lock, so the sleep gives the other threads time to queue behind it.
    // The expected results hold even for a thread that arrives later.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return std::string("second");
  });
  const SharedZoneToken::Held old = shared.current();
  std::vector<std::string> got(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Each thread writes only its own element, so the vector needs no lock; i is copied because
    // the loop goes on changing it.
    threads.emplace_back([&, i] {
      auto renewed = shared.renewedAfter(old);
      got[i] = renewed.ok() ? *renewed : renewed.error().text();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(fetches.load(), 1);
  for (const std::string& token : got) EXPECT_EQ(token, "second");
}

}  // namespace
}  // namespace kestrel::cmd
