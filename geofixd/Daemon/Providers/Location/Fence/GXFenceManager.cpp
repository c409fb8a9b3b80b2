/*
 * Runs geofence monitoring for the daemon's clients, from the request to add a fence to the
 * notification of an entry or exit. A delayed timer or a reauthorization calls start, which
 * subscribes to the monitor, download and authorization services and loads the authorized fences.
 * Add and remove requests change the authorization manager's store, and its notifications then
 * adjust what is monitored and downloaded. Status changes are filtered, kept for a while as
 * pending, broadcast and followed by a launch of the owning app, which collects the pending status
 * when it registers. State is guarded by fMutex, which is taken again on the same thread, and
 * callbacks reach the manager through weak handles.
 */
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceManager.h"

#include <cmath>
#include <ctime>
#include <utility>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXApplicationLifecycleManagerAdapter.h"
#include "geofixd/Daemon/Core/GXClientManager_Type.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceAuthorizationManager.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceDataDownloadManager.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceDatabase.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitor.h"
#include "geofixd/Daemon/Providers/Location/GXClientManagerSubscriber.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonGeometry.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPersistentTimer.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/GXUserNotice.h"
#include "platform/power/ProcessTransaction.h"

// Fence texts and coordinates go to the daemon's log file, never to the
// system log.
#define MGR_LOG(category, level, ...)                                       \
  do {                                                                      \
    if (GXLogIsEnabled((category), (level)))                                \
      GXLogPrint((category), true, (level), __PRETTY_FUNCTION__, __VA_ARGS__); \
  } while (0)
// MGR_LOG evaluates its arguments only when the category and level are enabled, so strings such as
// joined(fence) cost nothing otherwise. For the same reason an argument must not have a side
// effect the code depends on.
#define MLOG(...) MGR_LOG("Generic", kGXLogStatus, __VA_ARGS__)
#define MLOG_FENCE(...) MGR_LOG("FENCE", kGXLogStatus, __VA_ARGS__)
#define MWARN(...) MGR_LOG("Generic", kGXLogWarning, __VA_ARGS__)

