/*
 * Raises real signals and checks what the watch does with them. The tests that stay in this
 * process first set a known disposition through Disposition, then open the watch in an inner
 * scope, so that its destructor has run before the last checks. raise() returns only after the
 * handler has run, so the flag and the counter can be read straight away. The case that ends the
 * process runs in a death test's child.
 */
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include <gtest/gtest.h>

#include "platform/process/interruption.h"

namespace kestrel::platform::process {
namespace {

// The test's own handler, standing for whatever the process had before.
std::atomic<int> caughtByTest{0};
extern "C" void testHandler(int) { ++caughtByTest; }

// Sets a signal's disposition for the test and puts the earlier one back.
class Disposition {
 public:
  Disposition(int signal, void (*handler)(int)) : signal_(signal) {
    struct sigaction set {};
    set.sa_handler = handler;
    sigemptyset(&set.sa_mask);
    ::sigaction(signal, &set, &saved_);
  }
  ~Disposition() { ::sigaction(signal_, &saved_, nullptr); }
  Disposition(const Disposition&) = delete;
  Disposition& operator=(const Disposition&) = delete;

 private:
  int signal_;
  // Filled by the constructor's sigaction call and handed back by the destructor.
  struct sigaction saved_ {};
};

// A null new action makes sigaction report the current one without changing it.
void (*currentHandler(int signal))(int) {
  struct sigaction current {};
  ::sigaction(signal, nullptr, &current);
  return current.sa_handler;
}

TEST(InterruptionWatchTest, ASignalRaisesTheFlagAndTheOldHandlerComesBack) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    // Declared before the watch, so it is destroyed after it and the watch restores testHandler
    // first.
    const Disposition before(signal, testHandler);
    caughtByTest = 0;
    {
      const InterruptionWatch watch;
      EXPECT_FALSE(watch.requested());
      ASSERT_EQ(::raise(signal), 0);
      EXPECT_TRUE(watch.requested());
      // The watch's handler takes the place of testHandler and does not pass the signal on.
      EXPECT_EQ(caughtByTest.load(), 0);
    }
    EXPECT_EQ(currentHandler(signal), &testHandler);
    ASSERT_EQ(::raise(signal), 0);
    EXPECT_EQ(caughtByTest.load(), 1);
    // The next watch starts with the flag down.
    const InterruptionWatch next;
    EXPECT_FALSE(next.requested());
  }
}

TEST(InterruptionWatchTest, NestedWatchesShareOneFlagAndTheOutermostRestores) {
  const Disposition before(SIGINT, testHandler);
  {
    const InterruptionWatch outer;
    {
      const InterruptionWatch inner;
      // Raised once only: a second signal under the same outermost watch would end the test
      // process.
      ASSERT_EQ(::raise(SIGINT), 0);
      EXPECT_TRUE(inner.requested());
    }
    // The inner watch's end only lowers the count from 2 to 1, so neither the flag nor the handler
    // changes.
    EXPECT_TRUE(outer.requested());
    EXPECT_NE(currentHandler(SIGINT), &testHandler);
  }
  EXPECT_EQ(currentHandler(SIGINT), &testHandler);
}

TEST(InterruptionWatchTest, AnIgnoredSignalStaysIgnored) {
  const Disposition before(SIGINT, SIG_IGN);
  {
    const InterruptionWatch watch;
    EXPECT_EQ(currentHandler(SIGINT), SIG_IGN);
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_FALSE(watch.requested());
  }
  EXPECT_EQ(currentHandler(SIGINT), SIG_IGN);
}

TEST(InterruptionWatchDeathTest, ASecondSignalEndsTheProcessAsTheDefaultWould) {
  struct Case {
    int first, second;
  };
  // The mixed pairs show that both signals share one flag: after SIGINT, a first SIGTERM already
  // counts as the second request and kills the process as SIGTERM.
  for (const Case c : {Case{SIGINT, SIGINT}, Case{SIGINT, SIGTERM}, Case{SIGTERM, SIGINT}}) {
    SCOPED_TRACE(c.second);
    // Exit status 2 means the first signal did not raise the flag, 3 that the second was survived;
    // neither satisfies KilledBySignal.
    EXPECT_EXIT(
        {
          const InterruptionWatch watch;
          ::raise(c.first);
          if (!watch.requested()) ::_exit(2);
          ::raise(c.second);
          ::_exit(3);
        },
        ::testing::KilledBySignal(c.second), "");
  }
}

}  // namespace
}  // namespace kestrel::platform::process
