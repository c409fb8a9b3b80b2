/*
 * Keeps Wi-Fi location data fresh around combined groups of fences. Adding or removing fences,
 * timer fires, reachability changes, background-job changes and query answers lead to
 * checkDownloadState, which picks the groups that are due and starts nearby queries and tile
 * requests for them. A started query leaves its tag in the group and its start time in
 * fQueryStarts; networkQueryDone clears both, stamps the download time, tells the clients and runs
 * the check again. A query without an answer is failed by the answer timer. The outside world is
 * reached through the functions of fEnvironment, which the second constructor takes from its
 * caller.
 */
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceDataDownloadManager.h"

#include <cmath>
#include <utility>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXWifiFenceCalculator.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiAccessPointLocationRepository.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderDatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileRepository.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerProtocol.h"
#include "geofixd/Daemon/Providers/Location/Tiles/TileId.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDataProtectionManager.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPersistentTimer.h"

namespace {

// The do/while makes the macro a single statement, so it can stand under an if without braces. The
// arguments are evaluated only when the level is enabled, so nothing the program depends on may
// happen inside them.
#define DLOG_AT(level, ...)                                                   \
  do {                                                                        \
    if (GXLogIsEnabled("Generic", (level)))                                   \
      GXLogPrint("Generic", true, (level), __PRETTY_FUNCTION__, __VA_ARGS__); \
  } while (0)
#define DLOG(...) DLOG_AT(kGXLogStatus, __VA_ARGS__)
#define DLOG_WARNING(...) DLOG_AT(kGXLogWarning, __VA_ARGS__)
#define DLOG_ERROR(...) DLOG_AT(kGXLogError, __VA_ARGS__)

namespace DT = GXFenceDataDownloadManager_Type;
namespace FT = GXFenceManager_Type;
using Self = GXFenceDataDownloadManager;

double now() { return GXCommonGetCurrentReferenceTime(); }
bool locationServicesEnabled() { return GXCommonGetLocationServicesState() == kGXLocationServicesEnabled; }
// A radius of exactly kLargeFenceRadius still counts as small. A fence with reference frame 2 is
// large whatever its radius.
bool isLargeGroup(const FT::Fence& f) { return f.effectiveDistance > Self::kLargeFenceRadius || f.referenceFrame == 2; }

// Asks for 200 more than the fence's own radius on every side: an effective distance of 150 gives
// an accuracy of 350. The same widened location is used for the query and for the later copy to
// the locked cache.
GXTypeLocation queryLocationOf(const FT::Fence& fence) {
  GXTypeLocation location;
  location.coordinate.latitude = fence.latitude;
  location.coordinate.longitude = fence.longitude;
  location.horizontalAccuracy = fence.effectiveDistance + 200.0;
  return location;
}

}  // namespace

