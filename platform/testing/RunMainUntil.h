// runMainUntil: runs the main run loop on the calling (main) thread, a short
// slice at a time, until `done` returns true or `limit` has passed. Returns
// whether `done` held; tests wait for callbacks delivered on the main loop.
// Like eventually(), the limit is a generous deadline for a stuck test.
//
//   ASSERT_TRUE(plat::testing::runMainUntil([&] { return calls > 0; }));
//   EXPECT_TRUE(plat::testing::resetWhileMainRuns(engine));
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "platform/runloop/RunLoop.h"
#include "platform/testing/Eventually.h"

namespace plat::testing {

inline bool runMainUntil(const std::function<bool()>& done,
                         std::chrono::milliseconds limit = kEventuallyLimit,
                         std::chrono::milliseconds slice = std::chrono::milliseconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    RunLoop::main().runFor(slice);
  }
  return true;
}

// Destroys `owned` on another thread while the main loop runs: for an object
// whose destructor waits for work that may itself wait for the main thread
// (a notification it posts there synchronously), which would never end with
// the main thread blocked in the destructor. False if it did not end within
// `limit` (the thread is then left to finish).
template <typename T>
bool resetWhileMainRuns(std::unique_ptr<T>& owned, std::chrono::milliseconds limit = kEventuallyLimit) {
  auto gone = std::make_shared<std::atomic<bool>>(false);
  std::thread ending([object = std::move(owned), gone]() mutable {
    object.reset();
    *gone = true;
  });
  if (!runMainUntil([&] { return gone->load(); }, limit)) {
    ending.detach();
    return false;
  }
  ending.join();
  return true;
}

}  // namespace plat::testing
