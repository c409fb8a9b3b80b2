/*
 * Decides when a backgrounded location client is paused, and stops or restarts its location to
 * match. The autopause provider reports whether pausing suits each kind of activity;
 * onPauseNotification stores that and calls checkPauseState, which weighs it against the session's
 * subscription, authorization, override, mode and time in the background. When the outcome
 * changes, the client is sent a status message. Reports count only between registerForAutopause
 * and unregisterForAutopause. The paused flag itself lives in the session, under whose lock all of
 * this runs.
 */
#include "geofixd/Daemon/Core/GXDaemonClientAutopause.h"

#include <ctime>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXDaemonClientAuthorization.h"
#include "geofixd/Daemon/Core/GXDaemonClientLocationDelivery.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Providers/Location/Autopause/GXAutopauseProvider.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXUserNotice.h"

namespace {

constexpr const char* kCategory = "Generic";
constexpr const char* kLocationMessage = "kGXConnectionMessageLocation";
constexpr const char* kStatusMessage = "kGXConnectionMessageAutopauseStatus";
constexpr const char* kStatusKey = "kGXConnectionMessageAutopauseStatusKey";
constexpr const char* kOverrideKey = "kGXConnectionMessageAutopauseOverrideKey";

// An override takes precedence over the client's mode: off blocks pausing for every mode, on
// allows it for every mode, and the third value allows it only for mode 2.
constexpr int32_t kOverrideOff = 1;
constexpr int32_t kOverrideOn = 2;
constexpr int32_t kOverrideOldSdk = 3;
// Modes from this value up may pause without an override; lower ones need an override that forces
// it.
constexpr int32_t kFirstPausingMode = 5;
constexpr int32_t kOldSdkMode = 2;
constexpr int64_t kActivityVehicle = 2;
constexpr int64_t kActivityFitness = 3;

}  // namespace

GXDaemonClientAutopause::GXDaemonClientAutopause(GXDaemonClient& session) : fSession(session) {}

GXDaemonClientAutopause::~GXDaemonClientAutopause() = default;

// For example, mode 5 with override 0 is applicable but not forced, mode 2 with override 3 is
// both, and mode 2 with override 0 is neither.
bool GXDaemonClientAutopause::isAutopauseApplicable(int32_t mode, int32_t override) {
  if (mode >= kFirstPausingMode) return override != kOverrideOff;
  return isAutopauseForcedOn(mode, override);
}

bool GXDaemonClientAutopause::isAutopauseForcedOn(int32_t mode, int32_t override) {
  return override == kOverrideOn || (override == kOverrideOldSdk && mode == kOldSdkMode);
}

bool GXDaemonClientAutopause::isAutopauseApplicable() const {
  return isAutopauseApplicable(fSession.autoPauseMode, fSession.autoPauseOverride);
}

bool GXDaemonClientAutopause::isAutopauseForcedOn() const {
  return isAutopauseForcedOn(fSession.autoPauseMode, fSession.autoPauseOverride);
}

