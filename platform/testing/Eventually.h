// eventually: the one way a test waits for another thread or process. Polls
// `done` (with a short, growing pause) until it holds or `limit` passes, and
// returns whether it held. The limit is a deadline for a stuck test, not a
// measure of anything: keep it generous, so a loaded machine never fails a
// test that would pass. Time that a test needs to pass (timers, periods,
// time-outs) is moved with the manual clock instead, never waited for.
//
//   ASSERT_TRUE(plat::testing::eventually([&] { return fired.load() == 1; }));
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

namespace plat::testing {

inline constexpr std::chrono::milliseconds kEventuallyLimit = std::chrono::seconds(30);

template <typename Done>
bool eventually(Done&& done, std::chrono::milliseconds limit = kEventuallyLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::chrono::microseconds pause(100);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return static_cast<bool>(done());
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace plat::testing
