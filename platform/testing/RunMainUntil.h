// runMainUntil: runs the main run loop on the calling (main) thread, a short
// slice at a time, until `done` returns true or `limit` has passed. Returns
// whether `done` held; tests wait for callbacks delivered on the main loop.
//
//   ASSERT_TRUE(plat::testing::runMainUntil([&] { return calls > 0; }));
#pragma once

#include <chrono>
#include <functional>

#include "platform/runloop/RunLoop.h"

namespace plat::testing {

inline bool runMainUntil(const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::seconds(5),
                         std::chrono::milliseconds slice = std::chrono::milliseconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    RunLoop::main().runFor(slice);
  }
  return true;
}

}  // namespace plat::testing
