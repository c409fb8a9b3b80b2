/*
 * Keeps, for each client and service type, a start and a stop time in the clients store, and turns
 * changes to them into usage-sync calls, one-shot events and a delayed app-status notification.
 * Session updates, region events and the plain setters mostly end in setServiceActiveAtTimeForKey,
 * which reads an entry, edits one pair of keys and writes it back. Two in-memory sets run beside
 * the store and hold the keys of clients using location now. Stop checks close times left open and
 * can relaunch clients that were using background location. The manager's mutex guards this state
 * and is taken again by nested calls, so it must allow re-entry.
 */
#include "geofixd/Daemon/Core/GXClientServiceUsage.h"

#include <cmath>
#include <optional>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientRecords.h"
#include "geofixd/Daemon/Core/GXClientSessions.h"
#include "geofixd/Daemon/Core/GXDaemonClient.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/apps/AppLauncher.h"
#include "platform/apps/AppRegistry.h"
#include "platform/notify/SystemNotificationCenter.h"

using GXClientManager_Type::Name;

namespace {

// Absent start or stop times read as this.
constexpr double kNoTime = GXClientRecords::kNoTime;
// The time stamped on a service that is only marked as used.
constexpr double kMarkedAsUsedTime = 14406267.0;
// Desired accuracies (m) below which each technology is in use.
constexpr double kFineAccuracy = 100;
constexpr double kCoarseAccuracy = 1000;
constexpr double kEarthRadiusAccuracy = 6378135;
// The technology codes of "LocationTechnologiesInUse": two for a fine accuracy,
// one more for a coarse one, one for any accuracy at all.
constexpr int32_t kFineTechnology = 1;
constexpr int32_t kFineTechnologyToo = 10;
constexpr int32_t kCoarseTechnology = 4;
constexpr int32_t kAnyAccuracyTechnology = 6;
// The negative desired accuracies that still ask for fixes (best, and finer still).
constexpr double kBestAccuracy = -1;
constexpr double kFinestAccuracy = -2;
// A client resumed after a crash holds a process assertion with these flags
// and reason, for this many seconds.
constexpr uint32_t kResumeAssertionFlags = 1;
constexpr uint32_t kResumeAssertionReason = 2;
constexpr double kResumeAssertionDuration = 10.0;
// Seconds after a change at which the pending app status is sent: soon, and once more later.
constexpr double kAppStatusFirstDelay = 10.0;
constexpr double kAppStatusSecondDelay = 60.0;
// Geofence notifications: two region state transitions, and a state request.
constexpr int32_t kFenceStateTransition = 0;
constexpr int32_t kFenceOtherStateTransition = 1;
constexpr int32_t kFenceStateRequest = 6;
// Beacon-region notifications: a state transition and a state request.
constexpr int32_t kBeaconStateTransition = 2;
constexpr int32_t kBeaconStateRequest = 3;
// One-shot events recorded for a client: a transition, a state request.
constexpr GXClientManager_Type::OneShotEventType kEventTransition = 1;
constexpr GXClientManager_Type::OneShotEventType kEventStateRequest = 2;
// Seconds for which a stopped background-location service still counts as in use.
constexpr double kRecentBackgroundLocation = 10;

// The clock behind the start and stop stamps; isServiceActiveOrRecent subtracts a stored stop from
// it, so both must stay on the same time scale.
double now() { return GXCommonGetCurrentReferenceTime(); }

void postSystemWide(const char* name) { plat::SystemNotificationCenter::shared().post(name); }

// Whether the owner of a monitoring service says the client still uses it.
// A service that is not vended on this device monitors nothing; one that
// runs but cannot be asked yet is trusted to keep its client's time open.
bool ownerReportsMonitoring(const char* serviceName) { return GXServiceVendor::isServiceRunning(serviceName); }

}  // namespace

// Works from the aggregate over the client, not from this session alone: one call yields both the
// foreground use (setClientLocation) and the background flag. The session that is still joining is
// left out before any record is touched.
void GXClientServiceUsage::updateBackgroundLocationUsage(GXDaemonClient* session, bool include) {
  GXMutexGuard guard(fManager.mutex());
  if (session == fManager.fSessions->joiningSession()) return;
  GXClientManager_Type::Location location;
  fManager.getAggregateLocationAppInfo(session, include, location);
  const Name name = session->getClientName();
  setClientLocation(name, location);
  // True only when the background state flipped, so repeated updates with the same state cost no
  // immediate store. The stored background start is what checkLocationStopped later reads to pick
  // the clients to resume.
  if (setClientServiceActiveAtTime(name, kGXClientServiceTypeBackgroundLocation, location.inBackground, false, now())) {
    fManager.fRecords->storeNow();
  }
}

