/*
 * Chooses which access points the Wi-Fi service watches in the background for the monitored
 * fences, and turns Wi-Fi and system events into triggers for clients. Fence changes request a
 * recalculation that a delayed timer runs; some events only mark one as wanted, and
 * recalculateIfNeeded then schedules it. recalculateNow gathers recent scan results, has the logic
 * class pick entry and exit networks, and posts them to the service with an exit scan count.
 * Methods share their state under fMutex, and a power assertion covers the time from request to
 * finished run. Construction and notification handling must happen inside the silo.
 */
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorWifi.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiAccessPointLocationRepository.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderDatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileRepository.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonGeometry.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXWifiService.h"

namespace MT = GXFenceMonitor_Type;
namespace WT = GXWifiService_Type;
using GXFenceManager_Type::Fence;

namespace {

// Fence names and MAC texts: the log file only.
#define WFLOG_AT(level, ...)                                                   \
  do {                                                                         \
    if (GXLogIsEnabled("Generic", (level)))                                    \
      GXLogPrint("Generic", true, (level), __PRETTY_FUNCTION__, __VA_ARGS__);  \
  } while (0)
// The arguments sit inside the level check, so the bounded name and MAC strings are built only
// when that level is logged.
#define WFLOG(...) WFLOG_AT(kGXLogStatus, __VA_ARGS__)
#define WFLOG_WARNING(...) WFLOG_AT(kGXLogWarning, __VA_ARGS__)

// Runs the block in the Wi-Fi service's silo without waiting; nothing
// without a running service.
void wifiAsync(GXWifiService::Block block) {
  // The block runs later, so callers must capture by value whatever would be gone by then, as
  // recalculateNow does with its two lists.
  if (auto proxy = GXServiceVendor::proxyForService("GXWifiService"))
    proxy->async(&GXWifiServiceProtocol::doAsync, GXWifiServiceProtocol::Block(std::move(block)));
}

}  // namespace

// The handlers assert this silo, so the timer and both clients are created inside it. Association
// and airplane mode are queried here because the handlers only learn of later events.
GXFenceMonitorWifi::GXFenceMonitorWifi(std::shared_ptr<GXSilo> silo)
    : GXFenceMonitorNotifier("GXFenceMonitorWifi", std::move(silo)),
      fPowerAssertion("GXFenceMonitorWifi", reinterpret_cast<uintptr_t>(this), 300.0),
      fAccessPointLocationService(std::make_unique<GXWifiAccessPointLocationService>(
          GXWifiAccessPointLocationRepository::instance(), GXWifiTileHeaderDatabase::instance(),
          GXWifiTileRepository::instance())) {
  fSilo->assertInside();
  fRecalculationTimer = fSilo->newTimer();

  fStatusClient = GXDaemonStatus_Type::Client::create(
      [this](int32_t, const GXDaemonStatus_Type::Notification& n, const GXDaemonStatus_Type::NotificationData& d,
             void*) { onStatusNotification(n, d); },
      this, fSilo);
  fStatusClient->registerForNotification(GXDaemonStatus_Type::kNotificationReachability);
  GXDaemonSettings::instance()->get("FenceWiFiScanOnWake", fScanOnWake, -1);
  if (fScanOnWake) {
    WFLOG("Performing WiFi scan on system wake\n");
    fStatusClient->registerForNotification(GXDaemonStatus_Type::kNotificationWake);
  }

  fWifiClient = WT::Client::create(
      [this](int32_t, const WT::Notification& n, const WT::NotificationData& d, void*) { onWifiNotification(n, d); },
      this, fSilo);
  for (WT::Notification n : {WT::kNotificationBgEntry, WT::kNotificationBgExit, WT::kNotificationRoam,
                             WT::kNotificationLinkStatus, WT::kNotificationTrackingAvailable, WT::kNotificationWoW,
                             WT::kNotificationScan, WT::kNotificationScanError, WT::kNotificationPower})
    fWifiClient->registerForNotification(n);

  bool associated = false, answered = false;
  WT::AccessPoint ap;
  GXWifiService::doSync([&](GXWifiService* s) {
    if (!s) return;
    associated = s->isAssociated();
    answered = s->getAssociatedNetwork(ap);
  });
  // Association is stored only when the network query succeeds. After a failed query or without a
  // service, even a true associated is dropped for the default state, so flag and access point
  // stay consistent.
  if (answered) {
    fAssociationState.associated = associated;
    fAssociationState.accessPoint = ap;
  } else {
    WFLOG_WARNING("Fence: failed to getAssociatedNetwork\n");
    fAssociationState = WT::AssociationState{};
  }

  {
    GXMutexGuard guard(fMutex);
    resetScanResult();
    resetConsecutiveExits();
    // The handler captures this, so the timer must be invalidated before the object goes; the
    // destructor does that through shutdown.
    if (fRecalculationTimer) fRecalculationTimer->setHandler([this] { recalculateNow(); });
  }

  bool airplane = false, known = false;
  GXDaemonStatus::doSync([&](GXDaemonStatus* status) { known = status && status->getAirplaneMode(airplane); });
  if (!known) {
    GXLOG_ERROR("Fence: failed to determine airplane mode\n");
    // A failed query may have written to the variable, so it is forced back: an unknown state
    // counts as airplane mode off.
    airplane = false;
  }
  fIsAirplaneMode = airplane;
}

