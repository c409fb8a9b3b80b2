// GXLockWatch: tells a test that a watched thread has reached a mutex, with no
// sleep. The lock-time clock is read just before a mutex is waited for, so
// while a watch lives its tick source marks when the thread given in
// `thread` gets there.
//
//   GXLockWatch watch;
//   tile.mutex.lock();
//   std::thread reader([&] { GXLockWatch::thread = std::this_thread::get_id(); tile.toString(); });
//   std::unique_lock<std::mutex> guard(GXLockWatch::lock);
//   GXLockWatch::changed.wait(guard, [] { return GXLockWatch::reachedLock; });
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "geofixd/Daemon/CSI/BasicMutex.h"

struct GXLockWatch {
  static inline std::mutex lock;
  static inline std::condition_variable changed;
  static inline std::atomic<std::thread::id> thread{};
  static inline bool reachedLock = false;

  static uint64_t tick() {
    if (std::this_thread::get_id() == thread.load()) {
      std::lock_guard<std::mutex> guard(lock);
      reachedLock = true;
      changed.notify_all();
    }
    return 0;
  }
  GXLockWatch() {
    setLockTimeTickSourceForTesting(&tick);
    setLockTimeChecks(true);
  }
  ~GXLockWatch() {
    setLockTimeChecks(false);
    setLockTimeTickSourceForTesting(nullptr);
    thread = std::thread::id();
    reachedLock = false;
  }
  GXLockWatch(const GXLockWatch&) = delete;
  GXLockWatch& operator=(const GXLockWatch&) = delete;
};
