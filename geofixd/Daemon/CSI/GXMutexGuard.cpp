/*
 * Locks a Mutex or a bare platform mutex on construction and releases it once, with held recording
 * whether a release is still owed.
 */
#include "geofixd/Daemon/CSI/GXMutexGuard.h"

#include "geofixd/Shared/GXLogInterface.h"

GXMutexGuard::GXMutexGuard(Mutex& mutex) : mutex(&mutex) {
  mutex.lock();
  held = true;
}

GXMutexGuard::GXMutexGuard(pthread_mutex_t* rawMutex) : rawMutex(rawMutex), useRaw(true) {
  GXASSERT(pthread_mutex_lock(rawMutex) == 0);
  held = true;
}

GXMutexGuard::~GXMutexGuard() { unlock(); }

void GXMutexGuard::unlock() {
  if (!held) return;
  if (useRaw) {
    GXASSERT(pthread_mutex_unlock(rawMutex) == 0);
  } else {
    mutex->unlock();
  }
  held = false;
}