// shutdown leaves a held power assertion alone, for instance one taken for a recalculation that
// will no longer fire, so it is given back here.
GXFenceMonitorWifi::~GXFenceMonitorWifi() {
  shutdown();
  if (fPowerAssertion.refCount() > 0) fPowerAssertion.releasePowerAssertion();
}

double GXFenceMonitorWifi::now() const { return GXCommonGetCurrentReferenceTime(); }

// Asks the service synchronously each time and caches nothing; a missing service counts as
// unavailable.
bool GXFenceMonitorWifi::isWifiTrackingAvailable() {
  bool available = false;
  GXWifiService::doSync([&](GXWifiService* s) { available = s && s->isWifiTrackingAvailable(); });
  return available;
}

void GXFenceMonitorWifi::publish(MT::Notification n, const MT::NotificationData& d) {
  notifyClientsWithData(n, d, false, -1, false);
}

bool GXFenceMonitorWifi::wifiMonitoringSufficient(const Fence&, const GXTypeLocation&) const { return true; }

bool GXFenceMonitorWifi::startMonitoring(const Fence& fence, bool isEntry) {
  GXMutexGuard guard(fMutex);
  WFLOG("Fence: Starting to monitor %s/%s for %s\n", GXLogBounded(fence.bundleId).c_str(),
        GXLogBounded(fence.name).c_str(), isEntry ? "entry" : "exit");
  // There is one entry per fence: starting again with the other direction overwrites the flag, so
  // entry followed by exit leaves the fence watched for exit only.
  fFences.insert_or_assign(fence, isEntry);
  // Exits counted for the earlier set of fences must not raise the scan count for the new one.
  resetConsecutiveExits();
  recalculate();
  return true;
}

bool GXFenceMonitorWifi::stopMonitoring(const Fence& fence) {
  GXMutexGuard guard(fMutex);
  WFLOG("Fence: Stopping monitoring for %s/%s\n", GXLogBounded(fence.bundleId).c_str(),
        GXLogBounded(fence.name).c_str());
  // Erasing a fence that is not monitored changes nothing, yet a recalculation is still requested
  // and the result is still true.
  fFences.erase(fence);
  resetConsecutiveExits();
  recalculate();
  return true;
}

