// GXWeakFactory: the one way a queued task, a timer, a run-loop source or an
// observer refers back to an object that may be gone when it runs.
//
// The owner keeps a factory as its last member, bound to the owner's silo,
// and hands out GXWeakPtr handles. A handle answers the owner only inside that
// silo: get() outside it stops the process (assertInside), since the owner may
// be destroyed in its silo at that very moment. Once the owner's destructor has
// begun (the factory, its last member, goes first) every handle answers null.
//
//   class GXScanner {
//     ...
//     GXWeakFactory<GXScanner> fWeak{this, fSilo};   // last member
//   };
//   fSilo->afterIntervalAsync(5, [weak = fWeak.weak()] {
//     if (auto* self = weak.get()) self->rescan();
//   });
//
// Handles are cheap to copy and may travel to any thread; only get() is bound
// to the silo. A handle keeps neither the owner nor its silo alive.
//
// An owner that learns its silo only later makes the factory without one and
// binds it once (bindSilo) when the silo is known; until then every handle
// answers null, and the first such use is logged.
#pragma once

#include <atomic>
#include <memory>
#include <utility>

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace gx_weak_internal {

struct Cell {
  Cell(void* target, std::weak_ptr<GXSilo> silo) : target(target), silo(std::move(silo)), bound(true) {}
  explicit Cell(void* target) : target(target), bound(false) {}
  // Cleared by the owner's destructor; read only inside the silo, but the
  // owner may be destroyed elsewhere (a test's thread), hence atomic.
  std::atomic<void*> target;
  // Written once, before `bound` is released, and never again.
  std::weak_ptr<GXSilo> silo;
  std::atomic<bool> bound;
  mutable std::atomic<bool> loggedUnbound{false};

  // The silo, or null (logged once) while the factory has none yet.
  const std::weak_ptr<GXSilo>* boundSilo() const {
    if (bound.load(std::memory_order_acquire)) return &silo;
    if (!loggedUnbound.exchange(true, std::memory_order_relaxed))
      GXLOG("Generic", kGXLogWarning, "GXWeakPtr: used before its owner knew its silo; answering nothing\n");
    return nullptr;
  }
};

// Stops the process unless the caller runs inside `silo`; false when the silo
// is gone (a task its queue still runs after the silo's last holder let go),
// and the handle then answers nothing.
inline bool assertInside(const std::weak_ptr<GXSilo>& silo) {
  auto s = silo.lock();
  if (!s) return false;
  s->assertInside();
  return true;
}

}  // namespace gx_weak_internal

template <class T>
class GXWeakPtr {
 public:
  GXWeakPtr() = default;

  // The owner while it lives, else null. Only inside the owner's silo.
  T* get() const {
    if (!cell_) return nullptr;
    const std::weak_ptr<GXSilo>* silo = cell_->boundSilo();
    if (!silo || !gx_weak_internal::assertInside(*silo)) return nullptr;
    return static_cast<T*>(cell_->target.load(std::memory_order_acquire));
  }

  // Whether the handle was ever bound to an owner; says nothing of its life.
  bool bound() const { return cell_ != nullptr; }

  // The owner's silo (any thread), to queue the work that calls get(); null
  // once the silo is gone or for an unbound handle.
  std::shared_ptr<GXSilo> silo() const {
    if (!cell_ || !cell_->bound.load(std::memory_order_acquire)) return nullptr;
    return cell_->silo.lock();
  }

 private:
  template <class>
  friend class GXWeakFactory;
  explicit GXWeakPtr(std::shared_ptr<const gx_weak_internal::Cell> cell) : cell_(std::move(cell)) {}

  std::shared_ptr<const gx_weak_internal::Cell> cell_;
};

template <class T>
class GXWeakFactory {
 public:
  GXWeakFactory(T* owner, const std::shared_ptr<GXSilo>& silo)
      : cell_(std::make_shared<gx_weak_internal::Cell>(owner, silo)) {}
  // Not yet bound: handles answer null until bindSilo.
  explicit GXWeakFactory(T* owner) : cell_(std::make_shared<gx_weak_internal::Cell>(owner)) {}
  ~GXWeakFactory() { invalidate(); }
  GXWeakFactory(const GXWeakFactory&) = delete;
  GXWeakFactory& operator=(const GXWeakFactory&) = delete;

  GXWeakPtr<T> weak() const { return GXWeakPtr<T>(cell_); }

  // Every handle answers null from now on (the destructor does this; an owner
  // that shuts down before it is destroyed may call it earlier).
  void invalidate() { cell_->target.store(nullptr, std::memory_order_release); }

  // Binds an unbound factory to the owner's silo, once; binding again to
  // another silo stops the process.
  void bindSilo(const std::shared_ptr<GXSilo>& silo) {
    if (cell_->bound.load(std::memory_order_acquire)) {
      GXASSERT(cell_->silo.lock() == silo);
      return;
    }
    cell_->silo = silo;
    cell_->bound.store(true, std::memory_order_release);
  }

  std::shared_ptr<GXSilo> silo() const {
    return cell_->bound.load(std::memory_order_acquire) ? cell_->silo.lock() : nullptr;
  }

 private:
  std::shared_ptr<gx_weak_internal::Cell> cell_;
};
