/*
 * Carries out what the inline lock and unlock in the header hand over: the outermost lock, the
 * unlocks that reach the platform mutex or a clock, and the warnings for long waits and holds.
 * Ticks come from the monotonic clock or from a test's source, and one shared conversion turns
 * them into thresholds and seconds. Each constructor sees to it that this conversion is filled, so
 * the thresholds are ready before a lock compares with them.
 */
#include "geofixd/Daemon/CSI/BasicMutex.h"

#include <time.h>

#include <mutex>

#include "geofixd/Daemon/CSI/MutexAssert.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

// Null means the monotonic clock.
std::atomic<uint64_t (*)()> gTickSource{nullptr};

// The monotonic clock counts nanoseconds: one tick is numerator/denominator ns.
struct TickConversion {
  uint64_t numerator = 1;
  uint64_t denominator = 1;
  // Both thresholds are in ticks and stay 0 until computeTickConversion() has run.
  uint64_t waitThreshold = 0;
  uint64_t holdThreshold = 0;
};
TickConversion gTicks;
std::once_flag gTicksOnce;

void computeTickConversion() {
  std::call_once(gTicksOnce, [] {
    gTicks.numerator = 1;
    gTicks.denominator = 1;
    // Ticks in one second; at 1/1 this is 1,000,000,000. Multiplying before dividing keeps the
    // integer result exact for longer.
    const uint64_t oneSecond = 1000000000ull * gTicks.denominator / gTicks.numerator;
    gTicks.waitThreshold = oneSecond;
    gTicks.holdThreshold = oneSecond;
  });
}

uint64_t nowTicks() {
  if (auto source = gTickSource.load(std::memory_order_acquire)) return source();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

double ticksToSeconds(uint64_t ticks) {
  return static_cast<double>(ticks) * static_cast<double>(gTicks.numerator) /
         static_cast<double>(gTicks.denominator) / 1e9;
}

// The call stack goes into the log file only, where the TIMEOUT warning is.
void writeLockTimeBacktrace() { GXLog::instance()->writeBacktraceToLogFile(0); }

}  // namespace

// Switch only while no mutex is held: a lock made with the checks off leaves lockTime old or 0,
// and an unlock with them on would measure from there.
void setLockTimeChecks(bool on) { BasicMutex::sLockTimeChecks.store(on, std::memory_order_relaxed); }

void setLockTimeTickSourceForTesting(uint64_t (*tickSource)()) {
  gTickSource.store(tickSource, std::memory_order_release);
}

BasicMutex::BasicMutex(const char* name, bool recursive, bool watch) {
  info.watch = watch;
  info.recursive = recursive;
  if (name) info.name = name;
  computeTickConversion();
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_NORMAL);
  pthread_mutex_init(&info.mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

// The silo is stored only after the delegated constructor has run, so the check comes last.
BasicMutex::BasicMutex(const char* name, bool recursive, std::shared_ptr<GXSilo> silo)
    : BasicMutex(name, recursive, true) {
  info.silo = std::move(silo);
  assertInsideSilo();
}

BasicMutex::~BasicMutex() {
  assertInsideSilo();
  pthread_mutex_destroy(&info.mutex);
}

void BasicMutex::assertInsideSilo() const {
  if (info.silo) info.silo->assertInside();
}

void BasicMutex::noteNestedLock() { info.lockTime = nowTicks(); }

// The switch is read once, so both clock reads happen or neither does; t1 is never compared with a
// t0 of 0 because the switch changed during the wait.
void BasicMutex::lockOutermost() {
  assertInsideSilo();
  const bool timing = sLockTimeChecks.load(std::memory_order_relaxed);
  const std::thread::id self = std::this_thread::get_id();
  const uint64_t t0 = timing ? nowTicks() : 0;

  GX_MUTEX_ASSERT(pthread_mutex_lock(&info.mutex) == 0, 178);

  if (timing) {
    const uint64_t t1 = nowTicks();
    info.lockTime = t1;
    if (info.watch && t1 - t0 > gTicks.waitThreshold) {
      GXLOG("Generic", kGXLogWarning, "TIMEOUT: Waited %f seconds to aquire lock '%s' (%p)\n",
            ticksToSeconds(t1 - t0), info.displayName(), static_cast<void*>(this));
      writeLockTimeBacktrace();
    }
  }

  // The platform mutex is now held. An ordinary outermost lock finds count 0 and no owner, and
  // leaves count 1 and this thread.
  const int32_t count = info.lockCount.load(std::memory_order_relaxed);
  GX_MUTEX_ASSERT(count >= 0, 193);
  if (count > 0) GX_MUTEX_ASSERT(info.owner.load(std::memory_order_relaxed) == self, 194);
  if (count == 0) GX_MUTEX_ASSERT(info.owner.load(std::memory_order_relaxed) == std::thread::id(), 195);
  info.lockCount.store(count + 1, std::memory_order_relaxed);
  info.owner.store(self, std::memory_order_relaxed);
}

void BasicMutex::unlockChecked() {
  assertInsideSilo();
  if (sLockTimeChecks.load(std::memory_order_relaxed)) {
    // Read while the mutex is still held, since the next holder overwrites lockTime.
    const uint64_t t = nowTicks();
    if (info.watch && t - info.lockTime > gTicks.holdThreshold) {
      GXLOG("Generic", kGXLogWarning, "TIMEOUT: Held lock '%s' (%p) for %f seconds\n", info.displayName(),
            static_cast<void*>(this), ticksToSeconds(t - info.lockTime));
      writeLockTimeBacktrace();
    }
  }

  const int32_t count = info.lockCount.load(std::memory_order_relaxed);
  // Stops before the count could fall to -1. The death test matches the number 216.
  GX_MUTEX_ASSERT(count > 0, 216);
  info.lockCount.store(count - 1, std::memory_order_relaxed);
  if (count > 1 && info.recursive) return;  // a nested lock only counted
  // Cleared before the platform unlock: afterwards it could wipe out the next holder's id, and
  // that holder's own check expects an empty owner.
  if (count == 1) info.owner.store(std::thread::id(), std::memory_order_relaxed);

  GX_MUTEX_ASSERT(pthread_mutex_unlock(&info.mutex) == 0, 222);
}

bool BasicMutex::lockCountEquals(int32_t count) const {
  assertInsideSilo();
  return info.lockCount.load(std::memory_order_relaxed) == count;
}

MutexInfo* BasicMutex::nativeHandle() const { return &info; }