namespace {

namespace FT = GXFenceManager_Type;
namespace MT = GXFenceMonitor_Type;
namespace DT = GXFenceDataDownloadManager_Type;
namespace AT = GXFenceAuthorizationManager_Type;
namespace CT = GXClientManager_Type;

constexpr const char* kServiceName = "GXFenceManager";
constexpr const char* kClassName = "GXFenceManagerAdapter";
// Radius of the alternate fence that addFence hands to the monitor's feasibility check and sends
// along in its notification data.
constexpr double kAlternateDistance = 400.0;
// These three thresholds are in seconds and apply only to a fence whose last status is unknown: 5
// minutes of fence age, 10 minutes since updates started, and 30 minutes between the stop and
// start stamps.
constexpr double kFirstStatusMinFenceAge = 300.0;
constexpr double kFirstStatusMinServicesOn = 600.0;
constexpr double kFirstStatusMinServicesGap = 1800.0;

// Does not own the manager. The full constructor sets it and the destructor clears it.
GXFenceManager* gInstance = nullptr;

double now() { return GXCommonGetCurrentReferenceTime(); }

// Leaves out the on-behalf bundle, so A/f for itself and A/f on behalf of B look the same in lines
// that use it.
std::string joined(const FT::Fence& fence) { return GXLogBounded(fence.bundleId) + "/" + GXLogBounded(fence.name); }

// The stamp outlives the process: init reads it back as the time at which location updates last
// stopped. It is refreshed on status changes and at shutdown.
void writeActivityTimestamp() {
  GXDaemonCache::instance()->set("LastFenceActivityTimestamp", now());
}

struct tm localNow() {
  const time_t t = time(nullptr);
  struct tm parts {};
  // Fills the caller's struct, whereas localtime would return a buffer shared across the process.
  localtime_r(&t, &parts);
  return parts;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

GXFenceManager::GXFenceManager(std::shared_ptr<GXSilo> silo) : Base("FenceManager", silo), fSilo(std::move(silo)) {
  // Has to run inside the silo that the manager and its three services share. The services are
  // built before init, because init arms the timer whose handler, start, uses them.
  fSilo->assertInside();
  fAuthorization = std::make_unique<GXFenceAuthorizationManager>(fSilo);
  fMonitor = std::make_unique<GXFenceMonitor>(fSilo);
  fDownloads = std::make_unique<GXFenceDataDownloadManager>(fSilo);
  gInstance = this;
  init();
}

// Builds only the notifier base: the three services stay null, no timer is armed and gInstance is
// left alone. The destructor and shutdown recognise such an object by its null services.
GXFenceManager::GXFenceManager(std::shared_ptr<GXSilo> silo, StandIn)
    : Base("FenceManager", silo), fSilo(std::move(silo)) {}

GXFenceManager::~GXFenceManager() {
  // Does nothing more if shutdown has already run. Otherwise it drops the subscriptions while the
  // services they point to still exist.
  if (fMonitor) shutdown();
  // From here on a callback still in flight gets null from its weak handle and does nothing.
  fWeak.invalidate();
  fPendingFences.clear();
  fDownloads.reset();
  fMonitor.reset();
  fAuthorization.reset();
  // Another manager may have taken the slot since, and its pointer must stay.
  if (gInstance == this) gInstance = nullptr;
}

// Returns null when no manager exists. The silo is compared only when there is one, and asking
// from a different silo is a programming error.
GXFenceManager* GXFenceManager::instanceForSilo(const std::shared_ptr<GXSilo>& silo) {
  if (gInstance) GXASSERT(gInstance->fSilo == silo);
  return gInstance;
}

// Restores the activity stamp, subscribes for reauthorization and arms the start timer. Nothing is
// monitored until start runs.
void GXFenceManager::init() {
  GXMutexGuard guard(fMutex);
  auto settings = GXDaemonSettings::instance();
  double delay = kDefaultStartDelay;
  if (settings->get("FenceStartDelay", delay, -1)) MWARN("Overriding fence start delay to %.2f\n", delay);
  fStartDelay = delay;
  bool dialog = false;
  settings->get("FenceShowTriggerDialog", dialog, -1);
  fShowTriggerDialog = dialog;
  MWARN("setting FenceStartShowDialog to %d\n", fShowTriggerDialog);

  GXDaemonCache* cache = GXDaemonCache::instance();
  double last = 0;
  // With a stored stamp two hours old, the gap to the start time set below is 7200 seconds and
  // passes the 1800 test in fenceStatusChanged. On a first run both stamps are nearly equal, so
  // that test fails until a change of location services moves one of them.
  if (cache->get("LastFenceActivityTimestamp", last, -1)) {
    fLocationUpdatesStopTimestamp = last;
  } else {
    fLocationUpdatesStopTimestamp = now();
    cache->set("LastFenceActivityTimestamp", fLocationUpdatesStopTimestamp);
  }
  cache->store();
  // The start of the process counts as the start of location updates until a service notification
  // says otherwise.
  fLocationUpdatesStartTimestamp = now();

  // The handlers capture this handle rather than the manager itself, so one that fires after
  // destruction finds null.
  auto weak = fWeak.weak();
  fClientManagerClient = std::make_unique<GXClientManagerSubscriber>(
      GXClientManagerSubscriber::kService, fSilo,
      [weak](int32_t, const CT::Notification& n, const CT::NotificationData& d, void*) {
        if (auto* self = weak.get()) self->onClientNotification(n, d);
      },
      this);
  // Registered ahead of start, since a reauthorization is what can bring the start forward. The
  // services status follows in start.
  fClientManagerClient->registerForNotification(CT::kNotificationReauthorization);

  // The timer takes an absolute time: at 1000 with a delay of 5 it is set for 1005.
  const double fireAt = now() + delay;
  fStartTimer = std::make_unique<GXPersistentTimer>(
      "FenceManagerStart",
      [weak](GXPersistentTimer&, void*) {
        if (auto* self = weak.get()) self->start();
      },
      this, fSilo, true, fireAt, kGXPersistentTimerNever, 0.9);
  // Logged once the manager holds everything it keeps open while idle.
  MLOG("Setting fence start timer to fire at %.3f (%.2f seconds away)\n", fireAt, delay);
}

// Reached from the timer or from a reauthorization, whichever comes first; fStarted turns the
// later one into a logged no-op. On the second route fMutex is already held by this thread.
void GXFenceManager::start() {
  GXMutexGuard guard(fMutex);
  // A start requested after shutdown must not subscribe to services that have been shut down.
  if (fShutDown) return;
  if (fStarted) {
    MWARN("Fence: Already started fence monitoring\n");
    return;
  }
  MLOG("Fence: Starting fence monitoring\n");
  fStarted = true;
  if (fClientManagerClient) fClientManagerClient->registerForNotification(CT::kNotificationLocationServicesStatus);
  auto weak = fWeak.weak();
  // The subscriptions come before the fences are loaded, so whatever the services announce while
  // taking them up already has a listener.
  fMonitorClient = MT::Client::create(
      fMonitor.get(),
      [weak](int32_t, const MT::Notification& n, const MT::NotificationData& d, void*) {
        if (auto* self = weak.get()) self->onMonitorNotification(n, d);
      },
      this, fSilo);
  fMonitorClient->registerForNotification(MT::kNotificationFenceStatusChange);
  fMonitorClient->registerForNotification(MT::kNotificationFenceDownloadRequest);
  fDownloadClient = DT::Client::create(
      fDownloads.get(),
      [weak](int32_t, const DT::Notification& n, const DT::NotificationData& d, void*) {
        if (auto* self = weak.get()) self->onDataDownloadNotification(n, d);
      },
      this, fSilo);
  for (auto n : {DT::kNotificationDataDownloaded, DT::kNotificationDataDownloadFailed,
                 DT::kNotificationDataDownloadInvalidated})
    fDownloadClient->registerForNotification(n);
  fAuthorizationClient = AT::Client::create(
      fAuthorization.get(),
      [weak](int32_t, const AT::Notification& n, const AT::NotificationData& d, void*) {
        if (auto* self = weak.get()) self->onAuthorizationNotification(n, d);
      },
      this, fSilo);
  for (auto n : {AT::kNotificationFenceAddition, AT::kNotificationFenceRemoval, AT::kNotificationFenceReset})
    fAuthorizationClient->registerForNotification(n);
  // Also picks up fences added before the start. Those were only stored, because the authorization
  // subscription did not exist yet.
  startMonitoringAllFences_nl();
}

// May be called more than once: the owner can call it early and the destructor calls it again.
void GXFenceManager::shutdown() {
  GXMutexGuard guard(fMutex);
  if (fShutDown) return;
  fShutDown = true;
  // An object built with StandIn has no services to wind down, and it leaves the activity stamp
  // alone.
  if (!fAuthorization) {
    Base::shutdown();
    return;
  }
  // Marks the end of this run. The next init reads it as the last stop time and measures the gap
  // from it.
  writeActivityTimestamp();
  MLOG("Fence: GXFenceManager, shutdown\n");
  // Subscriptions go first, so the monitor's own shutdown cannot call back into a manager that is
  // half closed.
  fClientManagerClient.reset();
  fMonitorClient.reset();
  fDownloadClient.reset();
  fAuthorizationClient.reset();
  if (fMonitor) fMonitor->shutdown();
  if (fStartTimer) fStartTimer->invalidate();
  fStartTimer.reset();
  // The timers are cancelled before their entries are dropped, so no expiry is left armed for a
  // fence that is no longer pending.
  for (auto& [fence, pending] : fPendingFences)
    if (pending.expiry) pending.expiry->invalidate();
  fPendingFences.clear();
  Base::shutdown();
}

// ---------------------------------------------------------------------------
// Monitoring sets

void GXFenceManager::startMonitoringAllFences_nl() {
  // Expects both services to hold nothing: start calls it once, and resetFenceMonitoring_nl
  // empties them first.
  GXASSERT(fMutex.isLockedByCurrentThread());
  MLOG("Fence: startMonitoringAllFences_nl\n");
  FT::FencesVector fences;
  fAuthorization->getAuthorizedFences(fences);
  fAuthorization->updateAuthorizedClients();
  MLOG("Starting to monitor all %ld authorized fences\n", static_cast<long>(fences.size()));
  startMonitoringFences_nl(fences);
}

void GXFenceManager::startMonitoringFences_nl(const FT::FencesVector& fences) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  MLOG("Fence: startMonitoringFences_nl\n");
  fMonitor->startMonitoringFences(fences);
  FT::FenceDownloadMap downloads;
  // The download manager receives the last download time with each fence, where 0 stands for a
  // failed or invalidated download. If the vector held equal fences, emplace would keep the time
  // of the first.
  for (const FT::Fence& fence : fences) downloads.emplace(fence, fence.lastDownloadTime);
  fDownloads->addFencesForDataDownload(downloads);
}

// Counterpart of startMonitoringFences_nl. Monitor and download manager are given the same fences,
// so that nothing is downloaded for a fence that is no longer watched.
void GXFenceManager::stopMonitoringFences_nl(const FT::FencesVector& fences) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  MLOG("Fence: stopMonitoringFences_nl\n");
  fMonitor->stopMonitoringFences(fences);
  fDownloads->removeFencesForDataDownload(FT::FencesVector(fences));
}

