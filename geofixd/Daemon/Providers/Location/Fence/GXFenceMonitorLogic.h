// GXFenceMonitorLogic: the fence monitor's decisions for one fence at a
// time: whether a location puts the fence inside, outside or leaves it as it
// was (with entry and exit hysteresis bent by the kind and quality of the
// location), and which monitoring technologies the fence needs next.
//
// Stateless: the fence monitor keeps one as a member and passes in all a
// decision needs, above all the fence's monitoring record. Every operation
// is const and runs in the caller's silo (the fence monitor's, under its
// lock); the logic reads the monitor's table through the iterator and never
// inserts or erases. Satellite-class accuracies are asked of the GPS
// controller synchronously; without one the fix's own accuracy counts.
//
// Location classes (GXLocationType): satellite 1, 2, 3, 9; Wi-Fi 4, 5; cell
// 6; location area 7; indoor 10. A fence is large from 7000 m effective
// radius, fine up to 400 m when not in the shifted frame (2).
//
//   GXFenceMonitorLogic logic;
//   auto status = logic.getStatusFromLocation(fix, it, distanceToCentre, wifiPowered);
//   auto tech = logic.getRequiredTechLevel(it, fix, available, lacTest, cellTest, wifiTest);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "geofixd/Daemon/Providers/Location/Fence/GXFenceManager_Type.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocation.h"

class GXFenceMonitorLogic {
 public:
  enum MonitoringTechOptions : int32_t {
    kFenceMonitoringLac = 0x1,            // L
    kFenceMonitoringCell = 0x2,           // C
    kFenceMonitoringWifi = 0x4,           // W
    kFenceMonitoringTracking = 0x8,       // T: passed through, never offered
    kFenceMonitoringOpportunistic = 0x10, // P: large fences, locations that come anyway
    kFenceMonitoringSettled = 0x20,       // S: settled monitoring of a conservative entry
  };

  static constexpr double kLargeFenceRadius = 7000.0;
  static constexpr double kFineFenceRadius = 400.0;

  // The fence monitor's record of one monitored fence.
  struct FenceMonitoringStatus {
    int32_t lastStatus = GXFenceManager_Type::kFenceStatusUnknown;
    bool started = false;
    bool monitoringSettled = false;
    int32_t activeTech = 0;  // MonitoringTechOptions
    double lastDistance = 50000.0;
    double lastTechCheckDis = 100000.0;
    double lastTechCheckTime = -1.0;
    double lastLocCheck = -1.0;
    // 0 nothing yet; 1 went from outside to inside; 2 inside confirmed while settled.
    int32_t settledInsideStatus = 0;

    // For logs; lastTechCheckTime is not printed.
    std::string description() const;
  };

  using MonitoredFences = std::map<GXFenceManager_Type::Fence, FenceMonitoringStatus>;
  using MonitoredFencesIter = MonitoredFences::iterator;
  // (fence, location) -> whether that technology alone suffices.
  using SufficiencyTest = std::function<bool(const GXFenceManager_Type::Fence&, const GXTypeLocation&)>;

  // The status the location decides; never Invalid. `distance` is metres
  // from the fence centre.
  GXFenceManager_Type::FenceStatus getStatusFromLocation(const GXTypeLocation& location, MonitoredFencesIter fence,
                                                         double distance, bool isWifiPowered) const;
  // Bends both radii in place for the location's class and accuracy.
  void adjustEntryExitRadius(double& entryRadius, double& exitRadius, bool isLarge, bool isWifiPowered,
                             int32_t lastStatus, int32_t locationType, double accuracy) const;
  // The distance the decision compares with the radii.
  double adjustDistanceToFenceCenter(double distance, double accuracy, int32_t locationType, int32_t lastStatus,
                                     bool isLarge, bool isWifiPowered) const;
  // The accuracy the decision uses.
  double getAdjustedHorizontalAccuracy(int32_t locationType, const GXTypeLocation& location, int32_t lastStatus,
                                       bool isWifiPowered) const;
  // The technologies the fence needs, coarsest first: L, L|C, L|C|W, or P
  // for a large fence; S on top while a conservative entry is unconfirmed.
  // An empty test that is reached throws std::bad_function_call.
  int32_t getRequiredTechLevel(MonitoredFencesIter fence, const GXTypeLocation& location, int32_t available,
                               const SufficiencyTest& lacTest, const SufficiencyTest& cellTest,
                               const SufficiencyTest& wifiTest) const;

  // Six characters in bit order, the letter of each set bit, else '.'.
  static std::string techOptionsToString(int32_t mask);
  static bool isLarge(const GXFenceManager_Type::Fence& fence);
  static bool isFine(const GXFenceManager_Type::Fence& fence);
};
