#include "platform/store/periodic_task.h"

#include <algorithm>
#include <utility>

namespace kestrel::platform::store {
namespace {

// Far enough to mean "never" while keeping now() + interval clear of overflow.
constexpr std::chrono::nanoseconds kLongestWait = std::chrono::hours(24 * 365 * 100);

}  // namespace

PeriodicTask::PeriodicTask(std::chrono::nanoseconds interval, std::function<void()> routine)
    : interval_(interval), routine_(std::move(routine)), thread_([this] { loop(); }) {}

PeriodicTask::~PeriodicTask() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void PeriodicTask::loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    // Steady time, so that a change of the wall clock neither hurries nor stalls the runs.
    const auto due = std::chrono::steady_clock::now() + std::min(interval_, kLongestWait);
    if (wake_.wait_until(lock, due, [this] { return stopping_; })) return;
    lock.unlock();
    routine_();
    lock.lock();
  }
}

}  // namespace kestrel::platform::store