void GXFenceManager::resetFenceMonitoring_nl() {
  GXASSERT(fMutex.isLockedByCurrentThread());
  MLOG("Fence: resetFenceMonitoring_nl\n");
  // Both sets are emptied before the reload, so a fence that has lost its authorization drops out
  // instead of lingering beside the new set.
  fMonitor->stopMonitoringAllFences();
  fDownloads->removeAllFencesForDataDownload();
  startMonitoringAllFences_nl();
}

// ---------------------------------------------------------------------------
// Requests

void GXFenceManager::publish(FT::Notification notification, const FT::NotificationData& data, int32_t client) {
  // Callers such as addFence already hold fMutex, so it must allow the same thread to take it
  // again. Even a broadcast to client -1 passes through shouldNotifyClient, which picks out the
  // owner.
  GXMutexGuard guard(fMutex);
  notifyClientsWithData(notification, data, false, client, false);
}

// Counts the fences that key owns plus those registered on its behalf, so addFence can ask once
// for the owner and once for the on-behalf bundle.
bool GXFenceManager::withinLimit(const FT::Fence& fence, const std::string& key) {
  int32_t count = fAuthorization->numFencesIncludingOnBehalf(key);
  FT::Fence stored;
  GXFenceDatabase* db = fAuthorization->database();
  // A stored fence of the same identity will be replaced, not joined, so it is taken off the
  // count. A client exactly at kMaxFencesPerClient can therefore update a fence but not add a new
  // one.
  if (db && db->getFenceWithBundleAndOnBehalf(fence.bundleId, fence.onBehalfBundleId, fence.name, stored)) --count;
  if (count < kMaxFencesPerClient) return true;
  const std::string text = "Fence: fence not added, too many fences, " + joined(fence) + ", " +
                           std::to_string(static_cast<unsigned long>(count)) + ", " +
                           std::to_string(kMaxFencesPerClient) + "\n";
  // The text contains names chosen by clients, so it is passed as an argument; used as the format,
  // a percent sign in a name would be interpreted.
  GXLOG_ERROR("%s", text.c_str());
  return false;
}