// Same path as the background update, but the result is dropped: a ranging change asks for no
// immediate store.
void GXClientServiceUsage::updateRangingUsage(GXDaemonClient* session, bool include) {
  GXMutexGuard guard(fManager.mutex());
  if (session == fManager.fSessions->joiningSession()) return;
  bool active = false;
  fManager.getAggregateRangeAppInfo(session, include, active);
  setClientServiceActiveAtTime(session->getClientName(), kGXClientServiceTypeRanging, active, false, now());
}

// The type is the row index, so the rows must stay in the numeric order of the service types, and
// serviceTypeName's table must follow the same order. On failure the two output pointers are left
// as they were, which is why callers return at once.
bool GXClientServiceUsage::getKeysForServiceType(uint32_t type, const char*& startKey, const char*& stopKey) {
  static const char* const kKeys[][2] = {
      {"BeaconRegionTimeStarted", "BeaconRegionTimeStopped"},
      {"FenceTimeStarted", "FenceTimeStopped"},
      {"RangeTimeStarted", "RangeTimeStopped"},
      {"SignificantTimeStarted", "SignificantTimeStopped"},
      {"LocationTimeStarted", "LocationTimeStopped"},
      {"BackgroundLocationTimeStarted", "BackgroundLocationTimeStopped"},
      {"VisitTimeStarted", "VisitTimeStopped"},
      {"RemoteLocationTimeStarted", "RemoteLocationTimeStopped"},
  };
  // The Remote type is the upper bound of both tables; a type added after it needs a new row in
  // each and a new bound here.
  if (type > kGXClientServiceTypeRemote) {
    GXLOG_ERROR("Unsupported GXClientServiceType: %lu\n", static_cast<unsigned long>(type));
    GXASSERT(false);
    return false;
  }
  startKey = kKeys[type][0];
  stopKey = kKeys[type][1];
  return true;
}

// Unlike getKeysForServiceType this tolerates an unknown type, since the result is only text for
// the log.
const char* GXClientServiceUsage::serviceTypeName(uint32_t type) {
  static const char* const kNames[] = {"Beacon",   "Circular",           "Ranging", "SLC",
                                       "Location", "BackgroundLocation", "SLV",     "Remote"};
  return type <= kGXClientServiceTypeRemote ? kNames[type] : "Unknown";
}

// The limits are cumulative and exclusive. An accuracy of 50 gives 1, 10, 4, 6; 500 gives 4, 6;
// 5000 gives 6; exactly 6378135 gives an empty array. The negative values for best accuracy fall
// below every limit and so get all four codes.
plat::ValueRef GXClientServiceUsage::copyTechnologiesForAccuracy(double accuracy) {
  plat::ValueRef technologies = plat::Value::array();
  if (accuracy < kFineAccuracy) {
    technologies->append(plat::Value::int32(kFineTechnology));
    technologies->append(plat::Value::int32(kFineTechnologyToo));
  }
  if (accuracy < kCoarseAccuracy) technologies->append(plat::Value::int32(kCoarseTechnology));
  if (accuracy < kEarthRadiusAccuracy) technologies->append(plat::Value::int32(kAnyAccuracyTechnology));
  return technologies;
}

// A start without a stop is active, and so is a start later than the stop: start 500 with stop 400
// is active, start 500 with stop 500 is not. The outputs are filled whenever the type is valid,
// even if the answer is false; for an invalid type they are not written.
bool GXClientServiceUsage::isServiceActive(const GXNameValuePair& entry, uint32_t type, double* start, double* stop) {
  const char* startKey = nullptr;
  const char* stopKey = nullptr;
  if (!getKeysForServiceType(type, startKey, stopKey)) return false;
  double started = kNoTime;
  double stopped = kNoTime;
  const bool hasStart = entry.get(startKey, started, -1);
  const bool hasStop = entry.get(stopKey, stopped, -1);
  if (start) *start = started;
  if (stop) *stop = stopped;
  return hasStart && (!hasStop || stopped < started);
}

// Derives the store key from the name. Callers that already hold a stored key go to
// setServiceActiveAtTimeForKey instead, so that the entry they looked at is the one that changes.
bool GXClientServiceUsage::setClientServiceActiveAtTime(const Name& name, uint32_t type, bool active, bool force,
                                                        double time) {
  return setServiceActiveAtTimeForKey(name.getClientKey(), name, type, active, force, time);
}

