// GXFenceManager: what other services ask of the fence manager (circular
// region monitoring), vended as "GXFenceManager".
//
// The fence manager does not exist on this system yet: doSync does not run
// its block, as when the service cannot run on the device. The region
// monitoring subsystem fills this in.
//
//   GXFenceManager::doSync([&](GXFenceManager* m) { if (m) ok = m->getClientFences(key, fences); });
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class GXFenceManager {
 public:
  struct Fence {
    std::string identifier;
    std::string onBehalfOf;
    double latitude = 0;
    double longitude = 0;
    double radius = 0;
    int32_t referenceFrame = 0;
    // Bit 0 notify on entry, bit 1 on exit, bit 2 conservative entry.
    uint32_t options = 0;
  };
  using Block = std::function<void(GXFenceManager*)>;

  virtual ~GXFenceManager() = default;

  // Runs `block` synchronously in the manager's silo; false, without running
  // it, when the manager is not vended.
  static bool doSync(const Block& /*block*/) { return false; }

  // The client's circular fences; false when they cannot be read.
  virtual bool getClientFences(const std::string& clientKey, std::vector<Fence>& fences) = 0;
};