// Recomputes the paused flag and acts only if it changed. The caller must hold the session lock.
// No timer is armed here: a session that passes its background threshold is paused by the next
// call, not at the moment it passes.
void GXDaemonClientAutopause::checkPauseState() {
  GXASSERT(fSession.isLockedByCurrentThread());
  const std::string name = fSession.clientName.description();
  const bool wasPaused = fSession.paused;
  const bool subscribed = fSession.fLocation->isSubscribed(kLocationMessage);
  // Uses the mask as it stands, so a "when in use" client that is invisible and has no assertion
  // counts as unauthorized and ends up unpaused.
  const bool authorized = (fSession.fAuthorization->authorizationMaskFor(fSession.fRegistrationResult) &
                           kGXClientAuthorizationTypeLocationVisible) != 0;
  const int32_t mode = fSession.autoPauseMode;
  const int32_t override = fSession.autoPauseOverride;
  if (!subscribed || !authorized) {
    GXLOG(kCategory, kGXLogStatus, "PAUSE: '%s' not a location client (%d), or not authorized (%d).\n", name.c_str(),
          subscribed, authorized);
    fSession.paused = false;
  } else if (override == kOverrideOff) {
    GXLOG(kCategory, kGXLogStatus, "PAUSE: '%s' overridden to off.\n", name.c_str());
    // Off clears an existing pause too, so location is started again below, though
    // sendAutopauseStatusMessage suppresses the message in this case.
    fSession.paused = false;
  } else if (override == kOverrideOn || mode >= kFirstPausingMode || (override == kOverrideOldSdk && mode == kOldSdkMode)) {
    const double now = GXCommonGetKernelMonotonicClock();
    const double entered = fSession.backgroundEntryTime;
    const double threshold = fSession.autopauseThreshold;
    // A negative entry time means the client is not in the background, which ends any pause.
    if (entered < 0) {
      fSession.paused = false;
      // A new pause needs three things: not paused yet, a provider report since registration, and
      // more than the threshold spent in the background. Entered at 100 with a threshold of 30,
      // the session is still left alone at 130 and becomes eligible just after.
      GXLOG(kCategory, kGXLogStatus, "PAUSE: '%s' not backgrounded right now (%.1f).\n", name.c_str(), entered);
    } else if (!wasPaused && fPauseStateValid && now > entered + threshold) {
      GXLOG(kCategory, kGXLogStatus, "PAUSE: now clock %f timestamp %f thresh %f.\n", now, entered, threshold);
      GXLOG(kCategory, kGXLogStatus, "PAUSE: client: '%s' type: %ld states: veh %d fit %d oth %d\n", name.c_str(),
            static_cast<long>(fSession.activityType), fPauseVehicle, fPauseFitness, fPauseOther);
      // The client's declared activity picks which of the provider's verdicts applies; types other
      // than fitness and vehicle use the general one. A false verdict leaves the session running.
      if (fSession.activityType == kActivityFitness) {
        fSession.paused = fPauseFitness;
      } else if (fSession.activityType == kActivityVehicle) {
        fSession.paused = fPauseVehicle;
      } else {
        fSession.paused = fPauseOther;
      }
    } else {
      GXLOG(kCategory, kGXLogStatus,
            "PAUSE: '%s' not changing state wasPaused: %d lastState: %d now clock: %f timestamp: %f thresh: %f.\n",
            name.c_str(), wasPaused, fSession.paused, now, entered, threshold);
    }
  } else {
    GXLOG(kCategory, kGXLogStatus, "PAUSE: '%s' not allowed to pause.\n", name.c_str());
    fSession.paused = false;
  }
  GXLOG(kCategory, kGXLogStatus, "PAUSE: %s (%p) changed from %d to %d\n", name.c_str(), static_cast<void*>(&fSession),
        wasPaused, fSession.paused);
  if (wasPaused == fSession.paused) return;
  if (fSession.paused) {
    GXLOG(kCategory, kGXLogStatus, "PAUSE: Pausing client '%s'\n", name.c_str());
    // Location stops before the client hears of the pause, and on resume the message goes out
    // before location starts, so the client is told before new fixes can follow.
    fSession.stopLocation_nl();
    sendAutopauseStatusMessage(true);
  } else {
    GXLOG_ERROR("PAUSE: Resuming client '%s' (This should be handled on framework side)\n", name.c_str());
    sendAutopauseStatusMessage(false);
    fSession.startLocation_nl();
  }
}

void GXDaemonClientAutopause::onPauseNotification(int32_t, const GXAutopauseProvider_Type::Notification& notification,
                                                  const GXAutopauseProvider_Type::NotificationData& data) {
  GXMutexGuard guard(fSession);
  GXLOG(kCategory, kGXLogStatus, "PAUSE: %s received pause notification %d\n", fSession.clientName.description().c_str(),
        static_cast<int>(notification));
  // Other notifications carry no pause state and must not overwrite the stored verdicts.
  if (notification != GXAutopauseProvider_Type::kNotificationPauseState) return;
  fPauseOther = data.other;
  fPauseVehicle = data.vehicularNavigation;
  fPauseFitness = data.fitness;
  // Set only once all three verdicts are stored, and before the check, which ignores them without
  // it.
  fPauseStateValid = true;
  checkPauseState();
}