GXFenceDataDownloadManager::GXFenceDataDownloadManager(std::shared_ptr<GXSilo> silo)
    : GXNotifier("GXFenceDataDownloadManager", silo) {
  // Built before copyToLockedCache below, which uses it through the captured this.
  fAccessPointLocationService = std::make_unique<GXWifiAccessPointLocationService>(
      GXWifiAccessPointLocationRepository::instance(), GXWifiTileHeaderDatabase::instance(),
      GXWifiTileRepository::instance());
  // The synchronous calls let these lambdas write to a local by reference. When no object is
  // handed in, the starting value stands: unavailable reachability stops a check, 0 is taken as
  // locked data, and tag -1 means that no query was started.
  fEnvironment.reachability = [] {
    int32_t reachability = GXDaemonStatus_Type::kReachabilityUnavailable;
    GXDaemonStatus::doSync([&](GXDaemonStatus* status) {
      if (status) reachability = status->getReachability();
    });
    return reachability;
  };
  fEnvironment.dataAvailability = [] {
    int32_t availability = 0;
    GXDataProtectionManagerSyncGet([&](GXDataProtectionManager* m) {
      if (m) availability = static_cast<int32_t>(m->getDataAvailability());
    });
    return availability;
  };
  fEnvironment.queryNearbys = [](const GXTypeLocation& location) {
    int32_t tag = -1;
    GXNetworkLocationProvider::doSync([&](GXNetworkLocationProvider* p) {
      if (p) tag = p->queryNearbys(location);
    });
    return tag;
  };
  fEnvironment.requestTile = [](double latitude, double longitude, const GXTileFileDownloadDetails& details) {
    // The tiles manager downloads from its own configured server.
    std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService(GXTilesManagerProtocol::kServiceName);
    // Without a proxy the request is dropped silently, and the caller is not told.
    if (!proxy) return;
    proxy->async(&GXTilesManagerProtocol::requestTileDownloadByType, uint32_t{0}, latitude, longitude,
                 TileId::kNoKey, details);
  };
  // Reads fBTAClient at call time, because that client is created further down and stays null
  // where the job agent is not vended. The call then does nothing.
  fEnvironment.watchJobs = [this](bool watch) {
    if (!fBTAClient) return;
    if (watch) fBTAClient->registerForNotification(GXBTA_Type::kNotificationConnectionState);
    else fBTAClient->unregisterForNotification(GXBTA_Type::kNotificationConnectionState);
  };
  fEnvironment.copyToLockedCache = [this](const GXTypeLocation& location) {
    fAccessPointLocationService->copyVodeduzuZataToLockedCache(location);
  };

  fNetworkClient = GXNetworkLocationProvider_Type::Client::create(
      [this](int32_t, const GXNetworkLocationProvider_Type::Notification& n,
             const GXNetworkLocationProvider_Type::NotificationData& d, void*) {
        fSilo->assertInside();
        onNetworkLocationNotification(static_cast<int32_t>(n), d);
      },
      this, fSilo);
  // The handler takes 4 and 5 as a query that succeeded and 6 as one that failed.
  for (int32_t n : {2, 4, 5, 6})
    fNetworkClient->registerForNotification(static_cast<GXNetworkLocationProvider_Type::Notification>(n));
  fStatusClient = GXDaemonStatus_Type::Client::create(
      [this](int32_t, const GXDaemonStatus_Type::Notification& n, const GXDaemonStatus_Type::NotificationData& d,
             void*) {
        fSilo->assertInside();
        onStatusNotification(n, d);
      },
      this, fSilo);
  fStatusClient->registerForNotification(GXDaemonStatus_Type::kNotificationReachability);
  fStatusClient->registerForNotification(GXDaemonStatus_Type::kNotificationMigration);
  fManagerClient = GXClientManager_Type::Client::create(
      [this](int32_t, const GXClientManager_Type::Notification& n, const GXClientManager_Type::NotificationData& d,
             void*) {
        fSilo->assertInside();
        onManagerNotification(static_cast<int32_t>(n), d.locationServicesState);
      },
      this, fSilo);
  fManagerClient->registerForNotification(GXClientManager_Type::kNotificationLocationServicesStatus);
  // Only where the background job agent is vended (a daemon without it
  // never sees a job run, so only urgent refreshes start queries).
  const GXIntersiloServiceClass* btaClass = nullptr;
  std::shared_ptr<GXSilo> btaSilo;
  GXServiceVendor::getKeyClassAndSiloForServiceWithName(&btaClass, &btaSilo, GXBTA::kServiceName);
  if (btaClass) fBTAClient = GXBTA_Type::Client::create(
      [this](int32_t, const GXBTA_Type::Notification& n, const GXBTA_Type::NotificationData& d, void*) {
        fSilo->assertInside();
        onBTANotification(n, d);
      },
      this, fSilo);
  makeTimers();
}

// Creates no notification clients and no access point service, so events arrive only by calling
// the handlers directly. A function left empty in the environment is skipped or replaced by a
// default value where it is used.
GXFenceDataDownloadManager::GXFenceDataDownloadManager(std::shared_ptr<GXSilo> silo, Environment environment)
    : GXNotifier("GXFenceDataDownloadManager", std::move(silo)), fEnvironment(std::move(environment)) {
  makeTimers();
}

