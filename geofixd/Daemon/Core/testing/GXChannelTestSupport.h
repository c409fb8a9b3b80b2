// Helpers for the channel tests: an inbox the test thread waits on, and a
// condition poll that keeps the main run loop turning (the system-wide
// notifications arrive through it).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/runloop/RunLoop.h"
#include "platform/testing/Inbox.h"
#include "platform/testing/RunMainUntil.h"

template <typename T>
using GXTestInbox = plat::testing::Inbox<T>;

// Runs the main run loop in short slices until `done` holds (main thread).
inline bool GXTestRunLoopUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds timeout = plat::testing::kEventuallyLimit) {
  return plat::testing::runMainUntil(done, timeout);
}
