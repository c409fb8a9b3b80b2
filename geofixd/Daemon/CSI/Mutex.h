// Mutex: the daemon's abstract lock interface.
//
// Implemented by BasicMutex (a named platform mutex that tracks its owner and
// lock count) and DestructionAwareMutex (a lock whose state outlives its
// owner). The three test operations answer reliably only about the calling
// thread; use them to assert that the caller does or does not hold the lock:
//
//   GXASSERT(mMutex.isLockedByCurrentThread());
//
// nativeHandle() gives the MutexInfo record of the underlying BasicMutex, whose
// first member is the platform mutex; Condition waits through it.
#pragma once

#include <cstdint>

struct MutexInfo;

class Mutex {
 public:
  virtual ~Mutex() = default;

  virtual void lock() = 0;
  virtual void unlock() = 0;
  // Whether the lock count is `count`.
  virtual bool lockCountEquals(int32_t count) const = 0;
  virtual bool isLockedByCurrentThread() const = 0;
  virtual bool isNotLockedByCurrentThread() const = 0;
  virtual MutexInfo* nativeHandle() const = 0;
};
