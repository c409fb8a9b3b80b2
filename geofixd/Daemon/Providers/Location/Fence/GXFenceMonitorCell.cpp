#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorCell.h"

#include <cinttypes>
#include <utility>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProvider.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXTelephonyService.h"

namespace {

#define CLOG_AT(level, ...)                                                   \
  do {                                                                        \
    if (GXLogIsEnabled("Generic", (level)))                                   \
      GXLogPrint("Generic", true, (level), __PRETTY_FUNCTION__, __VA_ARGS__); \
  } while (0)
#define CLOG(...) CLOG_AT(kGXLogStatus, __VA_ARGS__)
#define CLOG_WARNING(...) CLOG_AT(kGXLogWarning, __VA_ARGS__)

using GXFenceManager_Type::Fence;

bool isLargeFence(const Fence& fence) { return fence.effectiveDistance > 400.0 || fence.referenceFrame == 2; }

// A location record at the fence centre (the area look-ups take the radius
// separately).
GXTypeLocation centreOf(const Fence& fence) {
  GXTypeLocation location;
  location.coordinate.latitude = fence.latitude;
  location.coordinate.longitude = fence.longitude;
  location.horizontalAccuracy = fence.effectiveDistance;
  return location;
}

}  // namespace

GXFenceMonitorCell::GXFenceMonitorCell(std::shared_ptr<GXSilo> silo)
    : GXFenceMonitorNotifier("GXFenceMonitorCell", std::move(silo)),
      fTelephony([](const std::function<void(GXTelephonyService*)>& block) { GXTelephonyService::doSync(block); }),
      fNetwork([](const std::function<void(GXNetworkLocationProvider*)>& block) {
        GXNetworkLocationProvider::doSync(block);
      }) {}

GXFenceMonitorCell::~GXFenceMonitorCell() {
  shutdown();
  fTelephonyClient.reset();
}

void GXFenceMonitorCell::assertLocked() const { GXASSERT(fMutex.isLockedByCurrentThread()); }

void GXFenceMonitorCell::setTelephonyRunner(TelephonyRunner runner) {
  GXMutexGuard guard(fMutex);
  fTelephony = std::move(runner);
}

void GXFenceMonitorCell::setNetworkRunner(NetworkRunner runner) {
  GXMutexGuard guard(fMutex);
  fNetwork = std::move(runner);
}

void GXFenceMonitorCell::nearbyLacs(const Fence& fence, CellLocationMap& out) {
  fNetwork([&](GXNetworkLocationProvider* p) {
    if (p) p->getNearbyLacs(centreOf(fence), fence.effectiveDistance, out);
  });
}

void GXFenceMonitorCell::nearbyCellsForLac(const Fence& fence, const GXCell& lac, CellLocationMap& out) {
  fNetwork([&](GXNetworkLocationProvider* p) {
    if (p) p->getNearbyCellsForLac(centreOf(fence), fence.effectiveDistance, lac, out);
  });
}

// ---------------------------------------------------------------------------
// The fence monitor's questions

bool GXFenceMonitorCell::lacMonitoringSufficient(const Fence& fence, const GXTypeLocation& location) {
  GXMutexGuard guard(fMutex);
  const double d = fDistanceCalc.calculateDistanceTo(location, fence.latitude, fence.longitude);
  const double compare = fence.effectiveDistance + location.horizontalAccuracy + 100000.0;
  CLOG("Fence: distance = %.2f; compare = %.2f\n", d, compare);
  const bool sufficient = d > compare;
  CLOG("Fence: LAC monitoring is %ssufficient for %s/%s\n", sufficient ? "" : "not ", fence.bundleId.c_str(),
       fence.name.c_str());
  return sufficient;
}

bool GXFenceMonitorCell::cellMonitoringSufficient(const Fence& fence, const GXTypeLocation& location) {
  GXMutexGuard guard(fMutex);
  const double d = fDistanceCalc.calculateDistanceTo(location, fence.latitude, fence.longitude);
  const double compare = fence.effectiveDistance + location.horizontalAccuracy + 20000.0;
  CLOG("distance = %.2f; compare = %.2f\n", d, compare);
  bool sufficient;
  if (isLargeFence(fence)) {
    // Wi-Fi cannot watch these; cells must do.
    CLOG("Fence: no allowing wifi monitor for, %.1lf, fence, %s\n", 400.0, fence.description().c_str());
    sufficient = true;
  } else {
    sufficient = d > compare;
  }
  CLOG("Cell monitoring is %ssufficient for %s/%s\n", sufficient ? "" : "not ", fence.bundleId.c_str(),
       fence.name.c_str());
  return sufficient;
}

