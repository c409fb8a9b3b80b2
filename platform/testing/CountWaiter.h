// The way back in benchmarks that hand work to another thread: the woken side
// signals, the caller waits until it has seen n signals in all.
#pragma once

#include <condition_variable>
#include <mutex>

namespace plat::testing {

struct CountWaiter {
  std::mutex mutex;
  std::condition_variable cv;
  long done = 0;
  // Notified after the lock is let go, so the woken thread does not run into
  // it still held: the owner lets the signalling thread finish before
  // dropping the waiter.
  void signal() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++done;
    }
    cv.notify_one();
  }
  void wait(long n) {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return done >= n; });
  }
};

}  // namespace plat::testing
