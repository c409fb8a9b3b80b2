// GXFenceMonitorCell: the cell fence monitor, the fence monitor's sub-monitor
// for location-area and cell monitoring. A notifier named
// "GXFenceMonitorCell", a member object of the fence monitor in its silo.
//
// The fence monitor asks it on every technology choice whether watching
// location areas or cells is enough for a fence (lacMonitoringSufficient,
// cellMonitoringSufficient). It also carries the cell-tracking machinery: per
// fence the location areas and cells around it, reference counts over all
// fences, the telephony server's tracking list kept in step with them, and a
// rebalance by cost per fence when too many cells are requested.
//
// Nothing in the daemon fills the fence table, makes the telephony client or
// the rebalance timer: startMonitoring and stopMonitoring accept a fence
// without recording it, so the tracking machinery stays idle in the daemon and
// is driven only by callers of its operations (tests). Every operation runs in
// the owner's silo under the notifier's mutex; the internal ones assert it is
// held.
//
//   GXFenceMonitorCell cell(silo);
//   if (cell.cellMonitoringSufficient(fence, location)) ...
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorNotifier.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocation.h"
#include "geofixd/Shared/GXCell.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXTelephonyService_Type.h"

class GXNetworkLocationProvider;
class GXTelephonyService;
class GXTimer;
namespace GXTelephonyService_Type {
class Client;
}

class GXFenceMonitorCell : public GXFenceMonitorNotifier {
 public:
  // Requested cells above which a rebalance trims them; the cost budget.
  static constexpr uint32_t kMaxRequestedCells = 1000;
  static constexpr double kTotalCostBudget = 900.0;

  struct FenceCellEntry {
    bool selected = true;
    double distance = 0;
    double weight = 0;
  };
  struct CellCostEntry {
    GXCell cell;
    double contribution = 0;
  };
  struct FenceCellState {
    bool enabled = false;
    std::map<GXCell, FenceCellEntry> cells;
    GXCell servingCell;
    double cost = 0;
    std::map<double, CellCostEntry> costs;
  };
  struct MonitoredCell {
    int32_t referenceCount = 0;
    bool inCellMonitor = false;
    bool disabled = false;
    bool forceEnabled = false;
  };
  using CellLocationMap = std::map<GXCell, GXTypeLocation>;
  using FenceTable = std::map<GXFenceManager_Type::Fence, FenceCellState>;
  using FenceStatusIter = FenceTable::iterator;
  // Runs a block with the telephony service in its silo (null without one).
  using TelephonyRunner = std::function<void(const std::function<void(GXTelephonyService*)>&)>;
  // Runs a block with the network location service in its silo (null
  // without one).
  using NetworkRunner = std::function<void(const std::function<void(GXNetworkLocationProvider*)>&)>;

  explicit GXFenceMonitorCell(std::shared_ptr<GXSilo> silo);
  ~GXFenceMonitorCell() override;

  // ---- called by the fence monitor ----
  bool lacMonitoringSufficient(const GXFenceManager_Type::Fence& fence, const GXTypeLocation& location);
  bool cellMonitoringSufficient(const GXFenceManager_Type::Fence& fence, const GXTypeLocation& location);
  bool startMonitoring(const GXFenceManager_Type::Fence& fence);
  bool stopMonitoring(const GXFenceManager_Type::Fence& fence);
  void handleMonitoringDataChanged(const GXFenceManager_Type::Fence& fence);
  // Publishes kNotificationMonitoringAvailable with `available`.
  void reportMonitoringAvailable(bool available);
  void shutdown() override;

  // ---- tracking operations ----
  bool checkCellsAndLacsForFence(const GXFenceManager_Type::Fence& fence);
  bool setIgnoredCells(const std::set<GXCell>& cells);
  bool addCellOverride(const GXCell& cell);
  bool checkCellOverrides(const GXCell& servingCell);
  void onTelephonyNotification(int32_t client, const GXTelephonyService_Type::Notification& notification,
                               const GXTelephonyService_Type::NotificationData& data);
  bool checkCellsAndLacsForFence(FenceStatusIter fence);
  bool reloadCells(FenceStatusIter fence);
  bool lacChanged(const GXCell& newCell, FenceStatusIter fence);
  bool addCellsForFence(const CellLocationMap& cells, FenceStatusIter fence);
  bool incrementCellRefCounts(const CellLocationMap& cells);
  bool decrementCellRefCounts(const std::vector<GXCell>& cells);
  bool synchronizeTrackedCells(bool force);
  bool removeAllTrackedCells();
  bool setRebalanceTimer(bool now);
  bool rebalance();
  double cellWeight(bool bonus, double distance) const;
  bool locationStraddlesBoundary(const GXFenceManager_Type::Fence& fence, const GXTypeLocation& location);

  // ---- for whoever drives the tracking (tests) ----
  // Enters a fence into the fence table (an existing entry keeps its state
  // and gets `enabled`).
  FenceStatusIter addFenceToTable(const GXFenceManager_Type::Fence& fence, bool enabled);
  void setTelephonyRunner(TelephonyRunner runner);
  void setNetworkRunner(NetworkRunner runner);
  const FenceTable& fenceTable() const { return fFences; }
  const std::map<GXCell, MonitoredCell>& monitoredCells() const { return fMonitoredCells; }
  uint32_t requestCount() const { return fRequestCount; }

 private:
  void assertLocked() const;
  double maxCostPerFence() const;
  void nearbyLacs(const GXFenceManager_Type::Fence& fence, CellLocationMap& out);
  void nearbyCellsForLac(const GXFenceManager_Type::Fence& fence, const GXCell& lac, CellLocationMap& out);

  FenceTable fFences;
  uint32_t fRequestCount = 0;
  std::map<GXCell, MonitoredCell> fMonitoredCells;
  std::set<GXCell> fIgnoredCells;
  std::set<GXCell> fCellOverrides;
  std::shared_ptr<GXTimer> fRebalanceTimer;
  std::unique_ptr<GXTelephonyService_Type::Client> fTelephonyClient;
  GXDistanceCalc fDistanceCalc;
  TelephonyRunner fTelephony;
  NetworkRunner fNetwork;
};
