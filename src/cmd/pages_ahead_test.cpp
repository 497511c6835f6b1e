#include "cmd/pages_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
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
    return [this](std::int64_t start, platform::http::Cancellation&) {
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

TEST(PagesAheadTest, WhatAFetchThrowsIsItsPagesError) {
  const PagesAhead::Fetch fetch = [](std::int64_t start,
                                     platform::http::Cancellation&) -> PageAnswer {
    if (start == 101) throw std::bad_alloc();
    throw std::runtime_error("page " + std::to_string(start));
  };
  PagesAhead ahead(fetch, 101, 100, 201, 4);
  const auto first = ahead.take(101);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body.error().text(), "out of memory");
  const auto second = ahead.take(201);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body.error().text(), "page 201");
}

// Fetches that wait for their cancellation, for at most `patience`.
struct Stalls {
  std::mutex lock;
  std::condition_variable changed;
  int started = 0;
  std::vector<std::int64_t> cancelled;

  PageAnswer wait(std::int64_t start, platform::http::Cancellation& cancellation,
                  std::chrono::seconds patience) {
    bool stopped = false;
    // Made before `lock` is taken: a cancellation that came first calls
    // back at once, and the call back takes `lock`.
    const auto watch = cancellation.watch([&] {
      const std::lock_guard guard(lock);
      stopped = true;
      changed.notify_all();
    });
    std::unique_lock guard(lock);
    ++started;
    changed.notify_all();
    changed.wait_for(guard, patience, [&] { return stopped; });
    if (stopped) cancelled.push_back(start);
    changed.notify_all();
    return PageAnswer{platform::Error(stopped ? "cancelled" : "gave up"), 0};
  }

  bool waitForStarts(int n) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(10), [&] { return started >= n; });
  }
};

TEST(PagesAheadTest, LeavingCancelsTheFetchesUnderWay) {
  // Page 101 fails at once while 201 and 301 stall: the reader stops at the
  // failure, and leaving does not wait for the stalled pages.
  Stalls stalls;
  const PagesAhead::Fetch fetch = [&](std::int64_t start, platform::http::Cancellation& c) {
    if (start == 101) return PageAnswer{platform::Error("refused"), 0};
    return stalls.wait(start, c, std::chrono::seconds(30));
  };
  std::chrono::steady_clock::time_point left;
  {
    PagesAhead ahead(fetch, 101, 100, 301, 4);
    const auto first = ahead.take(101);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->body);
    ASSERT_TRUE(stalls.waitForStarts(2));
    left = std::chrono::steady_clock::now();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - left, std::chrono::seconds(10));
  std::sort(stalls.cancelled.begin(), stalls.cancelled.end());
  EXPECT_EQ(stalls.cancelled, (std::vector<std::int64_t>{201, 301}));
}

TEST(PagesAheadTest, GivingUpThePlanCancelsTheFetchesUnderWay) {
  Stalls stalls;
  const PagesAhead::Fetch fetch = [&](std::int64_t start, platform::http::Cancellation& c) {
    if (start == 101) return PageAnswer{std::string("page"), 200};
    return stalls.wait(start, c, std::chrono::seconds(30));
  };
  PagesAhead ahead(fetch, 101, 100, 301, 4);
  ASSERT_TRUE(ahead.take(101));
  ASSERT_TRUE(stalls.waitForStarts(2));
  const auto began = std::chrono::steady_clock::now();
  // A short page moved the reader off the plan: the pages under way are of
  // no use any more.
  EXPECT_FALSE(ahead.take(151));
  std::unique_lock guard(stalls.lock);
  stalls.changed.wait_for(guard, std::chrono::seconds(10),
                          [&] { return stalls.cancelled.size() == 2; });
  EXPECT_EQ(stalls.cancelled.size(), 2u);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
}

}  // namespace
}  // namespace kestrel::cmd