// The fence is only logged, since a recalculation covers the whole map. Unlike start and stop,
// this keeps the running exit sequence.
void GXFenceMonitorWifi::handleMonitoringDataChanged(const Fence& fence) {
  GXMutexGuard guard(fMutex);
  WFLOG("Fence: Got monitoring data changed for %s/%s; recalculating\n", GXLogBounded(fence.bundleId).c_str(),
        GXLogBounded(fence.name).c_str());
  recalculate();
}

// Requests a recalculation without performing it; the caller must hold fMutex. The first request
// arms the timer and later ones return early until the pending flag is cleared, so five fences
// started within the delay cause one run, timed from the first. The assertion is taken only at a
// count of zero, so the single release after the run balances it.
void GXFenceMonitorWifi::recalculate() {
  GXASSERT(fMutex.isLockedByCurrentThread());
  if (fPowerAssertion.refCount() == 0) fPowerAssertion.takePowerAssertion("recalculate");
  if (fIsRecalculationPending) return;
  if (!fRecalculationTimer) {
    GXLOG("Generic", kGXLogStatus, "Fence: ignore recalculation, shut down?\n");
    return;
  }
  fIsRecalculationPending = true;
  fRecalculationTimer->setNextFireAfterDelay(kRecalculationDelay);
}

// Turns the wish recorded by takePowerAssertionIfNeeded_nl into a scheduled run. The flag stays
// set until recalculateNow clears it, so repeated calls return true but share the pending run.
// With nothing wanted or pending, a leftover assertion is released. The result is the flag as it
// was on entry.
bool GXFenceMonitorWifi::recalculateIfNeeded() {
  GXMutexGuard guard(fMutex);
  const double t = now();
  GXLOG("Generic", kGXLogStatus, "Fence: isRecalculate, %d, fIsRecalculationPending, %d, sinceLastRecalculationTrigger, %.1lf\n",
        fIsRecalculate, fIsRecalculationPending, t - fLastRecalculationTriggerTime);
  const bool was = fIsRecalculate;
  if (fIsRecalculate) {
    recalculate();
    fLastRecalculationTriggerTime = t;
  } else if (!fIsRecalculationPending && fPowerAssertion.refCount() > 0) {
    GXLOG("Generic", kGXLogStatus, "Fence: power assertion no longer needed\n");
    fPowerAssertion.releasePowerAssertion();
  }
  return was;
}

// Records whether a recalculation is wanted and, outside airplane mode, holds the power assertion
// for it; the timer is not started here. The caller must hold fMutex. Without tracking or fences,
// fIsRecalculate keeps its earlier value.
void GXFenceMonitorWifi::takePowerAssertionIfNeeded_nl(bool isRecalculate, const char* reason) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  if (isWifiTrackingAvailable() && !fFences.empty()) {
    GXLOG("Generic", kGXLogStatus, "Fence: take power assertion, reason, %s, airplane, %d\n", reason, fIsAirplaneMode);
    if (!fIsAirplaneMode && fPowerAssertion.refCount() == 0) fPowerAssertion.takePowerAssertion(reason);
    fIsRecalculate = isRecalculate;
  } else {
    GXLOG("Generic", kGXLogStatus,
          "Fence: power assertion not needed, reason, %s, airplane, %d, isMonitoringFences, %d\n", reason,
          fIsAirplaneMode, !fFences.empty());
  }
}

// Returns a bit for each kind of event within window of time, on either side and with the limit
// included. For time 100 and window 10, a roam at 92 sets bit 3, while a scan at 111 is too far
// off, so the result is 8 if nothing else is near.
uint32_t GXFenceMonitorWifi::getRecentEvents(double time, double window) const {
  // Reading under the lock changes nothing of the monitor.
  GXMutexGuard guard(const_cast<BasicMutex&>(fMutex));
  auto within = [&](double at) { return std::fabs(time - at) <= window; };
  uint32_t bits = 0;
  if (within(fLastReachabilityChangeTime)) bits |= 1u << 2;
  if (within(fLastBackgroundExitTime)) bits |= 1u << 7;
  if (within(fLastBackgroundEntryTime)) bits |= 1u << 8;
  if (within(fLastRoamTime)) bits |= 1u << 3;
  if (within(fLastScanTime)) bits |= 1u << 4;
  return bits;
}