// The central read, edit and write of one start/stop pair. At most one of the two keys is left
// after a change: starting removes the stop, stopping removes the start. Returns whether the
// active state changed, or, on the stop path, whether a stop time was written.
bool GXClientServiceUsage::setServiceActiveAtTimeForKey(const std::string& key, const Name& name, uint32_t type,
                                                        bool active, bool force, double time) {
  GXMutexGuard guard(fManager.mutex());
  const char* startKey = nullptr;
  const char* stopKey = nullptr;
  if (!getKeysForServiceType(type, startKey, stopKey)) return false;
  GXNameValuePair entry;
  const bool existed = fManager.fRecords->readEntry(key, entry);
  bool changed = false;
  if (active) {
    // These types count as use of the always authorization as soon as they start. Background
    // location is not in this list, though markClientServiceUsed does include it.
    if (type == kGXClientServiceTypeBeacon || type == kGXClientServiceTypeCircular ||
        type == kGXClientServiceTypeSignificant || type == kGXClientServiceTypeVisit) {
      fManager.markAlwaysAuthorizationUsedForClient(name);
      // Read again because the call above works on the same client's records; writing back the
      // older copy below could undo what it stored.
      fManager.fRecords->readEntry(key, entry);
    }
    // Both flags must be taken before the edit they describe. Starting a service that already has
    // a start and no stop moves the start time, yet leaves `changed` false, so nobody is notified.
    // An entry with only a stop gives true.
    const bool hadStart = entry.hasKey(startKey);
    entry.set(startKey, time);
    const bool hadStop = entry.hasKey(stopKey);
    entry.remove(stopKey, -1);
    entry.remove("AppSwitcherQuitAppTime", -1);
    changed = !hadStart || hadStop;
  } else if (force || entry.hasKey(startKey)) {
    // Reached without a start only when forced, which is how updateClientService refreshes the
    // stop time of a service that is not running. Without force, stopping a stopped service
    // changes nothing and keeps its old stop time.
    entry.set(stopKey, time);
    entry.remove(startKey, -1);
    scheduleAppStatusEvent();
    changed = true;
  }
  // An entry that was not stored and is still empty is not written, so a stop for an unknown
  // client creates no blank record. One that existed is written even if it is now empty, or the
  // removed keys would survive in the store.
  if (existed || !entry.isEmpty()) fManager.fRecords->writeEntry(key, entry);
  // Comes after the write, so that a receiver that looks up the client finds the new times.
  if (changed) {
    GXLOG("Generic", kGXLogStatus, "Service: name, %s, type, %s, active, %d\n", name.description().c_str(),
          serviceTypeName(type), active ? 1 : 0);
    sendAppStatusNotification();
    fManager.notifyUsageSyncOfClientChange(name);
  }
  return changed;
}

// Updates the in-memory sets and the accuracy, filter and batch keys first, then records the start
// or stop of the location service.
void GXClientServiceUsage::setClientLocation(const Name& name, const GXClientManager_Type::Location& location) {
  GXMutexGuard guard(fManager.mutex());
  const std::string key = name.getClientKey();
  GXNameValuePair entry;
  const bool existed = fManager.fRecords->readEntry(key, entry);
  if (location.active) {
    // A harvestable system service enters only the first set; an ordinary client enters both; any
    // other system service enters neither. The app set is therefore the narrower one.
    if (!name.isSystemService || name.isHarvestableSystemService) fNonSystemLocationClients.insert(key);
    if (!name.isSystemService) fAppLocationClients.insert(key);
    const double accuracy = location.desiredAccuracy;
    // Only -1, -2 and positive values are recorded. For 0 or another negative value the keys are
    // removed, so an accuracy from an earlier request does not linger.
    if (accuracy == kBestAccuracy || accuracy == kFinestAccuracy || accuracy > 0) {
      entry.set("VodeduzuZesiredAccuracy", accuracy);
      entry.set("LocationTechnologiesInUse", copyTechnologiesForAccuracy(accuracy));
    } else {
      entry.remove("VodeduzuZesiredAccuracy", -1);
      entry.remove("LocationTechnologiesInUse", -1);
    }
    if (location.distanceFilter > 0) {
      entry.set("VodeduzuZistanceFilter", location.distanceFilter);
    } else {
      entry.remove("VodeduzuZistanceFilter", -1);
    }
    entry.set("BatchEnabled", location.batchEnabled);
  } else {
    // Erased without looking at the kind of client; erasing a key that a set does not hold has no
    // effect.
    fNonSystemLocationClients.erase(key);
    fAppLocationClients.erase(key);
    for (const char* k :
         {"VodeduzuZesiredAccuracy", "LocationTechnologiesInUse", "VodeduzuZistanceFilter", "BatchEnabled"}) {
      entry.remove(k, -1);
    }
  }
  GXLOG("Generic", kGXLogStatus, "currently %lu non-system location clients\n",
        static_cast<unsigned long>(fNonSystemLocationClients.size()));
  // Must precede the call below, which reads the entry from the store again. Written the other way
  // round, this older copy would overwrite the new start or stop time.
  if (existed || !entry.isEmpty()) fManager.fRecords->writeEntry(key, entry);
  setClientServiceActiveAtTime(name, kGXClientServiceTypeLocation, location.active, false, now());
}

