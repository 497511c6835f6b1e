#include "cmd/pages_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrel::cmd {
namespace {

// Records which pages were fetched; each page holds its start as its total,
// so a test can tell which page it was given.
struct Fetches {
  std::mutex lock;
  std::vector<std::int64_t> starts;

  PagesAhead::Fetch fetch() {
    return [this](std::int64_t start) {
      {
        const std::lock_guard guard(lock);
        starts.push_back(start);
      }
      return PageAnswer{std::to_string(start), 200};
    };
  }
  std::int64_t highest() {
    const std::lock_guard guard(lock);
    return starts.empty() ? 0 : *std::max_element(starts.begin(), starts.end());
  }
};

TEST(PagesAheadTest, GivesThePlannedPagesInOrderNeverFarAhead) {
  struct Case {
    std::int64_t first, last;
    int width;
  };
  const Case cases[] = {{101, 101, 4}, {101, 901, 4}, {101, 2001, 2}, {101, 501, 1}};
  for (const auto& c : cases) {
    Fetches fetches;
    {
      PagesAhead ahead(fetches.fetch(), c.first, 100, c.last, c.width);
      for (std::int64_t start = c.first; start <= c.last; start += 100) {
        const auto page = ahead.take(start);
        ASSERT_TRUE(page) << start;
        EXPECT_EQ(*page->body, std::to_string(start));
        // Give the threads time to run ahead as far as they may.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_LE(fetches.highest(), start + 100 * c.width) << start;
      }
      // Past the plan: nothing, and no further fetch.
      EXPECT_FALSE(ahead.take(c.last + 100));
    }
    std::vector<std::int64_t> expected;
    for (std::int64_t s = c.first; s <= c.last; s += 100) expected.push_back(s);
    std::sort(fetches.starts.begin(), fetches.starts.end());
    EXPECT_EQ(fetches.starts, expected) << c.last;
  }
}

TEST(PagesAheadTest, APageOffThePlanGivesItUp) {
  Fetches fetches;
  PagesAhead ahead(fetches.fetch(), 101, 100, 901, 4);
  ASSERT_TRUE(ahead.take(101));
  // A short page moved the reader to 151: from now on it fetches alone.
  EXPECT_FALSE(ahead.take(151));
  EXPECT_FALSE(ahead.take(201));
}

TEST(PagesAheadTest, NothingPlannedNothingFetched) {
  Fetches fetches;
  {
    PagesAhead ahead(fetches.fetch(), 201, 100, 101, 4);
    EXPECT_FALSE(ahead.take(201));
  }
  EXPECT_TRUE(fetches.starts.empty());
}

}  // namespace
}  // namespace kestrel::cmd