void GXFenceDataDownloadManager::makeTimers() {
  // Each fire sets the next one through scheduleNextTimer. Adding the first fence or removing the
  // last one moves the date as well.
  fDownloadTimer = std::make_unique<GXPersistentTimer>(
      kTimerIdentifier, [this](GXPersistentTimer& timer, void*) { onFenceDownloadTimer(&timer); }, this, fSilo, true,
      now() + kFirstTimerDelay, kGXPersistentTimerNever, 0.9);
  // Stays unscheduled until armAnswerTimer gives it a time, after the first query has started.
  fAnswerTimer = fSilo->newTimer();
  fAnswerTimer->setHandler([this] { onAnswerTimer(); });
}

// The timers and clients hold callbacks that capture this, so they are stopped and released here,
// before the other members go away. The timers come first, then the clients in reverse order of
// creation.
GXFenceDataDownloadManager::~GXFenceDataDownloadManager() {
  DLOG("Fence: delete GXFenceDataDownloadManager\n");
  if (fDownloadTimer) {
    fDownloadTimer->invalidate();
    fDownloadTimer.reset();
  }
  if (fAnswerTimer) {
    fAnswerTimer->invalidate();
    fAnswerTimer.reset();
  }
  fBTAClient.reset();
  fManagerClient.reset();
  fStatusClient.reset();
  fNetworkClient.reset();
}

// ---------------------------------------------------------------------------
// The groups

void GXFenceDataDownloadManager::addFencesForDataDownload(const FT::FenceDownloadMap& fences) {
  GXMutexGuard guard(fMutex);
  const double t = now();
  DLOG("Fence: Adding %ld fences for download\n", static_cast<long>(fences.size()));
  const bool wasEmpty = fCombinedFences.empty();
  for (const auto& [key, time] : fences) {
    // Map keys are const, so a copy is needed to change the download time.
    FT::Fence fence = key;
    DLOG("Fence: Adding fence to download, %s\n", fence.description().c_str());
    if (fence.lastDownloadTime >= 0) {
      // Due for the two-day refresh a quarter of an hour from now.
      fence.lastDownloadTime = t - kFreshOnWifi + kRefreshIntervalServerTimeout;
      DLOG("Fence: Adding fence to download, restored fence, %s\n", fence.description().c_str());
    }
    GXWifiFenceCalculator::addFenceToCombinedList(fCombinedFences, fence, false);
  }
  // Only the step from empty to non-empty sets the timer; adding to an existing set must not push
  // back a fire that is already due.
  if (wasEmpty && !fCombinedFences.empty() && fDownloadTimer) {
    DLOG("Fence: first fence added, enable download timer\n");
    fDownloadTimer->setNextFireDate(t + kTimerInterval);
  }
  checkDownloadState();
}

void GXFenceDataDownloadManager::removeFencesForDataDownload(const FT::FencesVector& fences) {
  GXMutexGuard guard(fMutex);
  DLOG("Removing %ld fences for download\n", static_cast<long>(fences.size()));
  const bool hadAny = !fCombinedFences.empty();
  for (const FT::Fence& fence : fences) {
    DLOG("Fence: Removing fence from download, %s\n", fence.description().c_str());
    // A group may vanish here while its query is still running. The late answer then finds no
    // group, and onAnswerTimer drops the leftover entry in fQueryStarts.
    GXWifiFenceCalculator::removeFenceFromCombinedList(fCombinedFences, fence.bundleId, fence.name);
  }
  if (hadAny && fCombinedFences.empty() && fDownloadTimer) {
    DLOG("Fence: last fence removed, disabled download timer\n");
    fDownloadTimer->setNextFireDate(kGXPersistentTimerNever);
  }
  checkDownloadState();
}

void GXFenceDataDownloadManager::removeAllFencesForDataDownload() {
  GXMutexGuard guard(fMutex);
  DLOG("Fence: Removing all fences for download, fences, %lu\n", static_cast<unsigned long>(fCombinedFences.size()));
  fCombinedFences.clear();
  DLOG("Fence: disable download timer\n");
  if (fDownloadTimer) fDownloadTimer->setNextFireDate(kGXPersistentTimerNever);
  checkDownloadState();
}