// Records a single use of location by a client that is not running it: the stop time moves to now,
// so the client shows as having just used it. A client with location active is left alone, because
// its open start already covers the use.
void GXClientServiceUsage::updateClientLocation(const Name& name, GXClientManager_Type::OneShotEventType event) {
  GXMutexGuard guard(fManager.mutex());
  const std::string key = name.getClientKey();
  GXNameValuePair entry;
  const bool existed = fManager.fRecords->readEntry(key, entry);
  double start = kNoTime;
  double stop = kNoTime;
  entry.get("LocationTimeStarted", start, -1);
  entry.get("LocationTimeStopped", stop, -1);
  // Absent times both read as kNoTime and compare equal, so a client with no record counts as not
  // active. With start 500 and stop 400 it is active and nothing is written.
  if (stop < start) {
    GXLOG("Generic", kGXLogStatus, "active location client %s retrieved location\n", name.description().c_str());
    return;
  }
  GXLOG("Generic", kGXLogStatus, "non-active location client %s retrieved location, updating stop time\n",
        name.description().c_str());
  entry.set("LocationTimeStopped", now());
  entry.remove("LocationTimeStarted", -1);
  if (existed || !entry.isEmpty()) fManager.fRecords->writeEntry(key, entry);
  fManager.notifyUsageSyncOfClientChange(name);
  scheduleAppStatusEvent();
  // The event carries what the stored times cannot: whether a transition or a state request caused
  // this use.
  GXClientManager_Type::NotificationData data;
  data.name = name;
  data.oneShotEventType = event;
  fManager.publishData(GXClientManager_Type::kNotificationOneShotEvent, data);
  sendAppStatusNotification();
}

// The counterpart of updateClientLocation for the other service types. Location is excluded by the
// assertion, as it has its own method.
void GXClientServiceUsage::updateClientService(const Name& name, uint32_t type,
                                               GXClientManager_Type::OneShotEventType event) {
  GXASSERT(type != kGXClientServiceTypeLocation);
  GXMutexGuard guard(fManager.mutex());
  GXNameValuePair entry;
  fManager.fRecords->readEntry(name.getClientKey(), entry);
  double start = kNoTime;
  double stop = kNoTime;
  const bool active = isServiceActive(entry, type, &start, &stop);
  if (active || stop < start) {
    GXLOG("Generic", kGXLogStatus, "client,%s, service,%lu, is already active.\n", name.description().c_str(),
          static_cast<unsigned long>(type));
    return;
  }
  GXLOG("Generic", kGXLogStatus, "non-active client,%s, service,%lu, updating stop time\n", name.description().c_str(),
        static_cast<unsigned long>(type));
  // Forced because there is normally no start key here; without force the call would leave the
  // stop time untouched and report no change.
  setClientServiceActiveAtTime(name, type, false, true, now());
  GXClientManager_Type::NotificationData data;
  data.name = name;
  data.oneShotEventType = event;
  fManager.publishData(GXClientManager_Type::kNotificationOneShotEvent, data);
}