bool GXFenceMonitorCell::startMonitoring(const Fence&) { return true; }
bool GXFenceMonitorCell::stopMonitoring(const Fence&) { return true; }
void GXFenceMonitorCell::handleMonitoringDataChanged(const Fence&) {}

void GXFenceMonitorCell::reportMonitoringAvailable(bool available) {
  GXMutexGuard guard(fMutex);
  GXFenceMonitor_Type::NotificationData data;
  data.available = available;
  notifyClientsWithData(GXFenceMonitor_Type::kNotificationMonitoringAvailable, data, false, -1, false);
}

void GXFenceMonitorCell::shutdown() {
  GXMutexGuard guard(fMutex);
  CLOG("Fence: GXFenceMonitorCell, shutdown\n");
  if (fTelephonyClient) {
    removeAllTrackedCells();
    fTelephony([](GXTelephonyService* s) {
      if (s) s->disableCellTracking();
    });
    fTelephonyClient.reset();
  }
  if (fRebalanceTimer) {
    fRebalanceTimer->invalidate();
    fRebalanceTimer.reset();
  }
}

// ---------------------------------------------------------------------------
// The fence table

GXFenceMonitorCell::FenceStatusIter GXFenceMonitorCell::addFenceToTable(const Fence& fence, bool enabled) {
  GXMutexGuard guard(fMutex);
  auto it = fFences.try_emplace(fence).first;
  it->second.enabled = enabled;
  return it;
}

bool GXFenceMonitorCell::checkCellsAndLacsForFence(const Fence& fence) {
  GXMutexGuard guard(fMutex);
  auto it = fFences.find(fence);
  if (it == fFences.end()) {
    CLOG_WARNING("Could not find fence %s/%s to check cells for\n", fence.bundleId.c_str(), fence.name.c_str());
    return false;
  }
  return checkCellsAndLacsForFence(it);
}

bool GXFenceMonitorCell::checkCellsAndLacsForFence(FenceStatusIter fence) {
  assertLocked();
  CellLocationMap lacs;
  nearbyLacs(fence->first, lacs);
  const long before = static_cast<long>(lacs.size());
  for (auto it = lacs.begin(); it != lacs.end();) {
    if (fence->second.cells.count(it->first)) it = lacs.erase(it);
    else ++it;
  }
  CLOG("%ld additional LACs in database for %s/%s (%ld already)\n", static_cast<long>(lacs.size()),
       fence->first.bundleId.c_str(), fence->first.name.c_str(), before - static_cast<long>(lacs.size()));
  incrementCellRefCounts(lacs);
  addCellsForFence(lacs, fence);
  reloadCells(fence);
  setRebalanceTimer(false);
  return true;
}

bool GXFenceMonitorCell::reloadCells(FenceStatusIter fence) {
  assertLocked();
  if (!fence->second.enabled) return true;
  CLOG("Starting cell monitoring for %s/%s\n", fence->first.bundleId.c_str(), fence->first.name.c_str());
  std::vector<GXCell> serving;
  bool ok = false;
  fTelephony([&](GXTelephonyService* s) { ok = s && s->getServingCells(serving, false); });
  if (!ok || serving.empty()) {
    CLOG("Couldn't get current serving cell\n");
    return false;
  }
  return lacChanged(serving.front(), fence);
}

