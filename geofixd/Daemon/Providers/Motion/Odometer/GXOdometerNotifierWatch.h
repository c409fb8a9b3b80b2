// GXOdometerNotifierWatch: the odometer notifier of a watch, which measures
// nothing itself: it subscribes the paired phone through the companion
// notifier while its own clients want entries, and republishes what arrives.
//
// An odometer entry is new when its GPS time (or, when either GPS time is 0
// or below, its start time) lies after the last one's; others are dropped.
// The first entry, and the first after the phone's odometer went back (a
// restart), carry a delta of 0; the published odometer continues from the
// previous total across such restarts (odometerOffset), for as long as the
// daemon runs.
//
// Made only when GXPlatformInfo::isWatch answers true (never here); tests
// make one over a companion notifier of their own. Everything runs in the
// notifier's silo, under its lock.
#pragma once

#include <cstdint>
#include <memory>

#include "geofixd/Daemon/Providers/Motion/Companion/GXCompanionNotifier.h"
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerNotifier.h"

class GXOdometerNotifierWatch : public GXOdometerNotifier {
 public:
  // Inside `silo`.
  explicit GXOdometerNotifierWatch(std::shared_ptr<GXSilo> silo);
  ~GXOdometerNotifierWatch() override;

  // Passed on to the companion notifier, which tells the phone.
  void setBatchMode(bool on) override;
  void setCoarseElevationTracking(bool) override {}
  void updateOdometerState() override;

  // Lock held: (un)subscribe the phone for what carries `notification`.
  void enableCompanion(Notification notification);
  void disableCompanion(Notification notification);
  // In the silo, from the companion client.
  void onCompanionNotification(int32_t notification, const GXCompanionNotifier_Type::NotificationData& data);

  // Inspection, in the silo.
  const GXOdometerEntry& lastEntry() const { return fLastEntry; }
  double odometerOffset() const { return fOdometerOffset; }

 private:
  void onOdometerEntry(int32_t notification, const GXOdometerEntry& entry);

  std::unique_ptr<GXCompanionNotifier_Type::Client> fCompanionClient;
  GXOdometerEntry fLastEntry;
  double fOdometerOffset = 0;
};