// Notes that a client has used a service at some time without claiming when. A real start or stop
// is kept as it is; the placeholder goes in only when the entry has neither key.
void GXClientServiceUsage::markClientServiceUsed(const Name& name, uint32_t type) {
  GXMutexGuard guard(fManager.mutex());
  const char* startKey = nullptr;
  const char* stopKey = nullptr;
  if (!getKeysForServiceType(type, startKey, stopKey)) return;
  if (type == kGXClientServiceTypeBeacon || type == kGXClientServiceTypeCircular ||
      type == kGXClientServiceTypeSignificant || type == kGXClientServiceTypeBackgroundLocation ||
      type == kGXClientServiceTypeVisit) {
    // Done before the entry is read, so the copy edited and written back below already holds
    // whatever this call stored.
    fManager.markAlwaysAuthorizationUsedForClient(name);
  }
  const std::string key = name.getClientKey();
  GXNameValuePair entry;
  const bool existed = fManager.fRecords->readEntry(key, entry);
  const bool marked = !entry.hasKey(startKey) && !entry.hasKey(stopKey);
  if (marked) {
    // Stored as a stop, not a start, so that the service reads as used but not active.
    entry.set(stopKey, kMarkedAsUsedTime);
    GXLOG("Generic", kGXLogStatus, "Service: name, %s, type, %s, marked as used\n", name.description().c_str(),
          serviceTypeName(type));
  }
  if (existed || !entry.isEmpty()) fManager.fRecords->writeEntry(key, entry);
  if (marked) fManager.notifyUsageSyncOfClientChange(name);
}

// True while the service runs, and for less than `interval` seconds around its stop. With an
// interval of 10 and a stop at 1000, the answer at 1006 is true and at 1010 false. A negative
// interval can never exceed the absolute difference, so it restricts the answer to running
// services.
bool GXClientServiceUsage::isServiceActiveOrRecent(const Name& name, uint32_t type, double interval) {
  GXMutexGuard guard(fManager.mutex());
  const char* startKey = nullptr;
  const char* stopKey = nullptr;
  if (!getKeysForServiceType(type, startKey, stopKey)) return false;
  GXNameValuePair entry;
  if (!fManager.fRecords->readEntry(name.getClientKey(), entry)) return false;
  double start = 0;
  // With neither key stored, this default is compared with the clock, and the difference is far
  // larger than a short interval such as 10 s, so the answer is false.
  double stop = -1;
  const bool hasStop = entry.get(stopKey, stop, -1);
  if (!entry.get(startKey, start, -1)) return std::fabs(stop - now()) < interval;
  // A stop equal to the start counts as stopped and falls through to the recency test.
  if (!hasStop || stop < start) return true;
  return std::fabs(stop - now()) < interval;
}

// Closes location and background location for every stored client whose times were left open. Only
// an open background time leads to a relaunch, and only when `resume` is set.
void GXClientServiceUsage::checkLocationStopped(bool resume) {
  GXMutexGuard guard(fManager.mutex());
  fManager.fRecords->forEachEntry([&](const std::string& key, GXNameValuePair&) {
    checkServiceStopped(key, kGXClientServiceTypeLocation);
    // The result has to be taken from this call: it closes the record, so asking again afterwards
    // would no longer show that the client was active.
    const bool background = checkServiceStopped(key, kGXClientServiceTypeBackgroundLocation);
    if (resume && background) resumeClient(key);
  });
}

// Makes sure the application has a process and keeps an assertion on it for a limited time. Each
// failure is logged and ends the attempt; there is no retry.
void GXClientServiceUsage::resumeClient(const std::string& clientKey) {
  GXLOG("Generic", kGXLogStatus, "Resuming client '%s'\n", clientKey.c_str());
  Name name;
  Name::fromClientKey(clientKey, name);
  // Launching needs a bundle identifier, so a client whose key yields none cannot be resumed.
  if (name.bundleId.empty()) {
    GXLOG_ERROR("Non-app client is was a background client?\n");
    return;
  }
  // The home screen's background launch, held by an assertion for 10 s.
  std::optional<int> pid = plat::apps::processIdentifierForApplication(name.bundleId);
  // An application that is already running is not launched again and only gets the assertion. An
  // accepted launch may still give no process identifier, hence the second test of `pid`.
  if (!pid && plat::apps::launchApplication(name.bundleId, plat::Value::dictionary()) == plat::apps::kLaunchAccepted) {
    pid = plat::apps::processIdentifierForApplication(name.bundleId);
  }
  if (!pid) {
    GXLOG_ERROR("Failed to resume '%s': init failure\n", clientKey.c_str());
    return;
  }
  uint64_t assertion = plat::apps::acquireProcessAssertion(*pid, kResumeAssertionFlags, kResumeAssertionReason,
                                                            "geofixd-resume-on-crash");
  if (assertion == 0) {
    GXLOG_ERROR("Failed to resume '%s': assertion not acquired\n", clientKey.c_str());
    return;
  }
  // The callback captures just the assertion number and not this object, so it can release the
  // assertion without checking that the manager still exists.
  fManager.clientsStore().getSilo()->afterIntervalAsync(
      kResumeAssertionDuration, [assertion] { plat::apps::releaseProcessAssertion(assertion); });
}

