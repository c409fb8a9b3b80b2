// GXDaemonStatusBatteryObservation: the power-source observation of the
// daemon status service, process-wide and touched only on the main silo.
//
// start() (queued to the main silo by GXDaemonStatus::
// registerForBatteryStatusChanges) makes the notification port (a
// plat::PowerSupply::Watch) and matches the batteries present now through
// _MatchedBatteries; supplies that appear later are not matched. One interest
// registration is held: a later battery replaces an earlier one. Each change
// of the registered battery reaches _UpdateBatteryStatus, which reads its
// properties and carries them into the daemon status silo
// (GXDaemonStatus::onBatteryNotification on the vended notifier, only while
// the service runs). stop() releases the interest and destroys the port.
//
// Thread safety: main silo only (asserted).
//
//   GXSilo::main()->async([] { GXDaemonStatusBatteryObservation::start(); });
#pragma once

#include <string>
#include <vector>

class GXDaemonStatusBatteryObservation {
 public:
  GXDaemonStatusBatteryObservation() = delete;

  static void start();
  static void stop();
  // The battery whose changes are followed (empty: none).
  static std::string interest();
};

// The first-match callback: registers interest in each entry and reads it once.
void _MatchedBatteries(const std::vector<std::string>& entries);
// Reads one entry's properties and hands them to the service.
void _UpdateBatteryStatus(const std::string& entry);