bool GXFenceMonitorCell::lacChanged(const GXCell& newCell, FenceStatusIter fence) {
  assertLocked();
  FenceCellState& state = fence->second;
  CLOG("Fence: lacChanged, newLac, %s, fence, %s\n", newCell.toString().c_str(), fence->first.description().c_str());
  if (!state.enabled) {
    CLOG("Cell monitoring not enabled; ignoring LAC changed for %s/%s\n", fence->first.bundleId.c_str(),
         fence->first.name.c_str());
    return true;
  }
  if (state.servingCell.isValid()) {
    // Only the entry equal to the previous serving cell (with a known cell
    // identity) leaves; the rest of the old area stays.
    std::vector<GXCell> removed;
    for (auto it = state.cells.begin(); it != state.cells.end();) {
      if (!it->first.hasUnknownCellId() && it->first == state.servingCell) {
        removed.push_back(it->first);
        it = state.cells.erase(it);
      } else {
        ++it;
      }
    }
    CLOG("Removing %ld cells for old LAC for %s/%s (%s)\n", static_cast<long>(removed.size()),
         fence->first.bundleId.c_str(), fence->first.name.c_str(), state.servingCell.toString().c_str());
    decrementCellRefCounts(removed);
  }
  CellLocationMap cells;
  nearbyCellsForLac(fence->first, newCell, cells);
  CLOG("Adding %ld cells from database for %s/%s, %s\n", static_cast<long>(cells.size()),
       fence->first.bundleId.c_str(), fence->first.name.c_str(), newCell.toString().c_str());
  incrementCellRefCounts(cells);
  addCellsForFence(cells, fence);
  setRebalanceTimer(false);
  state.servingCell = newCell;
  return true;
}

double GXFenceMonitorCell::cellWeight(bool bonus, double distance) const {
  const double weight = distance > 0 ? 100000.0 / distance : 1000000.0;
  return bonus ? weight + 100000.0 : weight;
}

bool GXFenceMonitorCell::locationStraddlesBoundary(const Fence& fence, const GXTypeLocation& location) {
  GXMutexGuard guard(fMutex);
  const double d = fDistanceCalc.calculateDistanceTo(location, fence.latitude, fence.longitude);
  const double acc = location.horizontalAccuracy;
  const double r = fence.effectiveDistance;
  const double a = fence.effectiveDesiredAccuracy;
  return d - acc < r + a && d + acc > r - a;
}

bool GXFenceMonitorCell::addCellsForFence(const CellLocationMap& cells, FenceStatusIter fence) {
  assertLocked();
  for (const auto& [cell, location] : cells) {
    FenceCellEntry entry;
    entry.distance = fDistanceCalc.calculateDistanceTo(location, fence->first.latitude, fence->first.longitude);
    entry.weight = cellWeight(false, entry.distance);
    entry.selected = true;
    fence->second.cells.emplace(cell, entry);
    CLOG("Fence: adding cell to fence, %s, cell, %s, location, %12.8lf, %12.8lf, acc, %.1lf\n",
         fence->first.description().c_str(), cell.toString().c_str(), location.coordinate.latitude,
         location.coordinate.longitude, location.horizontalAccuracy);
  }
  return true;
}

bool GXFenceMonitorCell::incrementCellRefCounts(const CellLocationMap& cells) {
  assertLocked();
  long added = 0;
  for (const auto& [cell, location] : cells) {
    int32_t oldCount = 1, newCount = 1;
    auto it = fMonitoredCells.find(cell);
    if (it == fMonitoredCells.end()) {
      MonitoredCell record;
      record.referenceCount = 1;
      record.disabled = fIgnoredCells.count(cell) != 0;
      fMonitoredCells.emplace(cell, record);
      ++fRequestCount;
      ++added;
    } else {
      oldCount = it->second.referenceCount;
      newCount = ++it->second.referenceCount;
      if (oldCount == 0) ++fRequestCount;
    }
    CLOG("Incrementing reference count for (%s), location, %12.8lf, %12.8lf, acc, %.1lf, old, %d, now, %d\n",
         cell.toString().c_str(), location.coordinate.latitude, location.coordinate.longitude,
         location.horizontalAccuracy, oldCount, newCount);
  }
  CLOG("Addition to monitor pending for cells, %ld, monitored cells, %lu\n", added,
       static_cast<unsigned long>(fMonitoredCells.size()));
  return true;
}

bool GXFenceMonitorCell::decrementCellRefCounts(const std::vector<GXCell>& cells) {
  assertLocked();
  long pending = 0;
  for (const GXCell& cell : cells) {
    auto it = fMonitoredCells.find(cell);
    if (it == fMonitoredCells.end()) {
      CLOG_WARNING("Decreasing ref count for unknown cell (%s)\n", cell.toString().c_str());
      continue;
    }
    const int32_t oldCount = it->second.referenceCount;
    if (it->second.referenceCount > 0) --it->second.referenceCount;
    if (it->second.referenceCount == 0) {
      if (fRequestCount > 0) --fRequestCount;
      ++pending;
    }
    CLOG("Decrementing reference count for (%s), old, %d, now, %d\n", cell.toString().c_str(), oldCount,
         it->second.referenceCount);
  }
  CLOG("Deletion from monitor pending for cells, %ld, monitored cells, %lu\n", pending,
       static_cast<unsigned long>(fMonitoredCells.size()));
  return true;
}