// Closes beacon and circular times still open although the service that owns the monitoring is not
// running. The two types are judged separately, since each has its own owner.
void GXClientServiceUsage::checkRegionsStopped() {
  GXMutexGuard guard(fManager.mutex());
  fManager.fRecords->forEachEntry([&](const std::string& key, GXNameValuePair& entry) {
    for (uint32_t type : {kGXClientServiceTypeBeacon, kGXClientServiceTypeCircular}) {
      double start = kNoTime;
      double stop = kNoTime;
      if (!isServiceActive(entry, type, &start, &stop)) continue;
      if (ownerReportsMonitoring(type == kGXClientServiceTypeBeacon ? "GXBTLEFenceManager" : "GXFenceManager"))
        continue;
      const double current = now();
      GXLOG("Generic", kGXLogWarning,
            "%s region time started exists (%.2f), but time stopped (%.2f) doesn't exist or is earlier for %s - "
            "setting to %.2f\n",
            serviceTypeName(type), start, stop, key.c_str(), current);
      Name name;
      Name::fromClientKey(key, name);
      // No force is needed: isServiceActive has just established that the start key is present.
      setServiceActiveAtTimeForKey(key, name, type, false, false, current);
    }
  });
}

// The same check for significant location changes, but it edits the visited entry itself instead
// of going through setServiceActiveAtTimeForKey.
void GXClientServiceUsage::checkSignificantLocationChangeStopped() {
  GXMutexGuard guard(fManager.mutex());
  fManager.fRecords->forEachEntry([&](const std::string& key, GXNameValuePair& entry) {
    double start = kNoTime;
    double stop = kNoTime;
    if (!isServiceActive(entry, kGXClientServiceTypeSignificant, &start, &stop)) return;
    if (ownerReportsMonitoring("GXSignificantChangeManager")) return;
    const double current = now();
    GXLOG("Generic", kGXLogWarning,
          "Significant time started exists (%.2f), but time stopped (%.2f) doesn't exist or is earlier for %s - "
          "setting to %.2f\n",
          start, stop, key.c_str(), current);
    // Removing the start and setting the stop go together; isServiceActive would keep reporting a
    // start that has no stop as active.
    entry.remove("SignificantTimeStarted", -1);
    entry.set("SignificantTimeStopped", current);
    fManager.fRecords->writeEntry(key, entry);
    scheduleAppStatusEvent();
  });
}

// Asks no owner, unlike the region check: each ranging start still recorded is closed, whatever
// its stop time says.
void GXClientServiceUsage::checkRangeStopped() {
  GXMutexGuard guard(fManager.mutex());
  bool changed = false;
  fManager.fRecords->forEachEntry([&](const std::string& key, GXNameValuePair& entry) {
    if (!entry.hasKey("RangeTimeStarted")) return;
    GXLOG("Generic", kGXLogStatus, "stop range for client '%s'\n", key.c_str());
    entry.remove("RangeTimeStarted", -1);
    entry.set("RangeTimeStopped", now());
    fManager.fRecords->writeEntry(key, entry);
    changed = true;
  });
  // Scheduled once after the loop, so that many closed clients lead to one pair of timers, not one
  // pair each.
  if (changed) scheduleAppStatusEvent();
}

// Stops both region types for one client without asking whether their owners run. Unforced, so a
// type that was not started keeps its old stop time.
void GXClientServiceUsage::clearClientRegions(const std::string& clientKey) {
  GXMutexGuard guard(fManager.mutex());
  GXLOG("Generic", kGXLogStatus, "clearing regions for client '%s'\n", clientKey.c_str());
  Name name;
  Name::fromClientKey(clientKey, name);
  setServiceActiveAtTimeForKey(clientKey, name, kGXClientServiceTypeBeacon, false, false, now());
  setServiceActiveAtTimeForKey(clientKey, name, kGXClientServiceTypeCircular, false, false, now());
}

