// GXIntersiloReturnAddress: the by-reference argument of a cross-silo call.
//
// An operation may declare one argument of this type. The caller passes
// either nothing (a default-constructed value) or itself (the delegate it
// registered on its proxy end); anything else stops the process. The target
// receives, in its place, the proxy end that leads back to the caller
// (proxy()), through which it can call the caller in the caller's silo. The
// queued call keeps that end alive until it has run.
//
// Example (caller side, a client adapter registered as its end's delegate):
//   proxy->async(&GXNotifierServiceProtocol::forget, GXIntersiloReturnAddress(adapter));
// Target side:
//   void forget(GXIntersiloReturnAddress coparty) override {
//     auto back = coparty.proxy();   // shared_ptr<GXIntersiloProxy>, may be null
//   }
#pragma once

#include <memory>

class GXIntersiloProxy;
class GXIntersiloProxyDelegateProtocol;

class GXIntersiloReturnAddress {
 public:
  GXIntersiloReturnAddress() = default;
  // The caller itself. Only its identity is kept.
  template <class T>
  explicit GXIntersiloReturnAddress(const std::shared_ptr<T>& caller)
      : caller_(static_cast<const GXIntersiloProxyDelegateProtocol*>(caller.get())) {}
  explicit GXIntersiloReturnAddress(const GXIntersiloProxyDelegateProtocol* caller) : caller_(caller) {}

  // On the target's side: the end leading back to the caller.
  const std::shared_ptr<GXIntersiloProxy>& proxy() const { return proxy_; }
  // On the caller's side: who was passed (null for nothing).
  const GXIntersiloProxyDelegateProtocol* caller() const { return caller_; }

 private:
  friend class GXIntersiloProxy;
  const GXIntersiloProxyDelegateProtocol* caller_ = nullptr;
  std::shared_ptr<GXIntersiloProxy> proxy_;
};
