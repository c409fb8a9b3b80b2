// GXFenceMonitorContinuous: the third sub-monitor of the fence monitor, the
// record of the fences to be watched by continuous location tracking. A
// notifier named "GXFenceMonitorContinuous" that publishes nothing; the
// fence monitor's own continuous tracking does not start or stop fences
// here, so on this platform the set stays empty.
//
// A member object of the fence monitor, built, called and destroyed in its
// silo; starts and stops run under the notifier's lock.
//
//   GXFenceMonitorContinuous continuous(silo);
//   auto client = GXFenceMonitorContinuous_Type::Client::create(&continuous, &onTrigger, this, silo);
//   client->registerForNotification(GXFenceMonitor_Type::kNotificationTriggerReceived);
#pragma once

#include <memory>
#include <set>

#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorContinuous_Type.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorNotifier.h"

class GXFenceMonitorContinuous : public GXFenceMonitorNotifier {
 public:
  // In `silo`, with no fences.
  explicit GXFenceMonitorContinuous(std::shared_ptr<GXSilo> silo);

  // Adds the fence (an equal one stays); logs "Have continuous monitor
  // clients" when the set then holds exactly one. True.
  bool startMonitoring(const GXFenceManager_Type::Fence& fence);
  // Removes the fence if present; logs "No continuous monitor clients" when
  // the set is then empty. True.
  bool stopMonitoring(const GXFenceManager_Type::Fence& fence);

 private:
  std::set<GXFenceManager_Type::Fence> fFences;
};