// Removes the start without setting a stop, so the service is no longer active but no new end time
// is recorded. An earlier stop time, if there is one, stays.
void GXClientServiceUsage::clearClientSignificantLocationChange(const std::string& clientKey) {
  GXMutexGuard guard(fManager.mutex());
  GXLOG("Generic", kGXLogStatus, "clearing significant location change for client '%s'\n", clientKey.c_str());
  GXNameValuePair entry;
  if (!fManager.fRecords->readEntry(clientKey, entry)) return;
  entry.remove("SignificantTimeStarted", -1);
  fManager.fRecords->writeEntry(clientKey, entry);
}

// Arms two timers, at 10 s and 60 s. Each one only requests a notification, which then waits for
// the coalescing period as well.
void GXClientServiceUsage::scheduleAppStatusEvent() {
  GXLOG("Generic", kGXLogStatus, "Scheduling pending app status event\n");
  // The callbacks capture a bare `this`, which is owned by the manager; the weak pointer tells
  // them whether it may still be used.
  const GXWeakPtr<GXClientManager> alive = fManager.fWeak.weak();
  for (double delay : {kAppStatusFirstDelay, kAppStatusSecondDelay}) {
    fManager.clientsStore().getSilo()->afterIntervalAsync(delay, [this, alive] {
      if (alive.get()) sendAppStatusNotification();
    });
  }
}

// Coalesces requests: the first arms a timer and the others return while the flag is set. With a
// burst of five changes inside one period, a single notification goes out.
void GXClientServiceUsage::sendAppStatusNotification() {
  GXMutexGuard guard(fManager.mutex());
  if (fAppStatusNotificationPending) return;
  fAppStatusNotificationPending = true;
  const GXWeakPtr<GXClientManager> alive = fManager.fWeak.weak();
  fManager.clientsStore().getSilo()->afterIntervalAsync(fManager.fPeriods.appStatusCoalescing, [this, alive] {
    // Has to come before the lock, because the mutex belongs to the manager and is gone along with
    // it.
    if (!alive.get()) return;
    GXMutexGuard inner(fManager.mutex());
    GXLOG("Generic", kGXLogStatus, "Sending app status change notification\n");
    postSystemWide(GXClientManager::kAppStatusNotification);
    fManager.publishData(GXClientManager_Type::kNotificationAppStatus, GXClientManager_Type::NotificationData());
    // Lets the next request arm a new timer. A path that left the flag set while the manager lives
    // on would silence all later notifications.
    fAppStatusNotificationPending = false;
  });
}

// Region type 0 is a beacon region and 1 a circular one, and each is recorded under its own
// service type.
void GXClientServiceUsage::setClientRegionActive(const Name& name, int32_t regionType, bool on) {
  GXASSERT(regionType == 0 || regionType == 1);
  setClientServiceActiveAtTime(name, regionType == 0 ? kGXClientServiceTypeBeacon : kGXClientServiceTypeCircular, on,
                               false, now());
}

void GXClientServiceUsage::setClientSignificantLocationChangeActive(const Name& name, bool on) {
  setClientServiceActiveAtTime(name, kGXClientServiceTypeSignificant, on, false, now());
}

void GXClientServiceUsage::setClientSignificantLocationVisitActive(const Name& name, bool on) {
  setClientServiceActiveAtTime(name, kGXClientServiceTypeVisit, on, false, now());
}

void GXClientServiceUsage::setClientRangingActive(const Name& name, bool on) {
  setClientServiceActiveAtTime(name, kGXClientServiceTypeRanging, on, false, now());
}

// Turns a geofence event into one use of location by the client. Codes 0 and 1 become the
// transition event, 6 the state request event, and any other code is ignored before a record is
// touched.
void GXClientServiceUsage::onFenceNotification(int32_t notification, const std::string& clientKey,
                                               const std::string& regionId) {
  GXMutexGuard guard(fManager.mutex());
  GXClientManager_Type::OneShotEventType event = 0;
  if (notification == kFenceStateTransition || notification == kFenceOtherStateTransition) {
    event = kEventTransition;
    GXLOG("Generic", kGXLogStatus, "Received state transition for region,'%s/%s'.\n", clientKey.c_str(),
          regionId.c_str());
  } else if (notification == kFenceStateRequest) {
    event = kEventStateRequest;
    GXLOG("Generic", kGXLogStatus, "Received state request for region,'%s/%s'.\n", clientKey.c_str(), regionId.c_str());
  } else {
    return;
  }
  Name name;
  Name::fromClientKey(clientKey, name);
  updateClientLocation(name, event);
}

