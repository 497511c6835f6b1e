// A background thread that runs one routine at a fixed interval until the
// owner goes away. Destruction wakes the thread at once and joins it, so no
// thread outlives its owner and a long interval never delays shutdown.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrel::platform::store {

class PeriodicTask {
 public:
  // `interval` must be positive. The first run comes one interval after start.
  PeriodicTask(std::chrono::nanoseconds interval, std::function<void()> routine);
  ~PeriodicTask();

  PeriodicTask(const PeriodicTask&) = delete;
  PeriodicTask& operator=(const PeriodicTask&) = delete;

 private:
  void loop();

  const std::chrono::nanoseconds interval_;
  const std::function<void()> routine_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts only once everything above exists
};

}  // namespace kestrel::platform::store