void GXFenceDataDownloadManager::refreshDataForFence(const FT::Fence& fence) {
  GXMutexGuard guard(fMutex);
  DLOG("Fence: refreshDataForFence, %s\n", fence.description().c_str());
  // There is one slot: a second call replaces an urgent fence not yet served. The fence stays here
  // through checks that return early, until a small group that overlaps it is found. It adds no
  // group of its own, so it has effect only where a combined group already exists.
  fUrgentFence = fence;
  checkDownloadState();
}

unsigned GXFenceDataDownloadManager::getNumOfPendingQueries() {
  GXMutexGuard guard(fMutex);
  unsigned count = 0;
  // A tag of 0 or more marks a running query and -1 an idle group, so the comparison adds 1 or 0.
  for (const FT::CombinedFence& group : fCombinedFences) count += group.queryTag >= 0;
  DLOG("Fence: getNumOfPendingQueries, numOfQueries, %u\n", count);
  return count;
}

// Returns -1 when location services are off or no query could be started. Recording the tag and
// its start time is left to the caller.
int32_t GXFenceDataDownloadManager::queryNearbyDataForFence(const FT::Fence& fence) {
  GXMutexGuard guard(fMutex);
  int32_t tag = -1;
  if (locationServicesEnabled()) {
    tag = fEnvironment.queryNearbys ? fEnvironment.queryNearbys(queryLocationOf(fence)) : -1;
    DLOG("Fence: startQuery, fence, %s, tag, %d\n", fence.description().c_str(), tag);
  } else {
    DLOG("Fence: Not querying nearbys for %s/%s; location services is disabled\n", fence.bundleId.c_str(),
         fence.name.c_str());
  }
  return tag;
}

// Asks for the tile at the group's centre. No tag or answer is kept for it here: the nearby query,
// not the tile, decides when a group's download is done.
void GXFenceDataDownloadManager::requestTile(const FT::CombinedFence& group, double timestamp) {
  GXTileFileDownloadDetails details;
  details.cellIfCurrent = false;
  details.cellIfNotCurrent = false;
  details.redownload = false;
  details.timeout = -1;
  details.numNeighbors = 0;
  details.timestamp = timestamp;
  details.age = true;
  details.decompress = true;
  if (fEnvironment.requestTile) fEnvironment.requestTile(group.latitude, group.longitude, details);
}

// ---------------------------------------------------------------------------
// The decision

