// GXIntersiloInterface: the checked table of operations of one protocol.
//
// interfaceWithProtocol(P, B) collects the operations of P and of every
// protocol P adopts, walking each path towards the base B (whose own
// operations are not part of the interface): optional operations of a
// protocol first, then required ones; an operation met again through another
// path replaces the earlier entry. Every path must end in B: a protocol that
// (also) leads to another root yields no interface (nullptr).
// Immutable once built; safe to share between threads.
//
// Example:
//   auto in = GXIntersiloInterface::interfaceWithProtocol(
//       GXTimeManagerProtocol::protocol(), GXIntersiloServiceProtocol::protocol());
#pragma once

#include <map>
#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXIntersiloInterfaceSelectorInfo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"

class GXIntersiloInterface {
 public:
  using SelectorMap = std::map<GXIntersiloProtocol::Selector, std::shared_ptr<const GXIntersiloInterfaceSelectorInfo>>;

  static std::shared_ptr<const GXIntersiloInterface> interfaceWithProtocol(const GXIntersiloProtocol& protocol,
                                                                           const GXIntersiloProtocol& base);

  // The info of an operation, or null when the interface does not hold it.
  const GXIntersiloInterfaceSelectorInfo* getInfoForSelector(const GXIntersiloProtocol::Selector& sel) const;
  bool conformsToProtocol(const GXIntersiloProtocol& protocol) const { return protocol_->conformsTo(protocol); }
  const GXIntersiloProtocol& protocol() const { return *protocol_; }
  const SelectorMap& selectors() const { return selectors_; }
  std::string debugDescription() const;

  GXIntersiloInterface(const GXIntersiloProtocol& protocol, SelectorMap selectors);

 private:
  const GXIntersiloProtocol* protocol_;
  SelectorMap selectors_;
};
