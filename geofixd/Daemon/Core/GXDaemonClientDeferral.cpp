#include "geofixd/Daemon/Core/GXDaemonClientDeferral.h"

#include <limits>
#include <utility>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "geofixd/Daemon/Core/GXDaemonClientLocationDelivery.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPersistentTimer.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "platform/syslog/Syslog.h"

namespace {

constexpr const char* kCategory = "Generic";
constexpr const char* kBatchMessage = "kGXConnectionMessageBatch";
constexpr const char* kErrorKey = "kGXConnectionMessageErrorKey";
constexpr const char* kBatchAllowedKey = "kGXConnectionMessageBatchAllowedKey";
constexpr const char* kBatchDistanceKey = "kGXConnectionMessageBatchDistanceKey";
constexpr const char* kBatchTimeoutKey = "kGXConnectionMessageBatchTimeoutKey";
constexpr const char* kOperatingModeKey = "kGXConnectionMessageOperatingModeKey";
constexpr const char* kDistanceFilterKey = "kGXConnectionMessageDistanceFilterKey";

// The largest finite double: no limit on that criterion.
constexpr double kNoLimit = std::numeric_limits<double>::max();
// Below these the deferral is only marked: not worth off-boarding.
constexpr double kOffBoardDistance = 100;
constexpr double kOffBoardTimeout = 30;
// An odometer reading older than this cannot anchor a distance.
constexpr double kOdometerFreshness = 7;
constexpr int32_t kBatchedOperatingMode = 20;

// End codes of a deferral.
constexpr int32_t kEndMet = -1;
constexpr int32_t kEndUnavailable = 11;
constexpr int32_t kEndNotUpdating = 12;
constexpr int32_t kEndAccuracy = 13;
constexpr int32_t kEndDistanceFilter = 14;
constexpr int32_t kEndRestarted = 15;

}  // namespace

GXDaemonClientDeferral::GXDaemonClientDeferral(GXDaemonClient& session) : fSession(session) {}

GXDaemonClientDeferral::~GXDaemonClientDeferral() {
  if (fBatchOdometerAlarm) fBatchOdometerAlarm->invalidate();
  if (fBatchTimer) fBatchTimer->invalidate();
}

bool GXDaemonClientDeferral::isBatching_nl() const {
  GXASSERT(fSession.isLockedByCurrentThread());
  return fSession.batching;
}

void GXDaemonClientDeferral::setBatching_nl(bool value) {
  GXASSERT(fSession.isLockedByCurrentThread());
  if (fSession.batching == value) return;
  fSession.batching = value;
  fSession.noteTotalsInputChanged();
  GXLOG(kCategory, kGXLogStatus, "BATCH: client, '%s', batchEnabled, %d\n", fSession.clientName.description().c_str(),
        value);
  if (GXClientManager* manager = fSession.clientManager()) manager->updateBackgroundLocationUsage(&fSession, true);
}

void GXDaemonClientDeferral::finish_nl(int32_t code) {
  setBatching_nl(true);
  sendBatchDidFinish(code);
}

void GXDaemonClientDeferral::startBatching(double exitDistance, double exitTime, int32_t operatingMode) {
  GXASSERT(fSession.isLockedByCurrentThread());
  const std::string name = fSession.clientName.description();
  if (fSession.batching || fBatchOdometerAlarm || fBatchTimer) {
    GXLOG_ERROR("BATCH: startBatching called but we're already batching\n");
    stopBatching();
    finish_nl(kEndRestarted);
  }
  GXLOG(kCategory, kGXLogStatus, "BATCH: starting client %s\n", name.c_str());
  if (exitDistance != kNoLimit) {
    GXLOG(kCategory, kGXLogStatus, "BATCH: scheduling odometer alarm for %.1f\n", exitDistance);
    const GXWeakPtr<GXDaemonClient> handle = fSession.weakSession();
    std::shared_ptr<GXSilo> silo = fSession.silo;
    // The alarm calls on the odometer's queue: only re-posted from there.
    fBatchOdometerAlarm = GXOdometerAlarm::create(
        exitDistance, [this, handle, silo](const std::shared_ptr<GXOdometerAlarm>& alarm,
                                           const GXOdometerAlarm::Error* error) {
          std::optional<GXOdometerAlarm::Error> copy;
          if (error) copy = *error;
          silo->async([this, handle, alarm, copy] {
            GXDaemonClient::runIfAlive(handle, [&] { onOdometerAlarm(alarm, copy ? &*copy : nullptr); });
          });
        });
    if (!fBatchOdometerAlarm) {
      finish_nl(kEndUnavailable);
      return;
    }
  }
  if (exitTime != kNoLimit) {
    GXLOG(kCategory, kGXLogStatus, "BATCH: scheduling timer for %.1f\n", exitTime);
    if (fBatchTimer) fBatchTimer->invalidate();
    const GXWeakPtr<GXDaemonClient> handle = fSession.weakSession();
    fBatchTimer = std::make_shared<GXPersistentTimer>(
        "BatchAlarm." + name,
        [this, handle](GXPersistentTimer& timer, void*) {
          GXDaemonClient::runIfAlive(handle, [&] { onBatchTimer(timer); });
        },
        &fSession, fSession.silo, true, exitTime, kGXPersistentTimerNever, 1.0);
  }
  fSession.performProcessAssertion(kGXClientProcessAssertionReasonBatch);
  GXLocationProvider_Type::RegInfo registration;
  registration.operatingMode = operatingMode == 1 ? kBatchedOperatingMode : 0;
  fSession.fLocation->ensureLocationClients_nl();
  fSession.fLocation->locationControllerClient->registerForNotification(
      GXLocationProvider_Type::kNotificationLocationBatched, registration);
  fBatchedRegistration = registration;
  setBatching_nl(true);
}