void GXFenceDataDownloadManager::checkDownloadState() {
  GXMutexGuard guard(fMutex);
  // This return and the next two leave the groups, the urgent fence and the job monitoring as they
  // were, so a later check goes on from the same state.
  if (!locationServicesEnabled()) {
    DLOG("Fence: avoid download check, isLocationServicesEnabled, %d\n", 0);
    return;
  }
  const int32_t reachability = fEnvironment.reachability ? fEnvironment.reachability() : 0;
  if (reachability == GXDaemonStatus_Type::kReachabilityUnavailable) {
    DLOG_WARNING("Fence: no reachability, download not possbile\n");
    return;
  }
  // Locks fMutex again while this method holds it, so the mutex must be recursive. Queries begun
  // in the loop below are not in this number; started adds them.
  const unsigned pending = getNumOfPendingQueries();
  const int32_t availability = fEnvironment.dataAvailability ? fEnvironment.dataAvailability() : 0;
  // Used for logging only: a locked device does not hold back a download.
  const bool isLockedState = availability == 0;
  const double t = now();
  // The limit is inclusive. With a timeout of 900 s and a failure at 1000, a check at 1900 is
  // still refused and one just after it goes on. The wait covers all groups, not just the one that
  // failed.
  if (t - fLastDownloadErrorTime <= kRefreshIntervalServerTimeout) {
    DLOG_WARNING(
        "Fence: download error is too fresh avoid new downloads, sinceLastDownloadError, %.1lf, "
        "kRefreshIntervalServerTimeout, %.1lf\n",
        t - fLastDownloadErrorTime, kRefreshIntervalServerTimeout);
    return;
  }
  DLOG("Fence: checkDownloadState, currentNumOfQueries, %d, dataAvailability, %d, isLockedState, %d\n",
       static_cast<int>(pending), availability, isLockedState);
  int started = 0, nSmall = 0, nLarge = 0;
  for (FT::CombinedFence& group : fCombinedFences) {
    // Two queries pending before the loop and one started in it make n = 3. At the limit the loop
    // goes on to log the remaining groups, but these are neither started nor counted in nSmall and
    // nLarge.
    const int n = static_cast<int>(pending) + started;
    if (n >= static_cast<int>(kMaxQueries)) {
      DLOG("Fence: avoiding more concurrent downloads, %d, max, %d\n", n, static_cast<int>(kMaxQueries) - 1);
      continue;
    }
    if (group.queryTag >= 0) {
      DLOG("Fence: already downloading fence, %s\n", group.description().c_str());
      continue;
    }
    // The absolute value keeps the age positive when the clock has been set back. A time of -1,
    // never downloaded, gives t + 1 and so a very large age.
    const double age = std::fabs(t - group.lastDownloadTime);
    if (isLargeGroup(group)) {
      DLOG("Fence: ignoring fence, %s, downloads, %d, max, %d, reachability, %d\n", group.description().c_str(), n,
           static_cast<int>(kMaxQueries) - 1, reachability);
      // Large groups get a tile but no nearby query, and from kNoTileRadius upward not even a
      // tile. As no answer will come to stamp the time, it is stamped at the request, which keeps
      // the next check from asking again.
      if (age >= kLargeFenceTileInterval && group.effectiveDistance < kNoTileRadius) {
        DLOG("Fence: request tile download for large fence, %s\n", group.description().c_str());
        requestTile(group, t);
        group.lastDownloadTime = t;
      }
      continue;
    }
    bool urgent = false;
    // The age test keeps a repeated urgent request from querying the same group again within
    // kTimerInterval of its last download. An effective distance of 0 or less means that no urgent
    // fence is waiting.
    if (age >= kTimerInterval && fUrgentFence.effectiveDistance > 0) {
      GXDistanceCalc calc;
      const double d =
          calc.calculateHorizontalDistance(fUrgentFence.latitude, fUrgentFence.longitude, group.latitude,
                                           group.longitude, 0);
      // The two circles touch or overlap when the distance is no more than the sum of the radii.
      // Radii of 100 and 50 with centres 120 apart give -30, a match; 200 apart gives 50, no
      // match.
      if (!isLargeGroup(fUrgentFence) && d - group.effectiveDistance - fUrgentFence.effectiveDistance <= 0) {
        DLOG("Fence: fence, %s, urgent refresh, distance, %.1lf\n", group.description().c_str(), d);
        // Marks the urgent fence as used, so just the first matching group gets the urgent
        // refresh.
        fUrgentFence.effectiveDistance = -1;
        ++nSmall;
        urgent = true;
      }
    } else {
      // The limit depends on the connection: a group too fresh for the current one is left out of
      // the counts too, so it does not keep the job monitoring going.
      if (reachability == GXDaemonStatus_Type::kReachabilitySmall && age < kFreshOnCellular) {
        DLOG("Fence: fence, %s, is fresh for reachability, %d, age, %.1lf, thresh, %.1lf\n",
             group.description().c_str(), reachability, age, kFreshOnCellular);
        continue;
      }
      if (reachability >= GXDaemonStatus_Type::kReachabilityLarge && age < kFreshOnWifi) {
        DLOG("Fence: fence, %s, is fresh for reachability, %d, age, %.1lf, thresh, %.1lf\n",
             group.description().c_str(), reachability, age, kFreshOnWifi);
        continue;
      }
    }
    // The counts only need to be right as zero or non-zero; an urgent group may add to nSmall
    // twice.
    if (age >= kFreshOnCellular) ++nSmall;
    if (age >= kFreshOnWifi) ++nLarge;
    DLOG(
        "Fence: fence, %s, need refresh, %d, age, %.1lf, isLockedState, %d, num %d, %d, isRealtime, %d, isLarge, %d, "
        "isUrgentDownload, %d\n",
        group.description().c_str(), reachability, age, isLockedState, nSmall, nLarge, fIsRealtime, fIsLarge, urgent);
    // A group that is old enough still waits for a job: a realtime or large one past
    // kFreshOnCellular, a large one past kFreshOnWifi. An urgent group needs no job. A waiting
    // group has already been counted, so the monitoring below brings the job notification that
    // runs this check again.
    const bool start = urgent || (age >= kFreshOnCellular && (fIsRealtime || fIsLarge)) ||
                       (age >= kFreshOnWifi && fIsLarge);
    if (!start) continue;
    const int32_t tag = queryNearbyDataForFence(group);
    group.queryTag = tag;
    if (tag < 0) {
      DLOG_ERROR("Fence: can't start query, %s, tag, %d\n", group.description().c_str(), tag);
      // Turns other negative results into -1, the value for an idle group. The download time is
      // untouched, so the group stays due.
      group.queryTag = -1;
      continue;
    }
    // Recorded before the timer is armed, since armAnswerTimer works from this map.
    fQueryStarts[tag] = t;
    armAnswerTimer();
    DLOG("Fence: request tile download, %s\n", group.description().c_str());
    requestTile(group, t);
    ++started;
  }
  // Groups that are due keep the job notifications on. With none due they are turned off and the
  // job flags are cleared.
  if (nSmall != 0 || nLarge != 0) startMonitoringDownloadConditions();
  else stopMonitoringDownloadConditions();
  DLOG(
      "Fence: checkDownloadState, currentNumOfQueries, %d, newNumOfQueries, %d, numOfStartedQueries, %d, "
      "isLockedState, %d, nSmall, %d, nLarge, %d\n",
      static_cast<int>(pending), static_cast<int>(getNumOfPendingQueries()), started, isLockedState, nSmall, nLarge);
}

