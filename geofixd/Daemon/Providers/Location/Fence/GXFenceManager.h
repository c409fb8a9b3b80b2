// GXFenceManager: what other services ask of the fence manager (circular
// region monitoring), vended as "GXFenceManager".
//
// The fence manager does not exist on this system yet: doSync does not run
// its block, as when the service cannot run on the device, and nothing is
// vended under its name, so doAsync drops its block and isSupported is
// false. The region monitoring subsystem fills this in (its adapter answers
// GXFenceManagerProtocol).
//
//   GXFenceManager::doSync([&](GXFenceManager* m) { if (m) ok = m->getClientFences(key, fences); });
//   GXFenceManager::doAsync([fence](GXFenceManager* m) { if (m) m->addFence(fence); });
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXIntersiloServiceProtocol.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceManager_Type.h"

class GXIntersiloProtocol;

class GXFenceManager {
 public:
  struct Fence {
    std::string clientKey;
    std::string identifier;
    std::string onBehalfOf;
    double latitude = 0;
    double longitude = 0;
    double radius = 0;
    double desiredAccuracy = 0;
    int32_t referenceFrame = 0;
    // Bit 0 notify on entry, bit 1 on exit, bit 2 conservative entry.
    uint32_t options = 0;
  };
  using Block = std::function<void(GXFenceManager*)>;

  virtual ~GXFenceManager() = default;

  // The fence record region monitoring works on for a registered region:
  // effective radius and accuracy computed, the on-behalf bundle and frame
  // kept, the options as monitor flags (the same three bits).
  static GXFenceManager_Type::Fence fenceRecord(const Fence& region);

  // Runs `block` synchronously in the manager's silo; false, without running
  // it, when the manager is not vended.
  static bool doSync(const Block& /*block*/) { return false; }
  // Runs `block` in the manager's silo later; false (dropped) when the
  // manager is not vended.
  static bool doAsync(Block block);
  // Whether the fence manager runs on this device.
  static bool isSupported();

  // The client's circular fences; false when they cannot be read.
  virtual bool getClientFences(const std::string& clientKey, std::vector<Fence>& fences) = 0;
  // Results and failures reach the client through the manager's notifications.
  virtual void addFence(const Fence& fence) = 0;
  virtual void removeFence(const std::string& clientKey, const std::string& identifier,
                           const std::string& onBehalfOf) = 0;
  virtual void requestRegionState(const Fence& fence) = 0;
};

// The inbound protocol of the fence manager's adapter.
class GXFenceManagerProtocol : public virtual GXIntersiloServiceProtocol {
 public:
  virtual void doAsync(GXFenceManager::Block block) = 0;
  static const GXIntersiloProtocol& protocol();
};