// Stores the fence and tells its owner the outcome; monitoring does not begin here. That follows
// when the authorization manager's addition notification reaches onAuthorizationNotification, or
// at start if the manager has not started yet.
bool GXFenceManager::addFence(const FT::Fence& fence) {
  GXMutexGuard guard(fMutex);
  FT::NotificationData data;
  data.fence = fence;
  data.alternateFence = fence;
  data.alternateFence.distance = kAlternateDistance;

  // Every check comes before the store is touched: a refused fence leaves an
  // older fence of the same identity in place. The limit counts the fence
  // against its owner and against its on-behalf bundle, so neither can crowd
  // out the other (no platform client is exempt here).
  bool ok = withinLimit(fence, fence.bundleId) &&
            (fence.onBehalfBundleId.empty() || withinLimit(fence, fence.onBehalfBundleId));
  // Once ok is false the later checks are skipped, so a refused fence is logged with the first
  // reason only.
  if (ok && !(GXPlatformInfo::instance().getProviders() & GXPlatformInfo::kProviderFences)) {
    GXLOG_ERROR("Fence: monitoring is not supported on this platform; not adding fence %s/%s\n",
                GXLogBounded(fence.bundleId).c_str(), GXLogBounded(fence.name).c_str());
    ok = false;
  }
  if (ok && !GXCommonIsValidLatLon(fence.latitude, fence.longitude)) {
    GXLOG_ERROR("Not adding fence %s/%s because coordinate is invalid\n", GXLogBounded(fence.bundleId).c_str(),
                GXLogBounded(fence.name).c_str());
    ok = false;
  }
  if (ok) {
    // The monitor judges the requested radius and the alternate one in a single call.
    if (!fMonitor->canPerformMonitoringForFence(fence, data.alternateFence)) {
      MLOG("Fence: canPerformMonitoringForFence is false, fence, %s\n", joined(fence).c_str());
      ok = false;
    } else {
      MLOG("Fence: canPerformMonitoringForFence is true, fence, %s\n", joined(fence).c_str());
      MLOG("Fence: Adding fence %s/%s <%+.8f,%+.8f>\n", GXLogBounded(fence.bundleId).c_str(),
           GXLogBounded(fence.name).c_str(), fence.latitude, fence.longitude);
    }
  }
  // A store that fails to replace the fence ends in the same failure notification as a refused
  // request.
  if (ok && fAuthorization->replaceFence(fence)) {
    MLOG("Fence: sending kNotificationFenceSetupCompleted, fence, %s\n", fence.description().c_str());
    publish(FT::kNotificationFenceSetupCompleted, data);
    return true;
  }
  GXLOG_ERROR("Fence: sending kNotificationFenceFailure, fence, %s\n", fence.label().c_str());
  publish(FT::kNotificationFenceFailure, data);
  return false;
}

bool GXFenceManager::removeFence(const FT::Fence& fence) {
  GXMutexGuard guard(fMutex);
  // The monitor is not told here. The removal notification from the authorization manager leads to
  // stopMonitoringFences_nl.
  return fAuthorization->removeFence(fence);
}

bool GXFenceManager::getAllFencesForBundle(const std::string& clientKey, FT::FencesVector& fences) {
  GXMutexGuard guard(fMutex);
  fAuthorization->getAllFencesForBundle(clientKey, fences);
  // True says only that the question was asked; a bundle without fences also gets true.
  // getFencesForBundle does the same.
  return true;
}

bool GXFenceManager::getFencesForBundle(const std::string& clientKey, FT::FencesVector& fences) {
  GXMutexGuard guard(fMutex);
  fAuthorization->getFencesForBundle(clientKey, fences);
  return true;
}

bool GXFenceManager::hasMonitoredFences(const std::string& clientKey) {
  GXMutexGuard guard(fMutex);
  return fAuthorization->hasMonitoredFences(clientKey);
}

// The answer travels as a notification to the fence's owner, not as a return value.
void GXFenceManager::requestRegionState(const FT::Fence& fence) {
  GXMutexGuard guard(fMutex);
  bool registered = false;
  bool authorized = false;
  fAuthorization->isFenceAuthorized(fence, registered, authorized);
  MLOG("Fence: requestRegionState, %s/%s, registered, %d, authorized, %d\n", GXLogBounded(fence.bundleId).c_str(),
       GXLogBounded(fence.name).c_str(), registered, authorized);
  // The monitor is asked only about a fence that is both stored and authorized. In the other cases
  // the state stays invalid and is sent along in the data.
  const int32_t state =
      registered && authorized ? fMonitor->getCurrentFenceState(fence) : static_cast<int32_t>(FT::kFenceStatusInvalid);
  FT::NotificationData data;
  data.fence = fence;
  data.status = state;
  const std::string text = joined(fence);
  // Four outcomes, tested in this order: not registered gives a failure; authorized with a valid
  // state gives the state; authorized without one gives a failure; registered but not authorized
  // gives the notification for that.
  if (!registered) {
    MLOG("Fence: requestRegionState, fence, %s, not registered\n", text.c_str());
    publish(FT::kNotificationFenceFailure, data);
  } else if (authorized && state != FT::kFenceStatusInvalid) {
    MLOG("Fence: requestRegionState, fence, %s, status, %d, %s\n", text.c_str(), state, FT::statusName(state));
    publish(FT::kNotificationRegionStateRequest, data);
  } else if (authorized) {
    GXLOG_ERROR("Fence: requestRegionState, fence, %s, error.\n", text.c_str());
    publish(FT::kNotificationFenceFailure, data);
  } else {
    MLOG("Fence: requestRegionState, fence, %s, not authorized\n", text.c_str());
    publish(FT::kNotificationFenceNotAuthorized, data);
  }
}

// ---------------------------------------------------------------------------
// The sessions' terms

