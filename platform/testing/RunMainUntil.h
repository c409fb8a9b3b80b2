// runMainUntil: runs the main run loop on the calling (main) thread, a short
// slice at a time, until `done` returns true or `limit` has passed. Returns
// whether `done` held; tests wait for callbacks delivered on the main loop.
// Like eventually(), the limit is a generous deadline for a stuck test.
//
//   ASSERT_TRUE(plat::testing::runMainUntil([&] { return calls > 0; }));
#pragma once

#include <chrono>
#include <functional>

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

}  // namespace plat::testing