void GXFenceMonitorWifi::setAirplaneMode(bool on) {
  GXMutexGuard guard(fMutex);
  GXLOG("Generic", kGXLogStatus, "Fence: airplane mode is now, %d, was, %d\n", on, fIsAirplaneMode);
  // The scheduled run reads the new flag: switching on leads to a scan count of 0 and empty
  // network lists, switching off brings the calculation back. An unchanged value schedules
  // nothing.
  if (on != fIsAirplaneMode) {
    fIsAirplaneMode = on;
    recalculate();
  }
  fIsAirplaneMode = on;
}

// Timer handler that performs the recalculation under fMutex. It must reach its end even when
// tracking is unavailable, because a pending flag left set would make later recalculate calls
// return without arming the timer.
void GXFenceMonitorWifi::recalculateNow() {
  GXMutexGuard guard(fMutex);
  if (!fRecalculationTimer) {
    GXLOG("Generic", kGXLogStatus, "Fence: ignoring recalculateNow, shut down?\n");
    return;
  }
  const double t = now();
  std::vector<WT::AccessPoint> entry, exit, visible;
  bool needContinuous = false;

  if (!isWifiTrackingAvailable()) {
    GXLOG("Generic", kGXLogStatus, "Fence: isWifiTrackingAvailable is false\n");
  } else {
    double scanTime = -1;
    const size_t fences = fFences.size();
    GXWifiService::doSync([&](GXWifiService* s) {
      if (!s) return;
      s->clearExitAndEntryScanNetworks(false);
      GXLOG("Generic", kGXLogStatus, "Fence: Recalculating monitored WiFis for %ld monitored fences\n",
            static_cast<long>(fences));
      s->getScanResults(visible, scanTime);
    });
    // Two sources are tried in turn: the service's current results, then the copy kept from the
    // last scan notification. If both are stale, the list ends up empty and a trigger is
    // published. The absolute difference also rejects times too far in the future.
    if (std::fabs(scanTime - t) > kStaleScanAge) {
      visible.clear();
      GXLOG("Generic", kGXLogStatus, "Fence: Visible APs are stale (from %.2f), not using for fence calculation\n",
            scanTime);
      visible = fLastScanResult;
      scanTime = fLastScanResultTime;
      if (std::fabs(scanTime - t) > kStaleScanAge) {
        visible.clear();
        GXLOG("Generic", kGXLogStatus,
              "Fence: Last visible APs are stale (from %.2f), not using for fence calculation\n", scanTime);
        publish(MT::kNotificationTriggerReceived);
      }
    }
    GXLOG("Generic", kGXLogStatus, "Fence: Including %ld visible APs in fence calculation (from %.2f)\n",
          static_cast<long>(visible.size()), scanTime);
    // In these cases entry and exit stay empty, and posting them below replaces the service's
    // lists with empty ones.
    if (fFences.empty() || fIsAirplaneMode) {
      GXLOG("Generic", kGXLogStatus, "Fence: avoid fence calculateAPsForFences, numOfFences, %lu, airplane, %d\n",
            static_cast<unsigned long>(fFences.size()), fIsAirplaneMode);
    } else {
      calculateAPsForFences(entry, exit, visible, needContinuous);
    }
  }

  // This also applies when tracking is unavailable, since visible was then not filled. It can only
  // raise needContinuous, so a true from the calculation survives.
  if (visible.empty() && !fFences.empty() && !fIsAirplaneMode) {
    GXLOG("Generic", kGXLogStatus, "Fence: no visible APs, need continuous tracking\n");
    needContinuous = true;
  }
  fIsContinuousMonitoringNeeded = needContinuous;
  GXLOG("Generic", kGXLogStatus, "Fence: fIsContinuousMonitoringNeeded, %d\n", fIsContinuousMonitoringNeeded);

  if (isWifiTrackingAvailable()) {
    // The base is 6 when there are exit networks but nothing visible, otherwise 3. Each exit in
    // the running sequence adds one to d.
    const uint32_t base = (!exit.empty() && visible.empty() && !fIsAirplaneMode) ? 6 : 3;
    const uint32_t d = base + fSequenceCount;
    // The raised count needs a sequence that has lasted long enough. With base 3 and three exits,
    // d is 6 and the threshold is 5 * 45 - 10 = 215 seconds: at 220 seconds the count becomes 6,
    // at 100 it stays 3, provided the reset limit is not reached.
    const double threshold = (static_cast<double>(d) - 1) * 45 - 10;
    const double since = t - fSequenceStartTime;
    uint32_t count = base;
    if (fIsCountUpdated) {
      // The reset limit is tested first, so an overlong sequence falls back to the base count even
      // if it has passed the threshold too.
      if (since >= kSequenceReset) {
        GXLOG("Generic", kGXLogStatus, "Fence: exit sequence is too long, reset, sinceSequenceStart, %.1lf, %.1lf\n",
              since, kSequenceReset);
        resetConsecutiveExits();
      } else if (since >= threshold) {
        count = d;
      }
    }
    // Airplane mode overrides the count with 0; otherwise kMaxExitScanCount caps it, however many
    // exits were seen.
    const int newCount = fIsAirplaneMode ? 0 : static_cast<int>(std::min<uint32_t>(count, kMaxExitScanCount));
    GXLOG("Generic", kGXLogStatus,
          "Fence: countUpdate, countUpdated, %d, sinceSequenceStart, %6.1lf, sequenceThresh, %6.1lf, sequenceCount, "
          "%3d, newCount, %3d, airplane, %d, e, %lu, x, %lu, v, %lu\n",
          fIsCountUpdated, since, threshold, static_cast<int>(fSequenceCount), newCount, fIsAirplaneMode,
          static_cast<unsigned long>(entry.size()), static_cast<unsigned long>(exit.size()),
          static_cast<unsigned long>(visible.size()));
    // A raise is used once: without another exit notification, the next run goes back to the base
    // count.
    fIsCountUpdated = false;
    GXLOG("Generic", kGXLogStatus, "Fence: Setting %ld background scan entry networks\n", static_cast<long>(entry.size()));
    GXLOG("Generic", kGXLogStatus, "Fence: Setting %ld background scan exit networks\n", static_cast<long>(exit.size()));
    // The service's lock-taking form of setting both lists; it also keeps
    // the scan buffer's placeholder networks apart from real ones.
    wifiAsync([newCount, entry, exit](GXWifiService* s) {
      if (!s) return;
      s->setBackgroundExitScanCount(newCount);
      s->setBackgroundScanNetworks(entry, exit);
    });
  }

  // Clearing the pending flag lets recalculate arm the timer again. The assertion is released only
  // now, after the new networks have been posted.
  fIsRecalculate = false;
  fIsRecalculationPending = false;
  if (fPowerAssertion.refCount() > 0) fPowerAssertion.releasePowerAssertion();
  GXLOG("Generic", kGXLogStatus, "Fence: sending kNotificationReCheckContinuousEngagement\n");
  publish(MT::kNotificationReCheckContinuousEngagement);
}