FT::Fence GXFenceManager::fenceRecord(const Fence& region) {
  FT::Fence fence(region.clientKey, region.identifier, region.latitude, region.longitude, region.radius,
                  region.desiredAccuracy);
  fence.onBehalfBundleId = region.onBehalfOf;
  fence.referenceFrame = region.referenceFrame;
  // Keeps only the three known flags, so any other bit a session sets in options never reaches the
  // store.
  fence.monitorFlags = region.options & (FT::kMonitorFlagNotifyOnEntry | FT::kMonitorFlagNotifyOnExit |
                                         FT::kMonitorFlagConservativeEntry);
  return fence;
}

// Reverse of fenceRecord. The caller's vector is cleared only after the fetch, and it then holds
// nothing but the stored fences.
bool GXFenceManager::getClientFences(const std::string& clientKey, std::vector<Fence>& fences) {
  FT::FencesVector stored;
  if (!getFencesForBundle(clientKey, stored)) return false;
  fences.clear();
  for (const FT::Fence& f : stored) {
    Fence region;
    region.clientKey = f.bundleId;
    region.identifier = f.name;
    region.onBehalfOf = f.onBehalfBundleId;
    region.latitude = f.latitude;
    region.longitude = f.longitude;
    // This is the radius the client asked for, not the effective distance derived from it.
    region.radius = f.distance;
    region.desiredAccuracy = f.desiredAccuracy;
    region.referenceFrame = f.referenceFrame;
    region.options = static_cast<uint32_t>(f.monitorFlags);
    fences.push_back(std::move(region));
  }
  return true;
}

// The result is dropped, because the session learns of success or failure from the notification
// that addFence publishes.
void GXFenceManager::addFence(const Fence& region) { addFence(fenceRecord(region)); }

void GXFenceManager::removeFence(const std::string& clientKey, const std::string& identifier,
                                 const std::string& onBehalfOf) {
  // Bundle, name and on-behalf bundle make up a fence's identity, so no coordinates are needed to
  // remove it.
  removeFence(FT::Fence(clientKey, identifier, onBehalfOf));
}

void GXFenceManager::requestRegionState(const Fence& region) { requestRegionState(fenceRecord(region)); }

// ---------------------------------------------------------------------------
// Delivery

void GXFenceManager::fenceStatusChanged(const FT::Fence& fence, int32_t status, const GXTypeLocation& location) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  // Written before the authorization check, so a change that is then withheld still counts as
  // activity.
  writeActivityTimestamp();
  // Checked at delivery as well as when monitoring began, since authorization may have been lost
  // in between.
  if (!fAuthorization->isFenceOwnerAuthorized(fence.bundleId, fence.onBehalfBundleId)) {
    MWARN("Fence: fence, %s, new status, %s, bundleId, %s, not authorized, avoiding notification\n",
          fence.label().c_str(), FT::statusName(status), GXLogBounded(fence.bundleId).c_str());
    return;
  }
  const double t = now();
  const double fenceAge = t - fence.timestamp;
  // With a known earlier status this is a real transition, and it is passed on without the tests
  // below.
  bool isIssueNotification = fence.lastStatus != FT::kFenceStatusUnknown;
  // Example: stamps 7200 seconds apart, updates running for 900, a fence 400 seconds old and a
  // status of inside pass all four tests. At a fence age of 200, or with a status of outside,
  // nothing is sent. The stamps are compared by absolute value because either one may be the
  // later.
  if (!isIssueNotification) {
    // A first status is believed only as an entry of a fence old enough,
    // with location services on long enough after a long enough pause.
    isIssueNotification =
        std::fabs(fLocationUpdatesStartTimestamp - fLocationUpdatesStopTimestamp) >= kFirstStatusMinServicesGap &&
        std::fabs(t - fLocationUpdatesStartTimestamp) >= kFirstStatusMinServicesOn &&
        fenceAge >= kFirstStatusMinFenceAge && status == FT::kFenceStatusInside;
  }
  MLOG("Fence: fence, %s, new status, %s, isIssueNotification, %d, fenceAge, %.1lf, fLocationUpdatesStopTimestamp, "
       "%.1lf, fLocationUpdatesStartTimestamp, %.1lf\n",
       fence.label().c_str(), FT::statusName(status), isIssueNotification, fenceAge, fLocationUpdatesStopTimestamp,
       fLocationUpdatesStartTimestamp);
  // A withheld status is only logged; it is not kept for later delivery.
  if (isIssueNotification) notifyFenceStatusChanged(fence, status, location);
}

