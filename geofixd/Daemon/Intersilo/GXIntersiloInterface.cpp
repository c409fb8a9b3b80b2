/*
 * Flattens a protocol and its ancestors into one map from selector to checked operation info,
 * which proxies then use for lookup. The recursive walk fills the map, and the factory publishes
 * it only if the whole walk succeeds.
 */
#include "geofixd/Daemon/Intersilo/GXIntersiloInterface.h"

#include <cstdio>

namespace {

// Adds the operations of `p` and of the protocols it adopts, towards `base`.
// False when some path does not end in `base`.
bool walk(const GXIntersiloProtocol& p, const GXIntersiloProtocol& base, GXIntersiloInterface::SelectorMap& out) {
  // Compared by address and before anything is added, which keeps the base's own operations out of
  // the map.
  if (&p == &base) return true;
  for (bool optional : {true, false}) {
    for (const GXIntersiloProtocol::Method& m : p.methods()) {
      if (m.optional != optional) continue;
      // Building the info runs the naming checks, so a badly declared operation stops the process
      // here, even on a path that would later be refused.
      out[m.sel] = std::make_shared<const GXIntersiloInterfaceSelectorInfo>(m);
    }
  }
  // A root other than the base fails the whole walk. If P adopts both the base and a rootless X,
  // the good path does not save it.
  if (p.adopted().empty()) return false;
  for (const GXIntersiloProtocol* adopted : p.adopted())
    if (!walk(*adopted, base, out)) return false;
  return true;
}

}  // namespace

std::shared_ptr<const GXIntersiloInterface> GXIntersiloInterface::interfaceWithProtocol(
    const GXIntersiloProtocol& protocol, const GXIntersiloProtocol& base) {
  SelectorMap selectors;
  // The partly filled map is dropped here, so callers get a complete interface or null.
  if (!walk(protocol, base, selectors)) return nullptr;
  return std::make_shared<const GXIntersiloInterface>(protocol, std::move(selectors));
}

GXIntersiloInterface::GXIntersiloInterface(const GXIntersiloProtocol& protocol, SelectorMap selectors)
    : protocol_(&protocol), selectors_(std::move(selectors)) {}

const GXIntersiloInterfaceSelectorInfo* GXIntersiloInterface::getInfoForSelector(
    const GXIntersiloProtocol::Selector& sel) const {
  auto it = selectors_.find(sel);
  return it == selectors_.end() ? nullptr : it->second.get();
}

std::string GXIntersiloInterface::debugDescription() const {
  char head[64];
  std::snprintf(head, sizeof head, "<GXIntersiloInterface: %p>", static_cast<const void*>(this));
  char proto[32];
  std::snprintf(proto, sizeof proto, "%p", static_cast<const void*>(protocol_));
  std::string s = std::string(head) + "\nProtocol: " + proto + "\nName: " + protocol_->name() + "\nSelectors: (\n";
  bool first = true;
  // Entries come out in selector order, by member pointer type and bytes, not in the order of
  // declaration.
  for (const auto& [sel, info] : selectors_) {
    if (!first) s += ",\n";
    first = false;
    s += info->description();
  }
  s += "\n)\n";
  return s;
}
