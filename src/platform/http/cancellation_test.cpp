#include "platform/http/cancellation.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kestrel::platform::http {
namespace {

TEST(CancellationTest, EachLiveWatchIsStoppedOnce) {
  Cancellation c;
  std::vector<int> stopped;
  std::optional<Cancellation::Watch> first = c.watch([&] { stopped.push_back(1); });
  {
    // Gone before the cancellation: never called.
    const auto gone = c.watch([&] { stopped.push_back(2); });
  }
  const auto third = c.watch([&] { stopped.push_back(3); });
  EXPECT_FALSE(c.cancelled());
  EXPECT_TRUE(stopped.empty());

  c.cancel();
  EXPECT_TRUE(c.cancelled());
  EXPECT_EQ(stopped, (std::vector<int>{1, 3}));

  // Again: nothing more; a watch made afterwards is stopped at once.
  c.cancel();
  first.reset();
  const auto late = c.watch([&] { stopped.push_back(4); });
  EXPECT_EQ(stopped, (std::vector<int>{1, 3, 4}));
}

}  // namespace
}  // namespace kestrel::platform::http