void GXFenceManager::notifyFenceStatusChanged(const FT::Fence& fence, int32_t status,
                                              const GXTypeLocation& location) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  const char* event = nullptr;
  // Unknown is an expected value and ends quietly, while a value that is neither inside nor
  // outside is logged.
  if (status == FT::kFenceStatusUnknown) return;
  if (status == FT::kFenceStatusInside) {
    event = "ENTER";
  } else if (status == FT::kFenceStatusOutside) {
    event = "EXIT";
  } else {
    MWARN("Unknown fence status\n");
    return;
  }
  // The pending entry exists by the time the launch is requested, so the app finds it when it
  // registers for entries or exits.
  if (sendFenceStatusNotification(fence, status, location, -1)) {
    // Launches the fence's owner, not its on-behalf bundle. Without a lifecycle service the launch
    // is skipped and the rest still runs.
    if (auto lifecycle = GXServiceVendor::proxyForService("GXApplicationLifecycleManager"))
      lifecycle->async(&GXApplicationLifecycleManagerProtocol::launchApplication, std::string(fence.bundleId));
  }
  GXDistanceCalc calc;
  // Used only in the log line and the dialog; the decision to notify has already been made.
  const double distance = calc.calculateHorizontalDistance(location.coordinate.latitude, location.coordinate.longitude,
                                                           fence.latitude, fence.longitude, 0);
  const struct tm parts = localNow();
  MLOG("Fence, %s, name, %s, date, %ld/%ld, time,%ld:%ld:%ld, loc, %.8lf, %.8lf, acc, %.2lf, distance, %.1lf\n", event,
       joined(fence).c_str(), static_cast<long>(parts.tm_mon + 1), static_cast<long>(parts.tm_mday),
       static_cast<long>(parts.tm_hour), static_cast<long>(parts.tm_min), static_cast<long>(parts.tm_sec),
       location.coordinate.latitude, location.coordinate.longitude, location.horizontalAccuracy, distance);
  // Needs both the setting read in init and a log configuration that allows user interface.
  if (fShowTriggerDialog && GXLogIsShowUIEnabled()) {
    char text[1024];
    // snprintf stops at the buffer's size, so an overlong text is cut at 1023 bytes and still
    // terminated.
    snprintf(text, sizeof text,
             "Fence %s detected\n name: \"%s\"\n bundle: %s\n rad: %.1lf\n location: %d %+.8lf,%+.8lf\n acc:±%.2lfm "
             "dist: %.1lf \n date: %ld/%ld, %ld:%ld:%ld\n time: %.2lf lat: %.1lf",
             event, GXLogBounded(fence.name).c_str(), GXLogBounded(fence.bundleId).c_str(), fence.effectiveDistance,
             static_cast<int>(location.type), location.coordinate.latitude, location.coordinate.longitude,
             location.horizontalAccuracy, distance, static_cast<long>(parts.tm_mon + 1),
             static_cast<long>(parts.tm_mday), static_cast<long>(parts.tm_hour), static_cast<long>(parts.tm_min),
             static_cast<long>(parts.tm_sec), now(), now() - fence.changeTime);
    GXDisplayUserNotice("Fence Trigger", text);
  }
}

// Has two modes. A negative client means a broadcast, which also leaves a pending entry behind; a
// client number replays a status to that client alone and leaves the pending entries untouched.
bool GXFenceManager::sendFenceStatusNotification(const FT::Fence& fence, int32_t status,
                                                 const GXTypeLocation& location, int32_t client) {
  GXMutexGuard guard(fMutex);
  if (status == FT::kFenceStatusUnknown) {
    MWARN("Fence: avoid sending an unknown notification, fence, %s\n", fence.label().c_str());
    return false;
  }
  if (client < 0) {
    const double t = now();
    // Holds one entry per fence, so an exit that follows an uncollected entry replaces it, and a
    // client that registers later gets only the newest status.
    PendingFence& pending = fPendingFences[fence];
    // The earlier broadcast's timer must not fire for the new entry.
    if (pending.expiry) pending.expiry->invalidate();
    pending.status = status;
    pending.timestamp = t;
    pending.location = location;
    pending.transaction = plat::ProcessTransaction::create("Pending geofence notification");
    // The entry ends on its own, releasing its transaction, so a broadcast
    // nobody collects never keeps the daemon from its idle exit.
    const uint64_t generation = fNextGeneration++;
    // An expiry may already be on its way when its entry is replaced. If it carries 7 and the
    // fence now has 8, expirePending sees the mismatch and leaves the new entry alone.
    fPendingGenerations[fence] = generation;
    pending.expiry = fSilo->newTimer();
    // Captures a copy of the fence, since the caller's reference may be gone by the time the timer
    // fires.
    pending.expiry->setHandler([weak = fWeak.weak(), fence, generation] {
      if (auto* self = weak.get()) self->expirePending(fence, generation);
    });
    pending.expiry->setNextFireAfterDelay(kPendingLifetime);
    MLOG("Fence: pending, status, %s, fence, %s, timestamp, %.1lf\n", FT::statusName(status), joined(fence).c_str(), t);
  }
  FT::NotificationData data;
  data.fence = fence;
  data.location = location;
  // Unknown was turned away above, so whatever is not inside goes out as an exit.
  const FT::Notification notification =
      status == FT::kFenceStatusInside ? FT::kNotificationFenceEntry : FT::kNotificationFenceExit;
  MLOG("Sending %s notification for %s to client %d%s\n", status == FT::kFenceStatusInside ? "entered" : "exited",
       joined(fence).c_str(), client, client < 0 ? " (all)" : "");
  publish(notification, data, client < 0 ? -1 : client);
  return true;
}

void GXFenceManager::expirePending(const FT::Fence& fence, uint64_t generation) {
  GXMutexGuard guard(fMutex);
  auto gen = fPendingGenerations.find(fence);
  // Either the entry is already gone or a newer broadcast has replaced it; in both cases this
  // expiry has nothing to remove.
  if (gen == fPendingGenerations.end() || gen->second != generation) return;
  // The generation and the pending entry are removed together, so no number stays behind for a
  // fence that has nothing pending.
  fPendingGenerations.erase(gen);
  auto it = fPendingFences.find(fence);
  if (it == fPendingFences.end()) return;
  MWARN("Fence: avoid sendFenceStatusNotification, fence, %s, status, %s, searchStatus, %s, client, %d, "
        "timestamp,%.1lf\n",
        joined(fence).c_str(), FT::statusName(it->second.status), FT::statusName(it->second.status), -1,
        it->second.timestamp);
  if (it->second.expiry) it->second.expiry->invalidate();
  fPendingFences.erase(it);
}

