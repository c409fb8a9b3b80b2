// GXServiceAdapter: what every adapter of one adaptee states the same way.
//
// A service's adapter derives from GXServiceAdapter<Itself, Base, Protocol>
// (Base: GXIntersiloService or one of its adapters, Protocol: the service's
// inbound protocol with its Block type and its doAsync / doAsyncWithReply /
// syncgetDoSync operations) and supplies
//   static constexpr const char* kSiloName;  // its dispatch silo, made once
//   Adaptee* adaptee() const;                 // the object doing the work
// The base runs a block on the adaptee in the adapter's silo (an empty block
// is dropped), answers a reply after it, and gives a syncget the protocol's
// value-initialised result. An adapter hides getSilo with its own when its
// silo needs more than a name.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"

template <class Derived, class Base, class Protocol>
class GXServiceAdapter : public Base, public virtual Protocol {
 public:
  using Block = typename Protocol::Block;
  using SyncResult = decltype(std::declval<Protocol&>().syncgetDoSync(std::declval<Block>()));

  static std::shared_ptr<GXSilo> getSilo() {
    static const std::shared_ptr<GXSilo>& silo =
        *new std::shared_ptr<GXSilo>(GXDispatchSilo::create(Derived::kSiloName));
    return silo;
  }

  void doAsync(Block block) override {
    if (block) block(self().adaptee());
  }
  void doAsyncWithReply(Block block, std::function<void()> reply) override {
    if (block) block(self().adaptee());
    if (reply) reply();
  }
  SyncResult syncgetDoSync(Block block) override {
    if (block) block(self().adaptee());
    return SyncResult{};
  }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
};