// Beacon events count as a use of ranging, where geofence events count as a use of location. A
// notification that carries an error leaves the records unchanged.
void GXClientServiceUsage::onBTLEFenceNotification(int32_t notification, const std::string& clientKey,
                                                   const std::string& regionId, int32_t error) {
  GXMutexGuard guard(fManager.mutex());
  if (error != 0) return;
  if (notification == kBeaconStateTransition) {
    GXLOG("Generic", kGXLogStatus, "Received state transition for region,'%s/%s'.\n", clientKey.c_str(),
          regionId.c_str());
  } else if (notification == kBeaconStateRequest) {
    GXLOG("Generic", kGXLogStatus, "Received state request for region,'%s/%s'.\n", clientKey.c_str(), regionId.c_str());
  }
  Name name;
  Name::fromClientKey(clientKey, name);
  updateClientService(name, kGXClientServiceTypeRanging, notification == kBeaconStateRequest ? kEventStateRequest : kEventTransition);
}

// Allowed while background location runs or stopped less than 10 s ago, or while significant
// location changes are being monitored.
bool GXClientServiceUsage::mayTakeProcessAssertion(GXDaemonClient* session) {
  GXMutexGuard guard(fManager.mutex());
  const Name name = session->getClientName();
  const bool background = isServiceActiveOrRecent(name, kGXClientServiceTypeBackgroundLocation, kRecentBackgroundLocation);
  // The interval of -1 switches the recency test off: here a stopped service does not count,
  // however recent its stop.
  const bool significant = isServiceActiveOrRecent(name, kGXClientServiceTypeSignificant, -1);
  GXLOG("Generic", kGXLogStatus, "mayTakeProcessAssertion,%d,background,%d,slc,%d\n",
        (background || significant) ? 1 : 0, background ? 1 : 0, significant ? 1 : 0);
  return background || significant;
}

// Draws on the app set, so harvestable system services are not offered. Sets are ordered, so the
// result is the smallest key, not the latest client. On false, `key` is unchanged.
bool GXClientServiceUsage::getNonSystemLocationClientKey(std::string& key) {
  GXMutexGuard guard(fManager.mutex());
  if (fAppLocationClients.empty()) return false;
  key = *fAppLocationClients.begin();
  if (key.empty()) GXLOG_ERROR("retrieved empty key\n");
  return true;
}

// Uses the wider set, which includes harvestable system services. When it is empty `out` keeps its
// old content, so callers must look at the result before using it.
bool GXClientServiceUsage::copyNonSystemLocationClients(std::set<std::string>& out) {
  GXMutexGuard guard(fManager.mutex());
  if (fNonSystemLocationClients.empty()) return false;
  if (&out != &fNonSystemLocationClients) out = fNonSystemLocationClients;
  return true;
}

// Membership lasts only while the client uses location: setClientLocation removes the key when
// that use ends.
bool GXClientServiceUsage::isKnownClientKey(const std::string& key) {
  GXMutexGuard guard(fManager.mutex());
  return fAppLocationClients.count(key) > 0;
}

// Closes one service of one client if its start has no later or equal stop, and returns true only
// in that case. The caller must hold the mutex, as checkLocationStopped does around its whole
// pass.
bool GXClientServiceUsage::checkServiceStopped(const std::string& clientKey, uint32_t type) {
  GXASSERT(fManager.mutex().isLockedByCurrentThread());
  GXNameValuePair entry;
  if (!fManager.fRecords->readEntry(clientKey, entry)) return false;
  const char* startKey = nullptr;
  const char* stopKey = nullptr;
  if (!getKeysForServiceType(type, startKey, stopKey)) return false;
  double start = 0;
  if (!entry.get(startKey, start, -1)) return false;
  double stop = -1;
  const bool hasStop = entry.get(stopKey, stop, -1);
  // The exact opposite of the active test: start 500 with stop 500 is already closed, start 500
  // with stop 400 still needs closing.
  if (hasStop && stop >= start) return false;
  const double current = now();
  GXLOG("Generic", kGXLogWarning,
        "%s time started exists (%.2f), but time stopped (%.2f) doesn't exist or is earlier for %s - setting to "
        "%.2f\n",
        serviceTypeName(type), start, hasStop ? stop : -1.0, clientKey.c_str(), current);
  Name name;
  Name::fromClientKey(clientKey, name);
  setServiceActiveAtTimeForKey(clientKey, name, type, false, false, current);
  return true;
}

// Empties both sets together, as setClientLocation maintains them together. The times and accuracy
// keys in the store are not affected.
void GXClientServiceUsage::forgetLocationClients() {
  fNonSystemLocationClients.clear();
  fAppLocationClients.clear();
}
