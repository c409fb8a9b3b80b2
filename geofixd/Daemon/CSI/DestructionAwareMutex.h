// DestructionAwareMutex: a lock whose state outlives its owner, so that a
// callback that may run after the owner is gone can lock it safely and learn
// whether the owner still exists.
//
// Contract:
// - The lock state lives in a shared record (DestructionAwareMutexInternal)
//   that either owns a BasicMutex or wraps one owned by someone else.
// - The owner calls markDead() before it is destroyed (normally while holding
//   the lock); destroying the mutex while it is still alive stops the process.
// - runIfAlive() holds a share of the record for the whole call, locks the
//   mutex and runs the callback only while the record is alive. Since markDead
//   under the same lock cannot overlap a running callback, a callback either
//   runs entirely before the owner goes away or not at all.
// - Weak handles alone do not keep the record alive.
//
//   // owner
//   DestructionAwareMutex mMutex{"GXWifiScanner", true, true};
//   auto handle = mMutex.weakHandle();
//   silo->async([handle, this] {
//     DestructionAwareMutex::runIfAlive(handle, [this] { onScan(); });
//   });
//   // owner's destructor
//   { GXMutexGuard guard(mMutex); mMutex.markDead(); }
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/CSI/Mutex.h"
#include "geofixd/Daemon/CSI/NonCopyable.h"

struct DestructionAwareMutexInternal {
  // True from construction until markDead.
  std::atomic<bool> alive{true};
  // The mutex this record owns, in the record itself; empty when it wraps
  // someone else's.
  std::optional<BasicMutex> ownedMutex;
  // The mutex used for locking: ownedMutex or the wrapped one.
  BasicMutex* mutex = nullptr;
};

class DestructionAwareMutex : public Mutex, private NonCopyable {
 public:
  using WeakHandle = std::weak_ptr<DestructionAwareMutexInternal>;

  // Owns a new BasicMutex made with the same arguments.
  DestructionAwareMutex(const char* name, bool recursive, bool watch);
  // Wraps `mutex`, which must outlive every share of the record.
  explicit DestructionAwareMutex(BasicMutex& mutex);
  ~DestructionAwareMutex() override;

  void lock() override;
  void unlock() override;
  bool lockCountEquals(int32_t count) const override;
  bool isLockedByCurrentThread() const override;
  bool isNotLockedByCurrentThread() const override;
  MutexInfo* nativeHandle() const override;
  // Clears alive. Takes no lock itself.
  virtual void markDead();

  WeakHandle weakHandle() const;

  // Runs `callback` under the record's lock when the record still exists and is
  // alive; returns whether it ran. The lock is released also when the callback
  // throws.
  static bool runIfAlive(const WeakHandle& handle, const std::function<void()>& callback);

 private:
  std::shared_ptr<DestructionAwareMutexInternal> internal;
};
