// GXSignificantChangeManager: what client sessions ask of the significant
// change manager ("GXSignificantChangeManager"), reached asynchronously in
// its silo through the vendor.
//
// The manager does not exist on this system yet: nothing is vended under its
// name, so doAsync drops its block. The significant-change subsystem fills
// this in (its adapter answers GXSignificantChangeManagerProtocol).
//
//   GXSignificantChangeManager::doAsync([name](GXSignificantChangeManager* m) {
//     if (m) m->addSignificantLocationChangeClient(name);
//   });
#pragma once

#include <functional>
#include <string>

#include "geofixd/Daemon/Intersilo/GXIntersiloServiceProtocol.h"

class GXIntersiloProtocol;

class GXSignificantChangeManager {
 public:
  using Block = std::function<void(GXSignificantChangeManager*)>;
  virtual ~GXSignificantChangeManager() = default;

  // Runs `block` in the manager's silo later; false (dropped) when the
  // manager is not vended.
  static bool doAsync(Block block);

  // Refused by the manager while location services are off.
  virtual void addSignificantLocationChangeClient(const std::string& name) = 0;
  virtual void removeSignificantLocationChangeClient(const std::string& name) = 0;
};

// The inbound protocol of the manager's adapter.
class GXSignificantChangeManagerProtocol : public virtual GXIntersiloServiceProtocol {
 public:
  virtual void doAsync(GXSignificantChangeManager::Block block) = 0;
  static const GXIntersiloProtocol& protocol();
};