// ---------------------------------------------------------------------------
// The telephony server's tracking list

bool GXFenceMonitorCell::synchronizeTrackedCells(bool force) {
  assertLocked();
  CLOG("Fence: synchronizeTrackedCells, force, %d\n", force);
  if (force) {
    removeAllTrackedCells();
    fTelephony([](GXTelephonyService* s) {
      if (s) s->enableCellTracking();
    });
  }
  std::vector<GXCell> additions, removals;
  auto add = [&](const GXCell& cell, MonitoredCell& record) {
    CLOG("Adding cell (%s) to monitor%s\n", cell.toString().c_str(), record.forceEnabled ? " (force enabled)" : "");
    record.inCellMonitor = true;
    additions.push_back(cell);
  };
  auto removeDisabled = [&](const GXCell& cell, MonitoredCell& record) {
    removals.push_back(cell);
    record.inCellMonitor = false;
    CLOG("Removing disabled cell (%s) from monitor, ref count, %d, remaining, %lu\n", cell.toString().c_str(),
         record.referenceCount, static_cast<unsigned long>(fMonitoredCells.size()));
  };
  for (auto it = fMonitoredCells.begin(); it != fMonitoredCells.end();) {
    const GXCell& cell = it->first;
    MonitoredCell& record = it->second;
    CLOG("Fence: synchronizing, cell, %s, forceEnabled, %d, refcount, %d, inCellMonitor, %d\n",
         cell.toString().c_str(), record.forceEnabled, record.referenceCount, record.inCellMonitor);
    bool addedNow = false;
    if (!record.inCellMonitor && record.forceEnabled) {
      add(cell, record);
      addedNow = true;
    }
    if (record.referenceCount > 0) {
      if (record.inCellMonitor && !force) {
        if (record.disabled && !addedNow) removeDisabled(cell, record);
      } else if (!record.disabled && !addedNow) {
        add(cell, record);
      }
    } else if (record.referenceCount == 0) {
      if (!force) {
        removals.push_back(cell);
        CLOG("Removing cell (%s) from monitor, remaining, %lu\n", cell.toString().c_str(),
             static_cast<unsigned long>(fMonitoredCells.size() - 1));
      }
      it = fMonitoredCells.erase(it);
      continue;
    } else if (record.inCellMonitor && !force && record.disabled) {
      removeDisabled(cell, record);
    }
    ++it;
  }
  CLOG("Adding %ld cells to monitor; removing %ld, fMonitoredCells, %lu\n", static_cast<long>(additions.size()),
       static_cast<long>(removals.size()), static_cast<unsigned long>(fMonitoredCells.size()));
  bool removed = false;
  fTelephony([&](GXTelephonyService* s) { removed = s && s->removeCellsForTracking(removals); });
  if (!removed) {
    CLOG_WARNING("Couldn't stop monitoring %ld cells\n", static_cast<long>(removals.size()));
    return false;
  }
  bool addedOk = false;
  fTelephony([&](GXTelephonyService* s) { addedOk = s && s->addCellsForTracking(additions); });
  if (!addedOk) {
    CLOG_WARNING("Couldn't start monitoring %ld cells\n", static_cast<long>(additions.size()));
    return false;
  }
  return true;
}

bool GXFenceMonitorCell::removeAllTrackedCells() {
  assertLocked();
  CLOG("Fence: removing all cell fences\n");
  bool ok = false;
  std::vector<GXCell> tracked;
  fTelephony([&](GXTelephonyService* s) { ok = s && s->getTrackedCells(tracked); });
  if (!ok) {
    CLOG("Couldn't get tracked cells\n");
    return false;
  }
  if (!tracked.empty()) {
    fTelephony([&](GXTelephonyService* s) { ok = s && s->removeCellsForTracking(tracked); });
    if (!ok) {
      CLOG("Couldn't stop monitoring tracked cells\n");
      return false;
    }
  }
  unsigned count = 0;
  fTelephony([&](GXTelephonyService* s) { ok = s && s->getNumCellsTracked(count); });
  if (!ok) {
    CLOG("Couldn't get count of tracked cells\n");
    return false;
  }
  if (count != 0) {
    CLOG("Tracked count is not zero after removing all tracked cells, count, %d\n", static_cast<int>(count));
    return false;
  }
  return true;
}