// ---------------------------------------------------------------------------
// Answers

void GXFenceDataDownloadManager::armAnswerTimer() {
  if (!fAnswerTimer || fQueryStarts.empty()) return;
  double earliest = kGXPersistentTimerNever;
  // One timer serves all queries and is set for the oldest: with starts at 100 and 130 it fires at
  // 100 plus the timeout, and onAnswerTimer then arms it for the other.
  for (const auto& [tag, started] : fQueryStarts) earliest = std::fmin(earliest, started);
  fAnswerTimer->setNextFireTime(earliest + kQueryAnswerTimeout);
}

void GXFenceDataDownloadManager::onAnswerTimer() {
  GXMutexGuard guard(fMutex);
  const double t = now();
  // Tags whose groups are gone are forgotten; the overdue ones fail.
  std::vector<int32_t> overdue;
  for (auto it = fQueryStarts.begin(); it != fQueryStarts.end();) {
    bool held = false;
    for (const FT::CombinedFence& group : fCombinedFences) held = held || group.queryTag == it->first;
    if (!held) {
      it = fQueryStarts.erase(it);
      continue;
    }
    if (t - it->second >= kQueryAnswerTimeout) overdue.push_back(it->first);
    ++it;
  }
  for (int32_t tag : overdue) {
    DLOG_WARNING("Fence: no answer for query, tag, %d, after, %.1lf\n", tag, kQueryAnswerTimeout);
    networkQueryDone(tag, false, 0, 0);
  }
  armAnswerTimer();
}