// Supplies the logic class with the fences, the association and the current location, whose raw
// coordinate is restored first. The lists and needContinuous are filled in place. For a fence the
// logic reports through the callback, a download request carrying that fence is published while
// fMutex is still held.
void GXFenceMonitorWifi::calculateAPsForFences(std::vector<WT::AccessPoint>& entry, std::vector<WT::AccessPoint>& exit,
                                               const std::vector<WT::AccessPoint>& visible, bool& needContinuous) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  GXTypeLocation location;
  fLocationSource.getCurrentLocation(location);
  GXCommonRestoreRawCoordinate(location);
  GXFenceMonitorWifiLogic::calculateAPsForFences(*fAccessPointLocationService, fFences, fAssociationState, location,
                                                 entry, exit, visible, kMaxNetworks, needContinuous,
                                                 [this](const Fence& fence) {
                                                   MT::NotificationData d;
                                                   d.fence = fence;
                                                   publish(MT::kNotificationFenceDownloadRequest, d);
                                                 });
}

// The time of -1 makes the emptied copy look stale to recalculateNow, not like a recent scan that
// saw nothing.
void GXFenceMonitorWifi::resetScanResult() {
  GXASSERT(fMutex.isLockedByCurrentThread());
  fLastScanResult.clear();
  fLastScanResultTime = -1;
}