bool GXFenceMonitorCell::setRebalanceTimer(bool now) {
  assertLocked();
  if (!fRebalanceTimer) {
    CLOG("Fence: ignore re-balancing, shutdown?\n");
    return false;
  }
  fRebalanceTimer->setNextFireTime(GXCommonGetCurrentReferenceTime() + (now ? 0.0 : 10.0));
  return true;
}

double GXFenceMonitorCell::maxCostPerFence() const {
  if (fFences.empty()) return 0.0;
  return static_cast<double>(static_cast<uint64_t>(kTotalCostBudget) / fFences.size());
}

bool GXFenceMonitorCell::rebalance() {
  assertLocked();
  CLOG("Before rebalancing, %ld cells tracked (request count %d)\n", static_cast<long>(fMonitoredCells.size()),
       static_cast<int>(fRequestCount));
  uint32_t previous = 0;
  if (fRequestCount > kMaxRequestedCells) {
    const uint32_t requested = fRequestCount;
    double maxCost = maxCostPerFence();
    CLOG("Max cost per fence is %f\n", maxCost);
    double surplus = 0;
    long overQuota = 0;
    for (auto& [fence, state] : fFences) {
      state.costs.clear();
      double cost = 0;
      for (const auto& [cell, entry] : state.cells) {
        if (!entry.selected) continue;
        auto found = fMonitoredCells.find(cell);
        if (found == fMonitoredCells.end()) {
          CLOG("Cell (%s) not found in monitored cells, but used for %s/%s\n", cell.toString().c_str(),
               fence.bundleId.c_str(), fence.name.c_str());
          continue;
        }
        const int32_t count = found->second.referenceCount;
        if (count == 0) {
          CLOG("Monitored cell with zero reference count\n");
          continue;
        }
        const double contribution = 1.0 / count;
        state.costs.emplace(entry.weight * count, CellCostEntry{cell, contribution});
        cost += contribution;
      }
      if (maxCost > cost) {
        surplus += maxCost - cost;
        state.costs.clear();
      } else {
        ++overQuota;
      }
      state.cost = cost;
      CLOG("Cost for %s/%s is %.3f (%ld cells)\n", fence.bundleId.c_str(), fence.name.c_str(), cost,
           static_cast<long>(state.cells.size()));
    }
    if (overQuota == 0) {
      CLOG("No fences over quota; bailing\n");
      previous = fRequestCount;
    } else {
      maxCost += surplus / static_cast<double>(overQuota);
      CLOG("Adjusted max cost per fence is %f\n", maxCost);
      for (auto& [fence, state] : fFences) {
        if (!(state.cost > maxCost)) continue;
        std::vector<GXCell> removal;
        for (auto it = state.costs.begin(); it != state.costs.end() && state.cost > maxCost; ++it) {
          removal.push_back(it->second.cell);
          state.cost -= it->second.contribution;
        }
        CLOG("Removing %ld cells for %s/%s, new monitoring cost is %f\n", static_cast<long>(removal.size()),
             fence.bundleId.c_str(), fence.name.c_str(), state.cost);
        for (const GXCell& cell : removal) {
          auto entry = state.cells.find(cell);
          if (entry != state.cells.end()) entry->second.selected = false;
        }
        decrementCellRefCounts(removal);
      }
      for (auto& [fence, state] : fFences) state.costs.clear();
      previous = requested;
    }
  }
  if (fRequestCount >= kMaxRequestedCells) {
    if (fRequestCount < previous) setRebalanceTimer(true);
    else CLOG("Not making progress in reducing the number of tracked cells\n");
  } else {
    synchronizeTrackedCells(false);
    CLOG("After rebalancing, %ld cells tracked\n", static_cast<long>(fMonitoredCells.size()));
  }
  return true;
}

// ---------------------------------------------------------------------------
// Ignored cells and overrides