void GXFenceDataDownloadManager::networkQueryDone(int32_t tag, bool isSuccess, int32_t numOfAps, int32_t numOfCells) {
  GXMutexGuard guard(fMutex);
  const double t = now();
  const int32_t availability = fEnvironment.dataAvailability ? fEnvironment.dataAvailability() : 0;
  const bool isLockedState = availability == 0;
  DLOG("Fence: done tag, %d, isSuccess, %d, isLockedState, %d, numOfAps, %d, numOfCells, %d\n", tag, isSuccess,
       isLockedState, numOfAps, numOfCells);
  // Done even when no group holds the tag, so the answer timer will not fail a query that has been
  // answered.
  fQueryStarts.erase(tag);
  bool isAvoid = false;
  bool doesTagBelongToFence = false;
  FT::CombinedFence* group = nullptr;
  for (FT::CombinedFence& g : fCombinedFences) {
    if (g.queryTag == tag) {
      group = &g;
      break;
    }
  }
  if (group) {
    DLOG("Fence: networkQueryDone, tag, %d, %s, dataAvailability, %d, isSuccess, %d\n", tag, group->name.c_str(),
         availability, isSuccess);
    // Frees the slot before the check at the end counts pending queries. A second answer for the
    // same tag then finds no group.
    group->queryTag = -1;
    std::vector<FT::Fence> updated;
    // Copied first: a client's delivery must not see the set change under it.
    const std::set<FT::Fence> members = group->fences;
    for (const FT::Fence& member : members) {
      DT::NotificationData data;
      data.fence = member;
      data.isFirstDownload = group->lastDownloadTime < 0;
      // A failure leaves the old times in place, so the group remains due once the error wait is
      // over.
      if (isSuccess) {
        group->lastDownloadTime = t;
        data.fence.lastDownloadTime = t;
        updated.push_back(data.fence);
        notifyClientsWithData(DT::kNotificationDataDownloaded, data, false, -1, false);
      } else {
        notifyClientsWithData(DT::kNotificationDataDownloadFailed, data, false, -1, false);
      }
      DLOG("Fence: networkQueryDone, %d, %s, fence, %s, dataAvailability, %d, isSuccess, %d\n", tag,
           group->name.c_str(), member.description().c_str(), availability, isSuccess);
    }
    for (const FT::Fence& copy : updated) {
      // Elements of a set are const, so the new time goes in by erasing the entry that compares
      // equal and inserting the copy.
      group->fences.erase(copy);
      group->fences.insert(copy);
    }
    if (availability != 0) {
      DLOG("Fence: copy query to locked db\n");
      if (fEnvironment.copyToLockedCache) fEnvironment.copyToLockedCache(queryLocationOf(*group));
    }
    if (isSuccess) {
      // A success ends the error wait at once. A failure starts it, and the check below then
      // returns without starting other groups.
      fLastDownloadErrorTime = 0;
      isAvoid = false;
    } else {
      fLastDownloadErrorTime = t;
      isAvoid = true;
    }
    doesTagBelongToFence = true;
  }
  DLOG(
      "Fence: networkQueryDone, newNumOfQueries, %u, dataAvailability, %d, isAvoidUpcomingFenceDownloads, %d, "
      "doesTagBelongToFence, %d\n",
      getNumOfPendingQueries(), availability, isAvoid, doesTagBelongToFence);
  // Runs for an unknown tag too. After a success the freed slot can go to the next group that is
  // due.
  checkDownloadState();
}

// ---------------------------------------------------------------------------
// Notifications and the timer

void GXFenceDataDownloadManager::onNetworkLocationNotification(
    int32_t notification, const GXNetworkLocationProvider_Type::NotificationData& data) {
  GXMutexGuard guard(fMutex);
  DLOG("Fence: notificaiton, %d\n", notification);
  if (notification == 4 || notification == 5) {
    DLOG("Fence: Got kNotificationQueryResponseFinished tag %d\n", data.tag);
    networkQueryDone(data.tag, true, data.wifiCount, data.cellCount);
  } else if (notification == 6) {
    DLOG_WARNING("Fence: Got kNotificationQueryResponseError tag %d\n", data.tag);
    networkQueryDone(data.tag, false, 0, 0);
  } else {
    DLOG_WARNING("Got unknown notification %d\n", notification);
  }
}

void GXFenceDataDownloadManager::onFenceDownloadTimer(GXPersistentTimer* timer) {
  GXMutexGuard guard(fMutex);
  // A fire from a timer other than the current one is ignored, so it can neither reschedule nor
  // start downloads.
  if (!fDownloadTimer || timer != fDownloadTimer.get()) {
    DLOG("Fence: ignore onFenceDownloadTimer, shutdown?\n");
    return;
  }
  const double t = now();
  const int32_t availability = fEnvironment.dataAvailability ? fEnvironment.dataAvailability() : 0;
  DLOG("Fence: onFenceDownloadTimer, since last, %.1lf, dataAvailability, %d\n",
       fLastTimerFire < 0 ? 0.0 : t - fLastTimerFire, availability);
  fLastTimerFire = t;
  // Rescheduled before the check, so the next fire is set even when the check returns early.
  scheduleNextTimer();
  checkDownloadState();
}

