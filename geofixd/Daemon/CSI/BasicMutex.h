// BasicMutex: a named platform mutex, recursive or not, that records its owner
// thread and lock count.
//
// Contract:
// - lock/unlock on the platform mutex; only a recursive mutex may be locked
//   again by its owner (a normal one would wait for itself). Unlocking a free
//   mutex stops the process.
// - A mutex bound to a silo asserts at every use (construction, lock, unlock,
//   the test operations, destruction) that it runs inside that silo; it is as
//   much a check as a lock. It keeps the silo alive.
// - Lock-time debugging (setLockTimeChecks, one process-wide switch, off by
//   default, written once at start-up): a watched mutex warns when it was
//   waited for, or held, for more than one second. The held time runs from the
//   most recent lock (the innermost one of a recursive mutex) and is checked at
//   every unlock; time spent in Condition::wait counts as held. With the switch
//   off, lock and unlock read no clock.
// - lockCount and owner change only with the platform mutex held; the test
//   operations read them without locking. A recursive mutex's owner nests
//   by counting: the platform mutex is locked at the outermost lock and
//   unlocked at the outermost unlock only.
//
//   BasicMutex mutex("GXTileCache", /*recursive=*/true, /*watch=*/true);
//   {
//     GXMutexGuard guard(mutex);
//     ...
//   }
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "geofixd/Daemon/CSI/Mutex.h"
#include "geofixd/Daemon/CSI/NonCopyable.h"

class GXSilo;

// The state of one BasicMutex. The platform mutex is the first member, so the
// record stands for the mutex in platform calls (see platformMutex()).
struct MutexInfo {
  pthread_mutex_t mutex;
  // The silo the mutex is bound to; empty when unbound.
  std::shared_ptr<GXSilo> silo;
  // How many times the owner holds the mutex; 0 when free. Atomic because the
  // test operations read it from any thread without the lock.
  std::atomic<int32_t> lockCount{0};
  // The owning thread; a default id when free.
  std::atomic<std::thread::id> owner{};
  // Whether this mutex takes part in the wait and hold time checks.
  bool watch = false;
  // A recursive mutex's owner locks it again by counting only: the platform
  // mutex is held once however deep the nesting.
  bool recursive = false;
  // Monotonic ticks at the last lock made while lock-time debugging was on.
  uint64_t lockTime = 0;
  // May be empty; "<unnamed>" stands for it in messages.
  std::string name;

  pthread_mutex_t* platformMutex() { return &mutex; }
  const char* displayName() const { return name.empty() ? "<unnamed>" : name.c_str(); }
};

class BasicMutex : public Mutex, private NonCopyable {
 public:
  // `name` may be null or empty.
  BasicMutex(const char* name, bool recursive, bool watch);
  // Bound to `silo` (watched); must be constructed inside it. An empty silo
  // leaves the mutex unbound.
  BasicMutex(const char* name, bool recursive, std::shared_ptr<GXSilo> silo);
  ~BasicMutex() override;

  // Final: a call made through a BasicMutex itself (as a database makes
  // its calls) is a direct one, and its nested lock and unlock (a recursive
  // mutex's owner counting) and the owner tests are inline.
  void lock() final {
    if (info.recursive && ownedHere()) {
      if (info.silo) assertInsideSilo();
      if (sLockTimeChecks.load(std::memory_order_relaxed)) noteNestedLock();
      info.lockCount.store(info.lockCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      return;
    }
    lockOutermost();
  }
  void unlock() final {
    const int32_t count = info.lockCount.load(std::memory_order_relaxed);
    if (info.recursive && count > 1 && !sLockTimeChecks.load(std::memory_order_relaxed) && ownedHere()) {
      if (info.silo) assertInsideSilo();
      info.lockCount.store(count - 1, std::memory_order_relaxed);
      return;
    }
    unlockChecked();
  }
  bool lockCountEquals(int32_t count) const final;
  bool isLockedByCurrentThread() const final {
    if (info.silo) assertInsideSilo();
    return ownedHere();
  }
  bool isNotLockedByCurrentThread() const final { return !isLockedByCurrentThread(); }
  MutexInfo* nativeHandle() const final;

  friend void setLockTimeChecks(bool on);

 private:
  void assertInsideSilo() const;
  // Only this thread ever stores its own id as the owner, and only while it
  // holds the mutex: reading it back means the mutex is ours.
  bool ownedHere() const { return info.owner.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
  // A nested lock's start of the hold time.
  void noteNestedLock();
  void lockOutermost();
  // Every unlock but a nested one with lock-time checks off (those check the
  // hold time at each unlock).
  void unlockChecked();

  // Written once at start-up, before the services run; read without locking.
  static inline std::atomic<bool> sLockTimeChecks{false};

  // In the object itself: a lock and an unlock reach it with no further
  // indirection. Mutable for nativeHandle(), whose callers lock through it.
  mutable MutexInfo info;
};

// Turns the process-wide lock-time debugging on or off. Called once at start,
// before the services run (from "EnableLockTimeDebugging").
void setLockTimeChecks(bool on);

// Test hook only: replaces the monotonic tick source of the lock-time checks
// (nullptr restores the clock). Ticks are nanoseconds. Production code never
// calls it.
void setLockTimeTickSourceForTesting(uint64_t (*tickSource)());