bool GXFenceMonitorCell::setIgnoredCells(const std::set<GXCell>& cells) {
  GXMutexGuard guard(fMutex);
  CLOG("Setting %ld ignored cells\n", static_cast<long>(cells.size()));
  for (const GXCell& cell : cells) {
    auto it = fMonitoredCells.find(cell);
    if (it == fMonitoredCells.end()) continue;
    it->second.disabled = true;
    CLOG("(%s) marked as disabled\n", cell.toString().c_str());
  }
  std::vector<GXCell> released;
  for (const GXCell& cell : fIgnoredCells)
    if (!cells.count(cell)) released.push_back(cell);
  CLOG("%ld cells no longer ignored\n", static_cast<long>(released.size()));
  for (const GXCell& cell : released) {
    CLOG("(%s) no longer ignored\n", cell.toString().c_str());
    auto it = fMonitoredCells.find(cell);
    if (it == fMonitoredCells.end()) continue;
    it->second.disabled = false;
    CLOG("(%s) marked as not disabled\n", cell.toString().c_str());
  }
  fIgnoredCells = cells;
  return synchronizeTrackedCells(false);
}

bool GXFenceMonitorCell::addCellOverride(const GXCell& cell) {
  GXMutexGuard guard(fMutex);
  CLOG("Adding %s to temporary override list\n", cell.toString().c_str());
  if (fCellOverrides.count(cell)) {
    CLOG("%s is already in cell overrides; not adding\n", cell.toString().c_str());
    return true;
  }
  fCellOverrides.insert(cell);
  MonitoredCell& record = fMonitoredCells[cell];
  if (record.forceEnabled) return true;
  record.forceEnabled = true;
  return synchronizeTrackedCells(false);
}

bool GXFenceMonitorCell::checkCellOverrides(const GXCell& servingCell) {
  GXMutexGuard guard(fMutex);
  CLOG("Before checking overrides, %ld overridden cells\n", static_cast<long>(fCellOverrides.size()));
  bool removedAny = false;
  for (auto it = fCellOverrides.begin(); it != fCellOverrides.end();) {
    auto record = fMonitoredCells.find(*it);
    if (*it != servingCell && record != fMonitoredCells.end()) {
      record->second.forceEnabled = false;
      CLOG("Removing override for cell %s\n", it->toString().c_str());
      it = fCellOverrides.erase(it);
      removedAny = true;
    } else {
      ++it;
    }
  }
  CLOG("After checking overrides, %ld overridden cells\n", static_cast<long>(fCellOverrides.size()));
  return removedAny ? synchronizeTrackedCells(false) : true;
}

// ---------------------------------------------------------------------------
// Telephony notifications

void GXFenceMonitorCell::onTelephonyNotification(int32_t, const GXTelephonyService_Type::Notification& notification,
                                                 const GXTelephonyService_Type::NotificationData& data) {
  GXMutexGuard guard(fMutex);
  const std::string name = notification.name();
  CLOG("Fence: telephony notification, %s\n", name.c_str());
  if (GXCommonGetLocationServicesState() != kGXLocationServicesEnabled) {
    CLOG("Fence: location services are disabled, ignore notification\n");
    return;
  }
  if (name == GXTelephonyService::kCellTrackedNotification) {
    int32_t values[4] = {-1, -1, -1, -1};
    const char* keys[4] = {"MCC", "MNC", "LAC", "CI"};
    bool complete = true;
    for (int i = 0; i < 4; ++i) {
      plat::ValueRef v = data.info ? data.info->entry(keys[i]) : nullptr;
      if (!v || !v->numberAs(values[i])) {
        values[i] = -1;
        complete = false;
      }
    }
    if (complete)
      CLOG("Got cell tracking notification for mcc %03d mnc %03d lac 0x%x ci 0x%x\n", values[0], values[1],
           static_cast<unsigned>(values[2]), static_cast<unsigned>(values[3]));
    else CLOG_WARNING("Got incomplete cell tracking notification\n");
    notifyClientsWithData(GXFenceMonitor_Type::kNotificationTriggerReceived, GXFenceMonitor_Type::NotificationData(),
                          false, -1, false);
  } else if (name == GXTelephonyService::kRegistrationCellChangedNotification ||
             name == GXTelephonyService::kNewServingNetworkNotification) {
    CLOG("Got cell environment change notification; sending trigger\n");
    notifyClientsWithData(GXFenceMonitor_Type::kNotificationTriggerReceived, GXFenceMonitor_Type::NotificationData(),
                          false, -1, false);
  } else {
    CLOG_WARNING("received unknown notification %s from telephony service\n", name.c_str());
  }
}