void GXDaemonClientDeferral::stopBatching() {
  GXASSERT(fSession.isLockedByCurrentThread());
  if (!fSession.batching) GXLOG_ERROR("BATCH: stopBatching called but we're not batching\n");
  GXLOG(kCategory, kGXLogStatus, "BATCH: stopping client %s\n", fSession.clientName.description().c_str());
  if (fBatchOdometerAlarm) {
    fBatchOdometerAlarm->invalidate();
    fBatchOdometerAlarm.reset();
  }
  if (fBatchTimer) {
    fBatchTimer->invalidate();
    fBatchTimer.reset();
  }
  fSession.releaseProcessAssertion(kGXClientProcessAssertionReasonBatch);
  if (fSession.fLocation->locationControllerClient) {
    fSession.fLocation->locationControllerClient->unregisterForNotification(
        GXLocationProvider_Type::kNotificationLocationBatched);
  }
  fBatchedRegistration.reset();
}

void GXDaemonClientDeferral::sendBatchDidFinish(int32_t code) {
  GXASSERT(fSession.isLockedByCurrentThread());
  if (!fSession.batching) {
    GXLOG_ERROR("BATCH: Not batching but tried to finish with error %d\n", code);
    return;
  }
  setBatching_nl(false);
  GXLOG(kCategory, kGXLogStatus, "BATCH: Sending didFinishDeferredUpdatesWithError:%d message to client '%s'\n", code,
        fSession.clientName.description().c_str());
  GXNameValuePair payload;
  payload.set(kErrorKey, static_cast<int>(code));
  fSession.sendMessageWithPayload(kBatchMessage, payload);
}

void GXDaemonClientDeferral::onBatchTimer(GXPersistentTimer& timer) {
  fSession.silo->assertInside();
  GXMutexGuard guard(fSession);
  if (&timer != fBatchTimer.get()) return;
  stopBatching();
  GXLOG(kCategory, kGXLogStatus, "BATCH: Time criterion met, waiting for location event to notify client %s\n",
        fSession.clientName.description().c_str());
}

void GXDaemonClientDeferral::onOdometerAlarm(const std::shared_ptr<GXOdometerAlarm>& alarm,
                                             const GXOdometerAlarm::Error* error) {
  GXMutexGuard guard(fSession);
  if (!alarm || alarm != fBatchOdometerAlarm) {
    GXLOG(kCategory, kGXLogStatus, "BATCH: Odometer fired (%.1f,%s) but no longer relevant to us\n",
          alarm ? alarm->distance() : -1.0, alarm ? alarm->description().c_str() : "");
    return;
  }
  stopBatching();
  if (error) {
    GXLOG_ERROR("BATCH: Odometer errored (%s) for client (%s)\n", error->description.c_str(),
                fSession.clientName.description().c_str());
    sendBatchDidFinish(error->code);
  } else {
    GXLOG(kCategory, kGXLogStatus, "BATCH: Odometer criterion met, waiting for location event to notify client %s\n",
          fSession.clientName.description().c_str());
  }
}

void GXDaemonClientDeferral::endForDelivery_nl(int32_t code) {
  GXASSERT(fSession.isLockedByCurrentThread());
  if (!fSession.batching) return;
  if (fBatchedRegistration || fBatchTimer || fBatchOdometerAlarm) stopBatching();
  sendBatchDidFinish(code);
}

