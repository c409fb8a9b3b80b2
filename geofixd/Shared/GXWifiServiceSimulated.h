// GXWifiServiceSimulated: the Wi-Fi service that can be driven from injected
// scan results and a forced power state instead of the radio. The adapter
// creates it as the one instance vended as "GXWifiService".
//
// Contract:
// - While no simulation runs every override hands the call to the real
//   service; clients see no difference.
// - While simulating, the real service's notifications are held back and only
//   the simulation's reach clients: "Power" with the simulated power, and
//   "Scan" for every scan started, answered at once from the injected result
//   that is due (filtered by the scan type's channel list). Start and stop
//   each post "Simulation" (8) with default data, not kept.
// - Injected results fall due on the timeline of the injected data, shifted
//   so that the earliest entry of a batch queued on an empty list is due at
//   the moment of queuing; they are never removed. Injected data survives
//   stop and start.
// - The simulation operations may be called from any thread: each runs
//   synchronously in the service's silo under the notifier lock and then the
//   internal lock.
//
//   auto* sim = GXWifiServiceSimulated::instance();
//   GXWifiServiceSimulated::SimulatedScanMap scans{{0.0, {ap1, ap2}}};
//   sim->appendSimulatedScanResults(scans);
//   sim->startSimulation();
#pragma once

#include <map>
#include <memory>

#include "geofixd/Shared/GXWifiService.h"

class GXWifiServiceSimulated : public GXWifiService {
 public:
  // Time (seconds on the injected data's timeline) -> one scan's answer.
  using SimulatedScanMap = std::multimap<double, GXWifiService_Type::AccessPointVector>;

  // Runs inside `silo`; the real service's construction comes first.
  GXWifiServiceSimulated(std::shared_ptr<GXSilo> silo, plat::wifi::Recording recording, Clock clock = {});
  ~GXWifiServiceSimulated() override;

  // Makes sure the vendor runs "GXWifiService" and returns the instance its
  // construction recorded (null when it cannot run).
  static GXWifiServiceSimulated* instance();

  void startSimulation();
  void stopSimulation();
  void setSimulationPower(const bool& power);
  void appendSimulatedScanResults(const SimulatedScanMap& results);

  // ---- overrides ----
  void notifyClientsWithData(const GXWifiService_Type::Notification& notification,
                             const GXWifiService_Type::NotificationData& data, bool store, int32_t client,
                             bool fromSimulation) override;
  bool isSimulationActive() override;
  // The same, callable from any thread.
  bool isSimulating();
  bool getPower(bool& power) override;
  void getScanResults(GXWifiService_Type::AccessPointVector& out, double& time) override;
  bool startScan(GXWifiService_Type::ScanType type, bool isLowPriorityScan, bool isPassiveScan) override;

 private:
  void runInSilo(const std::function<void()>& work);
  void sendSimulationNotification();
  void notifyPower_nl();

  bool fSimulating = false;
  bool fSimulatedPower = true;
  double fTimeOffset = 0;
  double fLastScanTime = -1;
  GXWifiService_Type::AccessPointVector fCurrentResults;
  SimulatedScanMap fPendingResults;
};
