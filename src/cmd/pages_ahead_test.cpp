#include "cmd/pages_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <vector>

namespace kestrel::cmd {
namespace {

// Records the pages asked for, taken and dropped untaken (with whether their
// cancellation had been cancelled by then); each page holds its start as its
// body, so a test can tell which page it was given.
struct Pages {
  std::vector<std::int64_t> asked;
  std::vector<std::int64_t> taken;
  std::vector<std::int64_t> droppedCancelled;
  std::vector<std::int64_t> droppedUncancelled;
  std::int64_t failing = -1;  // this page's exchange fails
  std::size_t mostUnderWay = 0;
  std::size_t underWay = 0;

  class Page final : public PendingPage {
   public:
    Page(Pages& owner, std::int64_t start, platform::http::Cancellation& cancellation)
        : owner_(owner), start_(start), cancellation_(cancellation) {
      owner_.mostUnderWay = std::max(owner_.mostUnderWay, ++owner_.underWay);
    }
    ~Page() override {
      --owner_.underWay;
      if (taken_) return;
      (cancellation_.cancelled() ? owner_.droppedCancelled : owner_.droppedUncancelled)
          .push_back(start_);
    }
    PageAnswer wait() override {
      taken_ = true;
      owner_.taken.push_back(start_);
      if (start_ == owner_.failing) return PageAnswer{platform::Error("refused"), 0};
      return PageAnswer{std::to_string(start_), 200};
    }

   private:
    Pages& owner_;
    std::int64_t start_;
    platform::http::Cancellation& cancellation_;
    bool taken_ = false;
  };

  PagesAhead::Ask ask() {
    return [this](std::int64_t start, platform::http::Cancellation& cancellation) {
      asked.push_back(start);
      return std::make_unique<Page>(*this, start, cancellation);
    };
  }
};

std::vector<std::int64_t> range(std::int64_t first, std::int64_t last) {
  std::vector<std::int64_t> out;
  for (std::int64_t s = first; s <= last; s += 100) out.push_back(s);
  return out;
}

TEST(PagesAheadTest, GivesThePlannedPagesInOrderNeverFarAhead) {
  struct Case {
    std::int64_t first, last;
    int width;
  };
  const Case cases[] = {{101, 101, 4}, {101, 901, 4}, {101, 2001, 2}, {101, 501, 1}};
  for (const auto& c : cases) {
    Pages pages;
    {
      PagesAhead ahead(pages.ask(), c.first, 100, c.last, c.width);
      for (std::int64_t start = c.first; start <= c.last; start += 100) {
        const auto page = ahead.take(start);
        ASSERT_TRUE(page) << start;
        EXPECT_EQ(*page->body, std::to_string(start));
        // Asked for: the page taken and at most `width` beyond it.
        EXPECT_LE(pages.asked.back(), start + 100 * c.width) << start;
      }
      // Past the plan: nothing, and nothing further asked for.
      EXPECT_FALSE(ahead.take(c.last + 100));
    }
    EXPECT_EQ(pages.asked, range(c.first, c.last)) << c.last;
    EXPECT_EQ(pages.taken, range(c.first, c.last)) << c.last;
    EXPECT_LE(pages.mostUnderWay, static_cast<std::size_t>(c.width)) << c.last;
    EXPECT_TRUE(pages.droppedCancelled.empty());
    EXPECT_TRUE(pages.droppedUncancelled.empty());
  }
}

TEST(PagesAheadTest, APageOffThePlanGivesItUpAndCancelsThePagesUnderWay) {
  Pages pages;
  PagesAhead ahead(pages.ask(), 101, 100, 901, 4);
  ASSERT_TRUE(ahead.take(101));
  // A short page moved the reader to 151: from now on it fetches alone, and
  // the pages asked for are of no use any more.
  EXPECT_FALSE(ahead.take(151));
  EXPECT_EQ(pages.droppedCancelled, (std::vector<std::int64_t>{201, 301, 401, 501}));
  EXPECT_FALSE(ahead.take(201));
  EXPECT_EQ(pages.asked, range(101, 501));
}

TEST(PagesAheadTest, LeavingCancelsThePagesUnderWay) {
  // Page 101 fails: the reader stops there, and the pages behind it are
  // cancelled before they are waited for.
  Pages pages;
  pages.failing = 101;
  {
    PagesAhead ahead(pages.ask(), 101, 100, 401, 4);
    const auto first = ahead.take(101);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->body.error().text(), "refused");
  }
  EXPECT_EQ(pages.droppedCancelled, (std::vector<std::int64_t>{201, 301, 401}));
  EXPECT_TRUE(pages.droppedUncancelled.empty());
}

TEST(PagesAheadTest, NothingPlannedNothingAsked) {
  Pages pages;
  {
    PagesAhead ahead(pages.ask(), 201, 100, 101, 4);
    EXPECT_FALSE(ahead.take(201));
  }
  EXPECT_TRUE(pages.asked.empty());
}

TEST(PagesAheadTest, WhatAskingOrWaitingThrowsIsThePagesError) {
  struct Throwing final : PendingPage {
    PageAnswer wait() override { throw std::runtime_error("page 201"); }
  };
  const PagesAhead::Ask ask = [](std::int64_t start,
                                 platform::http::Cancellation&) -> std::unique_ptr<PendingPage> {
    if (start == 101) throw std::bad_alloc();
    return std::make_unique<Throwing>();
  };
  PagesAhead ahead(ask, 101, 100, 201, 4);
  const auto first = ahead.take(101);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body.error().text(), "out of memory");
  const auto second = ahead.take(201);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body.error().text(), "page 201");
}

}  // namespace
}  // namespace kestrel::cmd