void GXDaemonClientDeferral::noteDeliveredFix_nl(double timestamp, double odometer) {
  GXASSERT(fSession.isLockedByCurrentThread());
  if (!fSession.batching) return;
  if (timestamp > fBatchExitTime || odometer > fBatchExitDistance) {
    GXLOG(kCategory, kGXLogStatus, "BATCH: successfully ended for %s\n", fSession.clientName.description().c_str());
    stopBatching();
    sendBatchDidFinish(kEndMet);
  }
}

void GXDaemonClientDeferral::handleMessageBatch(const MessageRef& message) {
  const double now = GXCommonGetCurrentReferenceTime();
  GXMutexGuard guard(fSession);
  GXNameValuePair info;
  if (message) message->getNameValuePair(info);
  const bool wasBatching = fSession.batching;
  if (wasBatching) {
    stopBatching();
    sendBatchDidFinish(kEndRestarted);
  }
  const std::string name = fSession.clientName.description();
  bool allowed = false;
  if (!info.get(kBatchAllowedKey, allowed, -1)) {
    GXLOG_ERROR("Couldn't get value for key %s\n", kBatchAllowedKey);
    return;
  }
  if (!allowed) {
    GXLOG(kCategory, kGXLogStatus, "BATCH: client %s disallowed Batch\n", name.c_str());
    return;
  }
  if (!GXPlatformInfo::instance().supportsBatched()) {
    if (wasBatching) GXLOG_ERROR("BATCH: How were we batching if this wasn't supported?\n");
    finish_nl(kEndUnavailable);
    return;
  }
  double distance = 0, timeout = 0;
  int mode = 0;
  for (const auto& [key, ok] : {std::pair<const char*, bool>{kBatchDistanceKey, info.get(kBatchDistanceKey, distance, -1)},
                                {kBatchTimeoutKey, info.get(kBatchTimeoutKey, timeout, -1)},
                                {kOperatingModeKey, info.get(kOperatingModeKey, mode, -1)}}) {
    if (!ok) {
      GXLOG_ERROR("Couldn't get value for key %s\n", key);
      return;
    }
  }
  const double odometer = fSession.fLocation->lastOdometer;
  const double odometerTime = fSession.fLocation->lastOdometerTime;
  GXLOG(kCategory, kGXLogStatus, "BATCH: request (%.1fm, %.1fs) will be based on %.1fm (%.1fs), %.1fs for client %s\n",
        distance, timeout, odometer, odometerTime, now, name.c_str());
  const int32_t level = fSession.fLocation->registeredLocationNotification;
  if (level < 0) {
    if (wasBatching) GXLOG_ERROR("BATCH: How were we not updating location?\n");
    finish_nl(kEndNotUpdating);
    return;
  }
  if (level != GXLocationProvider_Type::kNotificationLocation) {
    if (wasBatching) GXLOG_ERROR("BATCH: How were we batching accuracy was too low?\n");
    finish_nl(kEndAccuracy);
    return;
  }
  double distanceFilter = -1;
  if (fSession.fLocation->locationSubscriptionInfo.get(kDistanceFilterKey, distanceFilter, -1) && distanceFilter > 0) {
    if (wasBatching) GXLOG_ERROR("BATCH: How were we batching if a distance filter was on?\n");
    finish_nl(kEndDistanceFilter);
    return;
  }
  // Written so that a NaN criterion, which no fix can meet, counts as met.
  if (!(distance > 0) || !(timeout > 0)) {
    GXLOG(kCategory, kGXLogStatus,
          "BATCH: distance or timeout was <= 0 (techincally exit criteria has already been satisfied.)\n");
    finish_nl(kEndMet);
    return;
  }
  if (distance != kNoLimit && (odometer < 0 || now - odometerTime > kOdometerFreshness)) {
    constexpr const char* kNotice = "Location uncertainty too high to allow deferred updates now\n";
    plat::syslog::write(plat::syslog::kNotice, kNotice);
    GXLOG(kCategory, kGXLogStatus, "%s", kNotice);
    GXLOG(kCategory, kGXLogWarning,
          "BATCH: odometer is not running, we have no way to know what distance is relative to\n");
    finish_nl(kEndUnavailable);
    return;
  }
  fBatchExitDistance = odometer + distance;
  fBatchExitTime = now + timeout;
  if (distance < kOffBoardDistance || timeout < kOffBoardTimeout) {
    setBatching_nl(true);
    GXLOG(kCategory, kGXLogStatus, "BATCH: scheduled batch exit but not off-boarding\n");
  } else {
    startBatching(fBatchExitDistance, fBatchExitTime, mode == 1 ? 1 : 0);
  }
}
