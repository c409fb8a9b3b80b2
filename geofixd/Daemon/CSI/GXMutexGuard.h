// GXMutexGuard: a scoped lock over a Mutex or a bare platform mutex.
//
// The constructor locks; unlock() releases early; the end of the scope
// releases unless already released, so the mutex is never unlocked twice.
// Not copyable; use it on one thread.
//
//   GXMutexGuard guard(mMutex);
//   if (done) { guard.unlock(); notify(); }
#pragma once

#include <pthread.h>

#include "geofixd/Daemon/CSI/Mutex.h"
#include "geofixd/Daemon/CSI/NonCopyable.h"

class GXMutexGuard : private NonCopyable {
 public:
  explicit GXMutexGuard(Mutex& mutex);
  explicit GXMutexGuard(pthread_mutex_t* rawMutex);
  ~GXMutexGuard();

  void unlock();

 private:
  Mutex* mutex = nullptr;
  pthread_mutex_t* rawMutex = nullptr;
  bool useRaw = false;
  bool held = false;
};