// Besides registering, it replays a pending entry or exit to the new client. This is how an app
// launched by a fence gets the event that occurred before it was running.
bool GXFenceManager::registerForNotification(int32_t client, const FT::Notification& notification,
                                             const std::string& info) {
  GXMutexGuard guard(fMutex);
  // Must come first: the replay is delivered through the normal notification path, where
  // shouldNotifyClient compares the key stored by this registration.
  if (!Base::registerForNotification(client, notification, info)) return false;
  // Without a key no owner can be matched, and only entries and exits are ever held as pending.
  if (info.empty() || (notification != FT::kNotificationFenceEntry && notification != FT::kNotificationFenceExit))
    return true;
  const double t = now();
  const int32_t searchStatus =
      notification == FT::kNotificationFenceEntry ? FT::kFenceStatusInside : FT::kFenceStatusOutside;
  for (auto it = fPendingFences.begin(); it != fPendingFences.end();) {
    const FT::Fence& fence = it->first;
    PendingFence& pending = it->second;
    // Catches an entry whose time is up although its timer has not been handled yet, so a stale
    // status is not delivered.
    if (t > pending.timestamp + kPendingLifetime) {
      MWARN("Fence: avoid sendFenceStatusNotification, fence, %s, status, %s, searchStatus, %s, client, %d, "
            "timestamp,%.1lf\n",
            joined(fence).c_str(), FT::statusName(pending.status), FT::statusName(searchStatus), client,
            pending.timestamp);
      if (pending.expiry) pending.expiry->invalidate();
      // fence refers to the key inside the map entry, so it has to be used before that entry is
      // erased.
      fPendingGenerations.erase(fence);
      it = fPendingFences.erase(it);
      continue;
    }
    if (fence.bundleId == info && pending.status == searchStatus) {
      MLOG("Fence: sendFenceStatusNotification,fence,%s,fenceStatus,%s,searchStatus %s,client,%d\n",
           joined(fence).c_str(), FT::statusName(pending.status), FT::statusName(searchStatus), client);
      // Passing the client's number selects the replay mode, which does not modify the map being
      // iterated. The entry stays, so another client registering with the same key before the
      // expiry receives it too.
      sendFenceStatusNotification(fence, pending.status, pending.location, client);
    }
    ++it;
  }
  return true;
}

// The on-behalf bundle plays no part: for a fence of C on behalf of A, the client registered as C
// is told, and A is not.
bool GXFenceManager::shouldNotifyClient(int32_t, const FT::Notification&, const FT::NotificationData& data,
                                        const char&, std::string& registration) {
  // Every notification goes only to the client registered with the fence
  // owner's key; a registration without a key receives none.
  return !registration.empty() && registration == data.fence.bundleId;
}

std::string GXFenceManager::notificationName(const FT::Notification& notification) {
  return std::to_string(static_cast<int32_t>(notification));
}

// ---------------------------------------------------------------------------
// Member services and the client registry

void GXFenceManager::onMonitorNotification(const MT::Notification& notification, const MT::NotificationData& data) {
  // fenceStatusChanged asserts that the lock is held, and this guard is what satisfies it.
  GXMutexGuard guard(fMutex);
  if (notification == MT::kNotificationFenceDownloadRequest) {
    MLOG("Fence: got kNotificationFenceDownloadRequest, fence, %s\n", data.fence.description().c_str());
    fDownloads->refreshDataForFence(data.fence);
  } else if (notification == MT::kNotificationFenceStatusChange) {
    MLOG("Fence: got kNotificationFenceStatusChange\n");
    fenceStatusChanged(data.fence, data.status, data.location);
  }
}

void GXFenceManager::onDataDownloadNotification(const DT::Notification& notification,
                                                const DT::NotificationData& data) {
  GXMutexGuard guard(fMutex);
  const FT::Fence& f = data.fence;
  switch (notification) {
    case DT::kNotificationDataDownloaded:
      MLOG_FENCE("Fence: Got data downloaded notification for [%s]/%s/%s\n", GXLogBounded(f.onBehalfBundleId).c_str(),
                 GXLogBounded(f.bundleId).c_str(), GXLogBounded(f.name).c_str());
      // The time is recorded before the monitor is told, so the store is already up to date while
      // the monitor works with the new data.
      fAuthorization->lastDownloadTimeChanged(f.bundleId, f.onBehalfBundleId, f.name, now());
      fMonitor->handleMonitoringDataChanged(f);
      break;
    case DT::kNotificationDataDownloadFailed:
      MWARN("Fence: Got data download failure notification for [%s]/%s/%s\n", GXLogBounded(f.onBehalfBundleId).c_str(),
            GXLogBounded(f.bundleId).c_str(), GXLogBounded(f.name).c_str());
      // Zero overwrites an earlier success as well, so the fence no longer counts as downloaded.
      // The monitor is not told, as it has no new data to take up.
      fAuthorization->lastDownloadTimeChanged(f.bundleId, f.onBehalfBundleId, f.name, 0.0);
      break;
    case DT::kNotificationDataDownloadInvalidated:
      MLOG_FENCE("Fence: Got data download invalidated notification\n");
      // Applies to the stored fences as a whole, not just the one in the notification.
      fAuthorization->markDataDownloadInvalid();
      break;
  }
}