// With the count at zero and no update flagged, the next recalculation uses the base count. The
// start time set here is replaced by the next exit.
void GXFenceMonitorWifi::resetConsecutiveExits() {
  GXASSERT(fMutex.isLockedByCurrentThread());
  GXLOG("Generic", kGXLogStatus, "Fence: resetConsecutiveExits start, %.1lf, count, %d\n", fSequenceStartTime,
        static_cast<int>(fSequenceCount));
  fSequenceStartTime = now();
  fSequenceCount = 0;
  fIsCountUpdated = false;
}

// Updates state and publishes triggers for Wi-Fi events. Roam, entry and exit only mark a
// recalculation as wanted; the timer is left to recalculateIfNeeded. The power state is queried
// just for the log.
void GXFenceMonitorWifi::onWifiNotification(const WT::Notification& n, const WT::NotificationData& d) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  bool powered = false;
  GXWifiService::doSync([&](GXWifiService* s) {
    if (s) s->getPower(powered);
  });
  GXLOG("Generic", kGXLogStatus, "Fence: received wifi notificaiton, %d\n", static_cast<int>(n));
  // This gate comes before the switch, so while it holds not even the association or scan state is
  // updated.
  if (GXCommonGetLocationServicesState() != 1 || fIsAirplaneMode) {
    GXLOG("Generic", kGXLogStatus, "Fence: location services are disabled, ignore notification, airplane, %d\n",
          fIsAirplaneMode);
    return;
  }
  const double t = now();
  switch (n) {
    case WT::kNotificationPower:
      GXLOG("Generic", kGXLogStatus, "Fence: Got kNotificationPower, isWifiPowered, %d\n", powered);
      // The association is forgotten whether the radio went on or off; a later link status or roam
      // event supplies the next one.
      fAssociationState = WT::AssociationState{};
      GXLOG("Generic", kGXLogStatus, "Sending kNotificationTriggerReceived\n");
      publish(MT::kNotificationTriggerReceived);
      break;
    case WT::kNotificationScan: {
      GXLOG("Generic", kGXLogStatus, "Fence: kNotificationScan\n");
      // Results and their time are kept even when old or empty, as recalculateNow checks the age
      // itself. Only a fresh, non-empty scan moves fLastScanTime, which getRecentEvents reports.
      fLastScanResult.clear();
      double time = -1;
      GXWifiService::doSync([&](GXWifiService* s) {
        if (s) s->getScanResults(fLastScanResult, time);
      });
      fLastScanResultTime = time;
      const double age = t - time;
      GXLOG("Generic", kGXLogStatus, "Fence: fLastScanResult, %lu, age, %.1lf\n",
            static_cast<unsigned long>(fLastScanResult.size()), age);
      if (age >= kStaleScanAge)
        GXLOG("Generic", kGXLogWarning, "Fence: scan result is too old, request one more scan, age, %.1lf \n", age);
      else if (fLastScanResult.empty())
        GXLOG("Generic", kGXLogStatus, "Fence: will need to recalculate again - empty scan result\n");
      else
        fLastScanTime = t;
      break;
    }
    case WT::kNotificationScanError:
      GXLOG("Generic", kGXLogWarning, "Fence: got kNotificationScanError\n");
      break;
    case WT::kNotificationLinkStatus:
      WFLOG("Fence: kNotificationLinkStatus, associated, %d, mac, %s, channel, %d\n", d.associationState.associated,
            GXLogBounded(d.associationState.accessPoint.mac).c_str(), d.associationState.accessPoint.channel);
      // Unlike a roam, a link status change is only stored: it publishes no trigger and asks for
      // no recalculation.
      fAssociationState = d.associationState;
      break;
    case WT::kNotificationRoam:
      fLastRoamTime = t;
      WFLOG("Fence: kNotificationRoam, associated, %d, mac, %s, channel, %d\n", d.associationState.associated,
            GXLogBounded(d.associationState.accessPoint.mac).c_str(), d.associationState.accessPoint.channel);
      fAssociationState = d.associationState;
      resetConsecutiveExits();
      takePowerAssertionIfNeeded_nl(true, "kNotificationRoam");
      GXLOG("Generic", kGXLogStatus, "Sending kNotificationTriggerReceived\n");
      publish(MT::kNotificationTriggerReceived);
      break;
    case WT::kNotificationBgEntry:
      takePowerAssertionIfNeeded_nl(true, "kNotificationBackgroundEntry");
      GXLOG("Generic", kGXLogStatus, "Fence: Got WiFi %s\n", "kNotificationBackgroundEntry");
      fLastBackgroundEntryTime = t;
      // An entry ends the run of exits, so a count raised by them is no longer used.
      resetConsecutiveExits();
      GXLOG("Generic", kGXLogStatus, "Sending kNotificationTriggerReceived\n");
      publish(MT::kNotificationTriggerReceived);
      break;
    case WT::kNotificationBgExit:
      takePowerAssertionIfNeeded_nl(true, "kNotificationBackgroundExit");
      GXLOG("Generic", kGXLogStatus, "Fence: Got WiFi %s\n", "kNotificationBackgroundExit");
      fLastBackgroundExitTime = t;
      // Time is measured from the first exit, not from the reset before it. Exits at 100, 150 and
      // 400 keep the start at 100 and give a count of 3; a run at 400 then sees 300 seconds
      // elapsed.
      if (fSequenceCount == 0) fSequenceStartTime = t;
      ++fSequenceCount;
      fIsCountUpdated = true;
      GXLOG("Generic", kGXLogStatus, "Sending kNotificationTriggerReceived\n");
      publish(MT::kNotificationTriggerReceived);
      break;
    case WT::kNotificationTrackingAvailable: {
      GXLOG("Generic", kGXLogStatus, "Fence: Got kNotificationTrackingAvailable, available, %d\n", d.enabled);
      if (!d.enabled) {
        // Scans and exits from before the loss of tracking must not influence a calculation after
        // it returns.
        resetScanResult();
        resetConsecutiveExits();
      }
      MT::NotificationData data;
      data.available = d.enabled;
      publish(MT::kNotificationMonitoringAvailable, data);
      break;
    }
    case WT::kNotificationWoW:
      GXLOG("Generic", kGXLogStatus, "Fence: Got kNotificationWow, WoW, %d\n", d.enabled);
      // Used by onStatusNotification to judge a Wi-Fi loss shortly after waking.
      fIsWoW = d.enabled;
      break;
    default:
      GXLOG("Generic", kGXLogWarning, "Fence: Got unknown notification %d from WiFi service\n", static_cast<int>(n));
      break;
  }
}

