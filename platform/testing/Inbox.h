// What arrives from another thread or queue, in order, for the test thread to
// wait on: pop waits (bounded) for the next item.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/testing/Eventually.h"

namespace plat::testing {

template <typename T>
class Inbox {
 public:
  void push(T v) {
    std::lock_guard<std::mutex> lock(m_);
    items_.push_back(std::move(v));
    cv_.notify_all();
  }
  // The oldest item, or nothing when none came within `timeout`.
  std::optional<T> pop(std::chrono::milliseconds timeout = kEventuallyLimit) {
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

}  // namespace plat::testing