void GXFenceManager::onClientNotification(const CT::Notification& notification, const CT::NotificationData& data) {
  GXMutexGuard guard(fMutex);
  if (notification == CT::kNotificationReauthorization) {
    MLOG("Reauthorization requested, forcing start.\n");
    // Starts monitoring without waiting for the timer. When the timer fires later, start finds
    // fStarted set and returns.
    start();
  } else if (notification == CT::kNotificationLocationServicesStatus) {
    // Any nonzero state counts as on, and only the matching stamp moves. Off at 5000 and on at
    // 7000 gives a gap of 2000, which passes the 1800 test; a first entry is then believed from
    // 7600 on, if the fence is old enough.
    const bool enabled = data.locationServicesState != 0;
    MLOG("Got kNotificationLocationServicesStatus, enabled, %d\n", enabled);
    (enabled ? fLocationUpdatesStartTimestamp : fLocationUpdatesStopTimestamp) = now();
    // Whether services are on may affect pending downloads, so their state is looked at again
    // before the next timer is set.
    fDownloads->checkDownloadState();
    fDownloads->scheduleNextTimer();
    MLOG("Got fLocationUpdatesStopTimestamp, %.1lf, fLocationUpdatesStartTimestamp, %.1lf\n",
         fLocationUpdatesStopTimestamp, fLocationUpdatesStartTimestamp);
  } else {
    MWARN("Got unknown client notification %d\n", static_cast<int>(notification));
  }
}

void GXFenceManager::onAuthorizationNotification(const AT::Notification& notification,
                                                 const FT::FencesVector& fences) {
  GXMutexGuard guard(fMutex);
  if (notification == AT::kNotificationFenceReset) {
    MLOG_FENCE("Got fence reset notification\n");
    // The vector is not used for a reset, because the whole set is read again from the store.
    resetFenceMonitoring_nl();
  } else if (notification == AT::kNotificationFenceRemoval) {
    MLOG_FENCE("Got fence removal notification for %ld fences\n", static_cast<long>(fences.size()));
    stopMonitoringFences_nl(FT::FencesVector(fences));
  } else if (notification == AT::kNotificationFenceAddition) {
    MLOG_FENCE("Got fence addition notification for %ld fences\n", static_cast<long>(fences.size()));
    // Fences without authorization stay stored but are not watched. A later reset reads the
    // authorized set again and can take them up.
    FT::FencesVector kept;
    for (const FT::Fence& f : fences) {
      const bool authorized = fAuthorization->isFenceOwnerAuthorized(f.bundleId, f.onBehalfBundleId);
      // Both formats take the same three arguments in the same order; a change to one has to be
      // made to the other.
      MLOG_FENCE(authorized ? "Fence [%s]/%s/%s is authorized\n" : "Fence [%s]/%s/%s is not authorized\n",
                 GXLogBounded(f.onBehalfBundleId).c_str(), GXLogBounded(f.bundleId).c_str(),
                 GXLogBounded(f.name).c_str());
      if (authorized) kept.push_back(f);
    }
    startMonitoringFences_nl(kept);
  }
}

// ---------------------------------------------------------------------------
// The vended face

bool GXFenceManager::isSupported() {
  // Answers false when no class of this name is registered, and also when the class has no support
  // check of its own.
  const GXIntersiloServiceClass* cls = GXIntersiloServiceClass::classNamed(kClassName);
  return cls && cls->isSupported && cls->isSupported();
}

// True means that the block was handed to the service, not that it has run.
bool GXFenceManager::doAsync(Block block) {
  // Without its class the vendor knows no such service (looking up an
  // unknown name is a programming error there).
  if (!isSupported()) return false;
  std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService(kServiceName);
  if (!proxy) return false;
  proxy->async(&GXFenceManagerProtocol::doAsync, std::move(block));
  return true;
}

bool GXFenceManager::doSync(const Block& block) {
  if (!isSupported()) return false;
  std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService(kServiceName);
  if (!proxy) return false;
  // block is a const reference, so the proxy gets a copy; doAsync owns its argument and can move
  // it.
  proxy->syncget(&GXFenceManagerProtocol::syncgetDoSync, Block(block));
  return false;
}

// Ties the client to this service's name, so callers supply only the callback, its context and the
// silo on which they want to be called.
std::unique_ptr<GXFenceManager_Type::Client> GXFenceManager_Type::Client::create(Callback callback, void* context,
                                                                                  std::shared_ptr<GXSilo> silo) {
  return std::make_unique<Client>(kService, std::move(silo), std::move(callback), context);
}

const GXIntersiloProtocol& GXFenceManagerProtocol::protocol() {
  // Built on the first call and guarded by the language against concurrent first calls. It is
  // allocated and never deleted, so the reference stays valid even while static objects are
  // destroyed at exit.
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXFenceManagerProtocol")
                                   .adopts(GXNotifierServiceProtocol::protocol())
                                   .GX_INTERSILO_OP(GXFenceManagerProtocol, doAsync)
                                   .GX_INTERSILO_OP(GXFenceManagerProtocol, doAsyncWithReply)
                                   .GX_INTERSILO_OP(GXFenceManagerProtocol, syncgetDoSync)
                                   .build());
  return p;
}
