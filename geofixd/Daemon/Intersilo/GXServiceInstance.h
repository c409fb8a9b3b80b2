// GXServiceInstance<T>: the running instance of a vended class, what the
// class's instance() accessor answers. The adapter that owns the instance
// announces it when the service begins and withdraws it before destroying it
// (GXNotifierServiceAdapter::adoptNotifier does both); null while the service
// is not running.
//
//   GXDaemonStatus* GXDaemonStatus::instance(...) { return GXServiceInstance<GXDaemonStatus>::get(); }
//
// Any thread may read it; the instance itself is used only in its silo.
#pragma once

#include <atomic>

template <class T>
class GXServiceInstance {
 public:
  static T* get() { return slot().load(std::memory_order_acquire); }
  static void announce(T* instance) { slot().store(instance, std::memory_order_release); }
  // Clears the slot only while it still answers `instance`.
  static void withdraw(T* instance) { slot().compare_exchange_strong(instance, nullptr, std::memory_order_acq_rel); }

 private:
  // Trivially destructible: readable while the process exits.
  static std::atomic<T*>& slot() {
    static std::atomic<T*> running{nullptr};
    return running;
  }
};
