/*
 * Forwards each lock operation to the BasicMutex named in a shared record, which weak handles can
 * outlive. A late callback goes through runIfAlive(), which turns its handle into a share, locks,
 * and only then looks at the alive flag.
 */
#include "geofixd/Daemon/CSI/DestructionAwareMutex.h"

#include "geofixd/Daemon/CSI/MutexAssert.h"

DestructionAwareMutex::DestructionAwareMutex(const char* name, bool recursive, bool watch)
    : internal(std::make_shared<DestructionAwareMutexInternal>()) {
  // Built in place, as a BasicMutex cannot be copied. The pointer stays good because the record
  // never moves.
  internal->mutex = &internal->ownedMutex.emplace(name, recursive, watch);
}

DestructionAwareMutex::DestructionAwareMutex(BasicMutex& mutex)
    : internal(std::make_shared<DestructionAwareMutexInternal>()) {
  internal->mutex = &mutex;
}

DestructionAwareMutex::~DestructionAwareMutex() {
  GX_MUTEX_ASSERT(!internal->alive.load(), 294);
}

void DestructionAwareMutex::lock() { internal->mutex->lock(); }
void DestructionAwareMutex::unlock() { internal->mutex->unlock(); }
bool DestructionAwareMutex::lockCountEquals(int32_t count) const { return internal->mutex->lockCountEquals(count); }
bool DestructionAwareMutex::isLockedByCurrentThread() const { return internal->mutex->isLockedByCurrentThread(); }
bool DestructionAwareMutex::isNotLockedByCurrentThread() const {
  return internal->mutex->isNotLockedByCurrentThread();
}
MutexInfo* DestructionAwareMutex::nativeHandle() const { return internal->mutex->nativeHandle(); }

void DestructionAwareMutex::markDead() { internal->alive.store(false); }

DestructionAwareMutex::WeakHandle DestructionAwareMutex::weakHandle() const { return internal; }

bool DestructionAwareMutex::runIfAlive(const WeakHandle& handle, const std::function<void()>& callback) {
  // The share keeps the record, and a mutex it owns, alive for the whole call.
  std::shared_ptr<DestructionAwareMutexInternal> record = handle.lock();
  if (!record) return false;

  // Declared after the share, so destroyed before it: the unlock runs while the record, and a
  // mutex inside it, still exist.
  struct Unlocker {
    BasicMutex* mutex;
    ~Unlocker() { mutex->unlock(); }
  };
  record->mutex->lock();
  Unlocker unlocker{record->mutex};
  // Tested under the lock; tested earlier, the owner could call markDead() between the test and
  // the callback.
  if (!record->alive.load()) return false;
  callback();
  return true;
}
