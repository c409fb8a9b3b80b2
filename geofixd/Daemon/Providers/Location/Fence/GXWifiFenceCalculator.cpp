#include "geofixd/Daemon/Providers/Location/Fence/GXWifiFenceCalculator.h"

#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorLogic.h"
#include "geofixd/Shared/GXLogInterface.h"

using namespace GXFenceManager_Type;

namespace {

// Fence descriptions hold coordinates: the log file only.
#define GXFENCECAL_PRIVATE(level, ...)                                                     \
  do {                                                                                     \
    if (GXLogIsEnabled("Generic", (level)))                                                \
      GXLogPrint("Generic", true, (level), __PRETTY_FUNCTION__, __VA_ARGS__);              \
  } while (0)

}  // namespace

bool GXWifiFenceCalculator::addFenceToCombinedList(CombinedFencesList& list, const Fence& fence, bool isExit) {
  GXFENCECAL_PRIVATE(kGXLogStatus, "FenceCal: combining fence, %s\n", fence.description().c_str());
  const bool fine = GXFenceMonitorLogic::isFine(fence);
  const bool large = GXFenceMonitorLogic::isLarge(fence);
  CombinedFence* chosen = nullptr;
  for (CombinedFence& c : list) {
    const double d = c.distanceTo(fence.latitude, fence.longitude);
    const bool cFine = GXFenceMonitorLogic::isFine(c);
    const bool cLarge = GXFenceMonitorLogic::isLarge(c);
    if (d <= kCombineDistance) {
      if (fine && cFine) {
        GXLOG("Generic", kGXLogStatus, "FenceCal: combine fine fence, distance, %.1lf, %s\n", d,
              fence.label().c_str());
        chosen = &c;
        break;
      }
      if (large && cLarge) {
        GXLOG("Generic", kGXLogStatus, "FenceCal: combine large fences, distance, %.1lf, %s\n", d,
              fence.label().c_str());
        chosen = &c;
        break;
      }
      if (large == cLarge && fine == cFine && fence.referenceFrame == c.referenceFrame) {
        GXLOG("Generic", kGXLogStatus, "FenceCal: combine non-fine non-large fence, distance, %.1lf, %s\n", d,
              fence.label().c_str());
        chosen = &c;
        break;
      }
    }
    GXLOG("Generic", kGXLogStatus, "FenceCal: do not combine combine fence, distance, %.1lf\n", d);
  }
  if (chosen == nullptr) {
    GXFENCECAL_PRIVATE(kGXLogStatus, "FenceCal: creating a new combined fence for, %s\n",
                       fence.description().c_str());
    chosen = &list.emplace_back();
  }
  chosen->addFence(fence);
  chosen->isExit = chosen->isExit || isExit;
  GXFENCECAL_PRIVATE(kGXLogStatus, "FenceCal: adding to, %s, isExit, %d\n", chosen->description().c_str(),
                     chosen->isExit ? 1 : 0);
  return true;
}

bool GXWifiFenceCalculator::removeFenceFromCombinedList(CombinedFencesList& list, const std::string& bundleId,
                                                        const std::string& name) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (!it->removeFence(bundleId, name, "")) continue;
    GXLOG("Generic", kGXLogStatus, "Fence: remove %s/%s from %s, remaining fences, %lu\n",
          GXLogBounded(bundleId).c_str(), GXLogBounded(name).c_str(), GXLogBounded(it->name).c_str(),
          static_cast<unsigned long>(it->fences.size()));
    if (it->fences.empty()) {
      GXLOG("Generic", kGXLogStatus, "Fence: kill combinedFence, %s, remaining fences, %lu\n",
            GXLogBounded(it->name).c_str(), static_cast<unsigned long>(list.size() - 1));
      list.erase(it);
    }
    return true;
  }
  return false;
}

bool GXWifiFenceCalculator::finalizeCombinedFencesList(CombinedFencesList& list) {
  for (CombinedFence& c : list) {
    const size_t members = c.fences.size();
    if (members == 0) {
      GXLOG_ERROR("FenceCal: No fences\n");
      return true;
    }
    c.latitude = c.latitudeSum / static_cast<double>(members);
    c.longitude = c.longitudeSum / static_cast<double>(members);
    if (c.longitude > 180) c.longitude -= 360;
    c.distance = c.radius;
    c.effectiveDistance = c.radius;
    GXFENCECAL_PRIVATE(kGXLogStatus, "FenceCal: finalizedCombinedFence, %s\n", c.description().c_str());
  }
  return true;
}