void GXFenceDataDownloadManager::scheduleNextTimer() {
  GXMutexGuard guard(fMutex);
  const bool enabled = locationServicesEnabled();
  DLOG("Fence: scheduleNextTimer, interval, %.1lf, isLocaationServicesEnabled, %d\n", kTimerInterval, enabled);
  // With location services off the timer is parked instead of waking for checks that would return
  // at once.
  if (fDownloadTimer) fDownloadTimer->setNextFireDate(enabled ? now() + kTimerInterval : kGXPersistentTimerNever);
}

void GXFenceDataDownloadManager::onStatusNotification(const GXDaemonStatus_Type::Notification& notification,
                                                      const GXDaemonStatus_Type::NotificationData& data) {
  GXMutexGuard guard(fMutex);
  if (notification == GXDaemonStatus_Type::kNotificationMigration) {
    DLOG("Fence: kNotificationMigration\n");
    checkDownloadState();
    // Sent with default data: the notice concerns the downloaded data as a whole, and its fence
    // field names no fence.
    notifyClientsWithData(DT::kNotificationDataDownloadInvalidated, DT::NotificationData(), false, -1, false);
  } else if (notification == GXDaemonStatus_Type::kNotificationReachability) {
    DLOG("Fence: onStatusNotification, kNotificationReachability, notification, %d, reachability, from, %d, to, %d\n",
         static_cast<int>(notification), data.reachabilityChange.previous, data.reachabilityChange.current);
    checkDownloadState();
  }
}

void GXFenceDataDownloadManager::onManagerNotification(int32_t notification, int32_t locationServicesState) {
  GXMutexGuard guard(fMutex);
  if (notification == GXClientManager_Type::kNotificationLocationServicesStatus)
    DLOG("Fence: kNotificationLocationServicesStatus, geofixd services, %d\n", locationServicesState);
}

void GXFenceDataDownloadManager::onBTANotification(const GXBTA_Type::Notification& notification,
                                                   const GXBTA_Type::NotificationData& data) {
  GXMutexGuard guard(fMutex);
  DLOG("Fence: onBTANotifications, notification, %d\n", static_cast<int>(notification));
  if (notification != GXBTA_Type::kNotificationConnectionState) return;
  DLOG("Fence: onBTANotifications, kNotificationConnectionState, realtime, %d, %d, large, %d, %d\n",
       data.realtimePrevious, data.realtimeCurrent, data.largePrevious, data.largeCurrent);
  // Both flags must be set before the check, which reads them to decide whether waiting groups may
  // start. If nothing is due, the check clears them again.
  fIsRealtime = data.realtimeCurrent;
  fIsLarge = data.largeCurrent;
  checkDownloadState();
}

void GXFenceDataDownloadManager::startMonitoringDownloadConditions() {
  GXMutexGuard guard(fMutex);
  DLOG("Fence: startMonitoringDownloadConditions\n");
  if (fEnvironment.watchJobs) fEnvironment.watchJobs(true);
}

void GXFenceDataDownloadManager::stopMonitoringDownloadConditions() {
  GXMutexGuard guard(fMutex);
  DLOG("Fence: stopMonitoringDownloadConditions\n");
  if (fEnvironment.watchJobs) fEnvironment.watchJobs(false);
  // Once unregistered, no notification would report the end of a job. Clearing the flags keeps a
  // later check from starting queries on an outdated job state.
  fIsRealtime = false;
  fIsLarge = false;
}

std::string GXFenceDataDownloadManager::notificationName(const DT::Notification& notification) {
  return std::to_string(static_cast<int32_t>(notification));
}

std::unique_ptr<DT::Client> DT::Client::create(GXFenceDataDownloadManager* manager, Callback callback, void* context,
                                               std::shared_ptr<GXSilo> silo) {
  return std::make_unique<Client>(static_cast<GXNotifierBase*>(manager), std::move(silo), std::move(callback),
                                  context);
}