// Handles wake and reachability. Only a change into or out of Wi-Fi has an effect; one between two
// other kinds falls through both branches.
void GXFenceMonitorWifi::onStatusNotification(const GXDaemonStatus_Type::Notification& n,
                                              const GXDaemonStatus_Type::NotificationData& d) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  if (n == GXDaemonStatus_Type::kNotificationWake) {
    if (fScanOnWake) {
      GXLOG("Generic", kGXLogStatus, "Fence: Device woke; sending trigger\n");
      publish(MT::kNotificationTriggerReceived);
    }
    return;
  }
  if (n != GXDaemonStatus_Type::kNotificationReachability) return;
  const auto& r = d.reachabilityChange;
  constexpr int32_t kWifi = GXDaemonStatus_Type::kReachabilityLarge;
  const double t = now();
  if (r.previous == kWifi && r.current != kWifi) {
    // Recorded before the sleep check, so getRecentEvents reports even a loss that is then
    // ignored.
    fLastReachabilityChangeTime = t;
    GXLOG("Generic", kGXLogStatus,
          "Fence: WiFi just lost (from %d to %d); sending trigger, aboutToSleep, %d, recentlyWoke, %d,\n", r.previous,
          r.current, r.aboutToSleep, r.recentlyWoke);
    // A loss just before sleep is always ignored; one just after waking counts only if WoW was
    // last reported as enabled.
    if (r.aboutToSleep || (r.recentlyWoke && !fIsWoW)) {
      GXLOG("Generic", kGXLogStatus,
            "Fence: about to sleep or recently woke without WoW, ignoring, kNotificationReachability\n");
      return;
    }
    takePowerAssertionIfNeeded_nl(true, "Disconnection");
    publish(MT::kNotificationTriggerReceived);
    // The delayed trigger complements the call above: that one acts only while tracking is
    // available, this one is wanted only while it is not.
    const bool wanted = !isWifiTrackingAvailable();
    GXLOG("Generic", kGXLogStatus,
          "Fence: kNotificationReachability, aboutToSleep, request a delayed trigger as well, sinceLastDelayedTrigger, "
          "%f, isDeAssTriggerWanted, %d\n",
          t - fLastDelayedTriggerTime, wanted);
    // The time moves only when a delayed trigger is sent, so suppressed losses do not prolong the
    // wait.
    if (t - fLastDelayedTriggerTime >= kDelayedTriggerInterval && wanted) {
      publish(MT::kNotificationDelayTriggerReceived);
      fLastDelayedTriggerTime = t;
    }
  } else if (r.previous != kWifi && r.current == kWifi) {
    fLastReachabilityChangeTime = t;
    GXLOG("Generic", kGXLogStatus,
          "Fence: WiFi just connected (from %d to %d); sending trigger, aboutToSleep, %d, recentlyWoke, %d,\n",
          r.previous, r.current, r.aboutToSleep, r.recentlyWoke);
    // A connection made just before sleep still publishes its trigger, but takes no assertion and
    // marks no recalculation.
    if (!r.aboutToSleep) takePowerAssertionIfNeeded_nl(true, "Connection");
    MT::NotificationData data;
    // Being connected again makes a delayed trigger from an earlier loss pointless, so the data
    // asks for its cancellation.
    data.cancelDelayedDeAssociationTrigger = true;
    publish(MT::kNotificationTriggerReceived, data);
  }
}

// May run twice, once by a direct call and again from the destructor. A null timer marks the
// shut-down state that recalculate and recalculateNow test, and the service's networks are cleared
// only on the pass that still finds a timer.
void GXFenceMonitorWifi::shutdown() {
  GXMutexGuard guard(fMutex);
  GXLOG("Generic", kGXLogStatus, "Fence: GXFenceMonitorWifi, shutdown\n");
  // The clients go first, so no further notification asks for work while the timer is taken down.
  fStatusClient.reset();
  fWifiClient.reset();
  if (fRecalculationTimer) {
    fRecalculationTimer->invalidate();
    fRecalculationTimer.reset();
    fIsRecalculationPending = false;
    GXWifiService::doSync([](GXWifiService* s) {
      if (s) s->clearExitAndEntryScanNetworks(true);
    });
  }
  GXFenceMonitorNotifier::shutdown();
}