void GXDaemonClientAutopause::registerForAutopause() {
  GXASSERT(fSession.isLockedByCurrentThread());
  const std::string name = fSession.clientName.description();
  // The provider client is created once and kept across unregistering, so registering again reuses
  // it.
  if (!fAutopauseClient) {
    const GXWeakPtr<GXDaemonClient> handle = fSession.weakSession();
    std::shared_ptr<GXSilo> silo = fSession.silo;
    fAutopauseClient = GXAutopauseProvider_Type::Client::create(
        [this, handle, silo](int32_t number, const GXAutopauseProvider_Type::Notification& notification,
                             const GXAutopauseProvider_Type::NotificationData& data, void*) {
          silo->assertInside();
          // The callback uses this object through a raw pointer, which is valid only while the
          // session lives; running it through the weak handle drops notifications that arrive
          // after the session is gone.
          GXDaemonClient::runIfAlive(handle, [&] { onPauseNotification(number, notification, data); });
        },
        &fSession, silo);
    if (!fAutopauseClient) {
      GXLOG_ERROR("'%s' failed to become client of GXAutopauseProvider\n", name.c_str());
      // fRegistered stays as it was, and the next call tries to create the client again.
      return;
    }
  }
  fAutopauseClient->registerForNotification(GXAutopauseProvider_Type::kNotificationPauseState);
  fRegistered = true;
  GXLOG(kCategory, kGXLogStatus, "Client %s registered for autopause notifications\n", name.c_str());
}

void GXDaemonClientAutopause::unregisterForAutopause() {
  GXASSERT(fSession.isLockedByCurrentThread());
  const std::string name = fSession.clientName.description();
  if (fAutopauseClient) {
    fAutopauseClient->unregisterForNotification(GXAutopauseProvider_Type::kNotificationPauseState);
    GXLOG(kCategory, kGXLogStatus, "PAUSE: Client '%s' unregistered for autopause notifications\n", name.c_str());
  } else {
    GXLOG(kCategory, kGXLogWarning,
          "PAUSE: Unregistering for autopause notification when client '%s' does not exist\n", name.c_str());
  }
  fRegistered = false;
  // Verdicts from before are no longer trusted: after registering again, a pause has to wait for a
  // new report. The session's paused flag is not touched here.
  fPauseStateValid = false;
}

void GXDaemonClientAutopause::sendAutopauseStatusMessage(bool paused) {
  GXMutexGuard guard(fSession);
  const std::string name = fSession.clientName.description();
  const char* status = paused ? "didPause" : "willResume";
  // The message is dropped, but the caller's change of the paused flag and of location still
  // stands.
  if (fSession.autoPauseOverride == kOverrideOff) {
    GXLOG(kCategory, kGXLogStatus, "PAUSE: AutoPause is overridden to off, reject %s message to client '%s'\n", status,
          name.c_str());
    return;
  }
  if (fSession.autoPauseLogUI) {
    const double now = GXCommonGetCurrentReferenceTime();
    const std::time_t wall = std::time(nullptr);
    std::tm local{};
    localtime_r(&wall, &local);
    if (GXLogIsShowUIEnabled()) {
      // The name is the peer's: bounded, it never fills the buffer, which would
      // cut the notice inside a character and lose its end.
      char text[512];
      std::snprintf(text, sizeof text,
                    "geofixd paused updates to '%s' at %ld:%ld:%ld %ld-%ld-%ld (%.2f). If you believe this was in "
                    "error, file a bugnet with a screenshot and your geofixd.log",
                    GXLogBounded(name).c_str(), static_cast<long>(local.tm_hour), static_cast<long>(local.tm_min),
                    static_cast<long>(local.tm_sec), static_cast<long>(local.tm_mon + 1),
                    static_cast<long>(local.tm_mday), static_cast<long>(local.tm_year + 1900), now);
      GXDisplayUserNotice("Autopause", text);
    }
    GXLOG(kCategory, kGXLogStatus,
          "geofixd paused updates to '%s' at %.2f. client autopause setting: %d, override setting: %d\n", name.c_str(),
          now, fSession.autoPauseMode, fSession.autoPauseOverride);
  }
  GXLOG(kCategory, kGXLogStatus, "PAUSE: Sending %s message to client '%s'\n", status, name.c_str());
  GXNameValuePair payload;
  payload.set(kStatusKey, paused);
  // Sends whether pausing is forced on, not the override's number: override 2 gives true, while
  // mode 5 with override 0 gives false.
  payload.set(kOverrideKey, isAutopauseForcedOn());
  fSession.sendMessageWithPayload(kStatusMessage, payload);
}
