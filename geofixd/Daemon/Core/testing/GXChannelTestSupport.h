// Helpers for the channel tests: an inbox the test thread waits on, and a
// condition poll that keeps the main run loop turning (the system-wide
// notifications arrive through it).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/runloop/RunLoop.h"
#include "platform/testing/RunMainUntil.h"

template <typename T>
class GXTestInbox {
 public:
  void push(T v) {
    std::lock_guard<std::mutex> lock(m_);
    items_.push_back(std::move(v));
    cv_.notify_all();
  }
  std::optional<T> pop(std::chrono::milliseconds timeout = plat::testing::kEventuallyLimit) {
    std::unique_lock<std::mutex> lock(m_);
    if (!cv_.wait_for(lock, timeout, [&] { return !items_.empty(); })) return std::nullopt;
    T v = std::move(items_.front());
    items_.pop_front();
    return v;
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(m_);
    return items_.size();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<T> items_;
};

// Runs the main run loop in short slices until `done` holds (main thread).
inline bool GXTestRunLoopUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds timeout = plat::testing::kEventuallyLimit) {
  return plat::testing::runMainUntil(done, timeout);
}
