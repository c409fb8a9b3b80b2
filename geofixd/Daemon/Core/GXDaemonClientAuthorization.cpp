/*
 * Turns the registration result the client manager gives a session into a bit mask of usable
 * authorization types, and acts when either changes. setRegistrationResult stores a result, stops
 * or restarts ranging and location, tells the client its status and reports usage to the manager.
 * In the other direction, requestAuthorization filters what the client asks for and passes the
 * rest to the manager, while a set and a get-and-clear call mark a request in flight. The state is
 * guarded by the session lock, which must be reentrant because methods holding it call others that
 * take it again.
 */
#include "geofixd/Daemon/Core/GXDaemonClientAuthorization.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXConnection.h"
#include "geofixd/Daemon/Core/GXDaemonClientLocationDelivery.h"
#include "geofixd/Daemon/Core/GXDaemonClientOutbox.h"
#include "geofixd/Daemon/Core/GXDaemonClientRegionHandlers.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/entitlements/Entitlements.h"
#include "platform/syslog/Syslog.h"

namespace {

// Connections of this process to its own channel (its location providers).
constexpr const char* kDaemonOwnEntitlement = "com.zarvo.geofixd.effective_bundle";
// Atomic because the static setter writes it without a session lock, while sessions read it under
// their own locks.
std::atomic<bool> gThisProcessIsTheDaemon{false};


constexpr const char* kCategory = "Generic";
constexpr const char* kRegionProxyEntitlement = "com.zarvo.geofixd.region_proxy_service";
constexpr const char* kStatusKey = "kGXConnectionMessageStatusKey";
constexpr const char* kErrorKey = "kGXConnectionMessageErrorKey";
constexpr const char* kWhenInUseUsageDescriptionKey = "GXLocationWhenInUseUsageDescription";
constexpr const char* kAlwaysUsageDescriptionKey = "GXLocationAlwaysUsageDescription";
// Compared as a plain number in onManagerNotification; a notification with another value is only
// logged.
constexpr int32_t kManagerNotificationAuthorizationChanged = 6;

const char* resultText(int32_t result) { return GXClientRegistrationResultToString(result); }

}  // namespace

uint64_t GXDaemonClientAuthorization::authorizationMaskFor(int32_t result) const {
  // 255 sets bits 0 to 7. 52 is 4 + 16 + 32, so bits 2, 4 and 5, the same set a "when in use"
  // client gets below.
  if (result == kGXClientRegistrationResultAllowedAlways) return fSession.clientName.extensionId.empty() ? 255 : 52;
  if (result == kGXClientRegistrationResultAllowedWhenInUse) {
    // The stored result alone does not decide here: the same result gives 52 or 0 as these flags
    // change. Code that changes one of them has to re-evaluate whatever depends on the mask, as
    // setInUseAssertion does.
    return (fSession.visible || fSession.statusBarAssertion || fSession.benefitsFromInUseAssertion) ? 52 : 0;
  }
  return 0;
}

uint64_t GXDaemonClientAuthorization::getAuthorizationMask() const {
  GXMutexGuard guard(fSession);
  return authorizationMaskFor(fSession.fRegistrationResult);
}

bool GXDaemonClientAuthorization::hasAuthorizationMaskBit(int n) const {
  // Shifting a 64-bit value by a negative count or by 64 or more is undefined, so such a bit
  // number is answered as not authorized before the shift.
  if (n < 0 || n > 63) return false;
  return hasAuthorizationMaskBits(uint64_t{1} << n);
}

// Every requested bit must be present: mask 52 satisfies 20 (4 + 16) but not 5 (4 + 1). Zero asks
// for nothing, so it is met even by an empty mask.
bool GXDaemonClientAuthorization::hasAuthorizationMaskBits(uint64_t bits) const {
  return (getAuthorizationMask() & bits) == bits;
}

uint64_t GXDaemonClientAuthorization::authorizationTypeForMessage(const std::string& name) const {
  GXMutexGuard guard(fSession);
  return authorizationTypeForMessage_nl(name);
}

// The caller must already hold the session lock; it is asserted, not taken. The answer for the
// location messages follows the session's visibility, so it is only good while the lock stays
// held. A name not listed here gives 0, which hasAuthorizationMaskBits treats as no requirement.
uint64_t GXDaemonClientAuthorization::authorizationTypeForMessage_nl(const std::string& name) const {
  GXASSERT(fSession.isLockedByCurrentThread());
  if (name == "kGXConnectionMessageLocation" || name == "kGXConnectionMessageLocationUnavailable") {
    return locationAuthorizationType_nl();
  }
  // Two bits, 1 and 2, so hasAuthorizationMaskBits passes only if both are granted: 255 has them,
  // 52 has neither.
  if (name == "kGXConnectionMessageRegionMonitoring" || name == "kGXConnectionMessageRegionState") return 3;
  if (name == "kGXConnectionMessageRanging") return kGXClientAuthorizationTypeRanging;
  if (name == "kGXConnectionMessageSignificantLocationChange") return kGXClientAuthorizationTypeSignificantChange;
  if (name == "kGXConnectionMessageSignificantLocationVisit") return kGXClientAuthorizationTypeVisit;
  return 0;
}

uint64_t GXDaemonClientAuthorization::locationAuthorizationType_nl() const {
  GXASSERT(fSession.isLockedByCurrentThread());
  return locationAuthorizationTypeFor(fSession.visible);
}

// Takes the visibility as an argument, so the type can also be worked out for a state the session
// is not in.
uint64_t GXDaemonClientAuthorization::locationAuthorizationTypeFor(bool visible) {
  return visible ? kGXClientAuthorizationTypeLocationVisible : kGXClientAuthorizationTypeLocationInvisible;
}

// The service type is a bit number here, not a mask: type 5 tests the value 32, which is in both
// 255 and 52.
bool GXDaemonClientAuthorization::isAuthorizedForService(GXClientServiceType type) const {
  if (type > 63) return false;
  return (getAuthorizationMask() & (uint64_t{1} << type)) != 0;
}

// Tells the manager when "always" is what makes the needed types usable, meaning that "when in
// use" would not cover them at this moment. For needed bits 4 under "always", a visible client is
// not marked, since 52 contains 4; once it is invisible with no assertion, the "when in use" mask
// is 0 and it is marked. With no bits needed nothing is marked.
void GXDaemonClientAuthorization::noteAlwaysAuthorizationUse(uint64_t neededBits) {
  GXMutexGuard guard(fSession);
  if (fSession.fRegistrationResult != kGXClientRegistrationResultAllowedAlways) return;
  if ((authorizationMaskFor(fSession.fRegistrationResult) & neededBits) != neededBits) return;
  if ((authorizationMaskFor(kGXClientRegistrationResultAllowedWhenInUse) & neededBits) == neededBits) return;
  if (GXClientManager* manager = fSession.clientManager())
    manager->markAlwaysAuthorizationUsedForClient(fSession.clientName);
}

void GXDaemonClientAuthorization::setRegistrationResult(int32_t result) {
  GXMutexGuard guard(fSession);
  GXLOG(kCategory, kGXLogStatus, "Authorization status for %s is now %s (was %s)\n",
        fSession.clientName.getClientKey().c_str(), resultText(result), resultText(fSession.fRegistrationResult));
  // An unchanged result normally has no consequences. "When in use" is the exception, because its
  // mask can move between 52 and 0 while the result stays the same; setInUseAssertion relies on
  // this to have everything below run again.
  if (result == fSession.fRegistrationResult && result != kGXClientRegistrationResultAllowedWhenInUse) return;
  // Stored before the calls that follow, since they read the result and the mask from the session.
  fSession.fRegistrationResult = result;
  fSession.noteTotalsInputChanged();
  noteAlwaysAuthorizationUse(fSession.fLocation->subscriptionAuthorizationMask());
  fSession.updateStatusBarAssertion();
  bool usage = true;
  switch (result) {
    case kGXClientRegistrationResultFailedUserDenied:
    case kGXClientRegistrationResultFailedBlacklisted:
    case kGXClientRegistrationResultFailedUnavailable:
      fSession.stopRanging_nl();
      fSession.regions().sendRangingErrors_nl();
      // Clearing the pause with the denial means the next checkPauseState starts from an unpaused
      // session and does not announce a resume for it.
      fSession.paused = false;
      fSession.stopLocation_nl();
      // What was held back for it (fixes of a publication already on its way
      // when location stopped) was never the client's to have.
      fSession.fOutbox->dropPendingMessages_nl();
      // Makes the two usage updates at the end report that the client no longer uses background
      // location or ranging.
      usage = false;
      break;
    case kGXClientRegistrationResultAllowedAlways:
    case kGXClientRegistrationResultAllowedWhenInUse:
      fSession.startRanging_nl();
      fSession.flushPendingMessages_nl();
      break;
    default:
      break;
  }
  // Runs for refusals as well: the client learns its new status, and the start calls inside find
  // an empty mask.
  handleAuthorizationStatusChange();
  if (GXClientManager* manager = fSession.clientManager()) {
    manager->updateBackgroundLocationUsage(&fSession, usage);
    manager->updateRangingUsage(&fSession, usage);
  }
}

int32_t GXDaemonClientAuthorization::getRegistrationResult() const {
  GXMutexGuard guard(fSession);
  return fSession.fRegistrationResult;
}

void GXDaemonClientAuthorization::handleAuthorizationStatusChange() {
  GXMutexGuard guard(fSession);
  GXClientManager* manager = fSession.clientManager();
  // Without a manager the result cannot be mapped to a status. The return also skips the start
  // calls at the end, so location and ranging stay as they are.
  if (!manager) return;
  const int32_t effective = manager->getClientEffectiveRegistrationResult(fSession.clientName);
  // A mismatch is only logged. The session's own stored result still decides the status sent and
  // the mask.
  if (effective != fSession.fRegistrationResult) {
    GXLOG_ERROR("fRegistrationResult != GXClientManager->getClientEffectiveRegistrationResult for %s: %d != %d\n",
                fSession.clientName.description().c_str(), fSession.fRegistrationResult, effective);
  }
  const int32_t status = manager->registrationResultToAuthorizationStatus(fSession.fRegistrationResult);
  // Registration gates only the message; the location and ranging calls below run either way.
  if (fSession.registered) {
    GXNameValuePair payload;
    payload.set(kStatusKey, static_cast<int>(status));
    fSession.sendMessageWithPayload("kGXConnectionMessageAuthorizationStatus", payload);
  }
  // Location and ranging follow the authorization even when a later
  // registration was refused: a subscription started before it must still
  // stop when the mask drops (both check the subscription and the mask).
  fSession.startLocation_nl();
  fSession.startRanging_nl();
}

void GXDaemonClientAuthorization::onManagerNotification(int32_t, const GXClientManager_Type::Notification& notification,
                                                        const GXClientManager_Type::NotificationData&) {
  fSession.silo->assertInside();
  if (static_cast<int32_t>(notification) == kManagerNotificationAuthorizationChanged) {
    GXMutexGuard guard(fSession);
    handleAuthorizationStatusChange();
    return;
  }
  GXLOG_ERROR("'%s' received unknown notification: %d\n", fSession.clientName.description().c_str(),
              static_cast<int>(notification));
}

// Maps the requested status to a request type and an allowance bit, then drops the request or
// passes it to the manager. The type may be replaced on the way: 5 for an upgrade from "when in
// use", 6 for a denied client with no prompt to show. The request is not marked as in flight here;
// setAuthorizationRequested does that.
void GXDaemonClientAuthorization::requestAuthorization(int32_t status) {
  GXMutexGuard guard(fSession);
  int32_t type = 0;
  uint64_t bit = 0;
  const char* text = nullptr;
  const char* descriptionKey = nullptr;
  if (status == kGXClientAuthorizationStatusAuthorizedAlways) {
    type = 2, bit = 4, text = "Always", descriptionKey = kAlwaysUsageDescriptionKey;
  } else if (status == kGXClientAuthorizationStatusAuthorizedWhenInUse) {
    type = 1, bit = 2, text = "WhenInUse", descriptionKey = kWhenInUseUsageDescriptionKey;
  } else {
    GXLOG_ERROR("Unrecognized authorization value (%d) requested by '%s'\n", status,
                fSession.clientName.description().c_str());
    return;
  }
  const std::string name = fSession.clientName.description();
  // The allowance is tested with its own bits, 4 for "always" and 2 for "when in use", not with
  // the authorization mask. With an allowable mask of 2, a request for "always" stops here, since
  // 2 & 4 is 0.
  if ((fSession.allowableAuthorizationMask & bit) == 0) {
    const std::string why =
        std::string("This app has attempted to access location data without a usage description. ") + "-request" +
        text + "Authorization is dropped: the app's Info dictionary must contain " + descriptionKey + "\n";
    plat::syslog::write(plat::syslog::kNotice, why);
    GXLOG(kCategory, kGXLogStatus, "%s", why.c_str());
    GXLOG(kCategory, kGXLogStatus,
          "Authorization value %s requested by '%s' ignored because not in its allowable mask (%lu)\n", text,
          name.c_str(), static_cast<unsigned long>(fSession.allowableAuthorizationMask));
    return;
  }
  // Checked before the manager is asked anything, so a request dropped for this reason does not
  // use up the one-shot upgrade below.
  if (authorizationRequestType != 0) {
    GXLOG(kCategory, kGXLogStatus,
          "Authorization value %s requested by '%s' ignored because another authorization effort (%d) is already "
          "in flight\n",
          text, name.c_str(), authorizationRequestType);
    return;
  }
  GXClientManager* manager = fSession.clientManager();
  if (!manager) return;
  // No decision exists yet, so the request goes out with its plain type. Asking for "always"
  // straight away also consumes the upgrade; the answer is ignored because it does not affect this
  // request.
  if (fSession.fRegistrationResult == kGXClientRegistrationResultFailedUnavailable) {
    if (type == 2) (void)manager->consumeAuthorizationUpgradeAvailable(fSession.clientName.getClientKey());
  } else if (type == 2 && fSession.fRegistrationResult == kGXClientRegistrationResultAllowedWhenInUse &&
             manager->consumeAuthorizationUpgradeAvailable(fSession.clientName.getClientKey())) {
    GXLOG(kCategory, kGXLogStatus, "Allowing one-shot attempt to update to %s from %s by '%s'\n", text,
          resultText(fSession.fRegistrationResult), name.c_str());
    type = 5;
  } else if (fSession.fRegistrationResult != kGXClientRegistrationResultFailedUserDenied) {
    if (fSession.showLocationPrompt) {
      GXLOG(kCategory, kGXLogStatus,
            "Client %s requested that we show a prompt for %s, but they already have authorization level %s.\n",
            name.c_str(), text, resultText(fSession.fRegistrationResult));
    } else {
      GXLOG(kCategory, kGXLogStatus,
            "Authorization value %s requested by '%s' ignored because registration is already %s\n", text, name.c_str(),
            resultText(fSession.fRegistrationResult));
    }
    return;
  } else if (!fSession.showLocationPrompt) {
    GXLOG(kCategory, kGXLogStatus,
          "Client %s is denied.  Asking client manager to consider doing a big switch prompt\n", name.c_str());
    type = 6;
  }
  manager->requestClientAuthorization(&fSession, static_cast<GXClientManager_Type::AuthorizationRequestType>(type));
}

// Only a client subscribed to location or significant location changes is told; for others the
// call does nothing.
void GXDaemonClientAuthorization::sendDeniedErrorMessage() {
  GXMutexGuard guard(fSession);
  if (!fSession.isSubscribed("kGXConnectionMessageLocation") &&
      !fSession.isSubscribed("kGXConnectionMessageSignificantLocationChange")) {
    return;
  }
  GXLOG(kCategory, kGXLogStatus, "Sending denied error message to %s\n", fSession.clientName.getClientKey().c_str());
  GXNameValuePair payload;
  payload.set(kErrorKey, static_cast<long long>(1));
  fSession.sendMessageWithPayload("kGXConnectionMessageError", payload);
}

// Marks a request as in flight, which makes requestAuthorization ignore further ones until
// getAndClearAuthorizationRequested is called. Calls must alternate with that method, and type 0
// is not allowed because it stands for no request.
void GXDaemonClientAuthorization::setAuthorizationRequested(GXClientManager_Type::AuthorizationRequestType type) {
  GXMutexGuard guard(fSession);
  GXASSERT(!authorizationRequestInFlight && static_cast<int32_t>(type) != 0);
  authorizationRequestInFlight = true;
  authorizationRequestType = static_cast<int32_t>(type);
}

// Ends the request begun by setAuthorizationRequested. The type is copied out first, as the reset
// to 0 is what lets the next request through.
GXClientManager_Type::AuthorizationRequestType GXDaemonClientAuthorization::getAndClearAuthorizationRequested() {
  GXMutexGuard guard(fSession);
  GXASSERT(authorizationRequestInFlight && authorizationRequestType != 0);
  const int32_t type = authorizationRequestType;
  authorizationRequestInFlight = false;
  authorizationRequestType = 0;
  return static_cast<GXClientManager_Type::AuthorizationRequestType>(type);
}

bool GXDaemonClientAuthorization::locationPromptsAllowed() const {
  GXMutexGuard guard(fSession);
  return fSession.allowsLocationPrompts;
}

// Reading consumes the flag, so one setting yields true to one caller only.
bool GXDaemonClientAuthorization::getAndClearShowLocationPrompt() {
  GXMutexGuard guard(fSession);
  const bool value = fSession.showLocationPrompt;
  fSession.showLocationPrompt = false;
  return value;
}

// The flag starts out true, so the first call gets true and later ones false unless it is set
// again.
bool GXDaemonClientAuthorization::getAndClearEnablePromptAllowance() {
  GXMutexGuard guard(fSession);
  const bool value = reEnablePromptAllowed;
  reEnablePromptAllowed = false;
  return value;
}

void GXDaemonClientAuthorization::setInUseAssertion(bool held) {
  GXMutexGuard guard(fSession);
  if (held == fSession.benefitsFromInUseAssertion) return;
  fSession.benefitsFromInUseAssertion = held;
  fSession.noteTotalsInputChanged();
  // Needed here because setRegistrationResult returns early for an unchanged "always" result.
  // Losing the assertion can be the moment when "when in use" stops covering the client's
  // subscriptions.
  noteAlwaysAuthorizationUse(fSession.fLocation->subscriptionAuthorizationMask());
  GXLOG(kCategory, kGXLogStatus, "GXIUA: Client %s now %sbenefitting from an InUseAssertion\n",
        fSession.clientName.description().c_str(), held ? "" : "no longer ");
  // Passes the same result on purpose. For an invisible "when in use" client with no status bar
  // assertion, releasing the assertion takes the mask from 52 to 0, and this call makes location
  // and ranging follow.
  setRegistrationResult(fSession.fRegistrationResult);
}

bool GXDaemonClientAuthorization::hasInUseAssertion() const {
  GXMutexGuard guard(fSession);
  return fSession.benefitsFromInUseAssertion;
}

// Has to be set before sessions ask for the daemon's own entitlement: an answer already cached in
// a session is not revised by a later change.
void GXDaemonClientAuthorization::setThisProcessIsTheDaemon(bool daemon) { gThisProcessIsTheDaemon = daemon; }

// The return value says whether an answer was obtained, and value carries the answer. On false,
// value is left untouched, so callers initialize it and test both.
bool GXDaemonClientAuthorization::checkEntitlement(const char* entitlement, bool& value) const {
  GXMutexGuard guard(fSession);
  if (!entitlement) {
    GXLOG_ERROR("Couldn't get ZFString for entitlement\n");
    return false;
  }
  auto cached = entitlementCache.find(entitlement);
  if (cached != entitlementCache.end()) {
    value = cached->second;
    return true;
  }
  if (!fSession.connection) return false;
  // The identity pinned when the connection was accepted; an unknown peer
  // has none and is granted nothing.
  const GXAuditToken token = fSession.connection->getAuditToken();
  if (token.pid() <= 0) return false;
  if (gThisProcessIsTheDaemon.load() && token.pid() == ::getpid() &&
      std::strcmp(entitlement, kDaemonOwnEntitlement) == 0) {
    entitlementCache[entitlement] = true;
    value = true;
    return true;
  }
  plat::StatusOr<plat::ValueRef> granted =
      plat::entitlements::copyValue(token.uid(), token.executablePath(), entitlement);
  // A failed lookup is not cached, so the next call tries again.
  if (!granted.ok()) {
    GXLOG_ERROR("%s\n", granted.status().message().c_str());
    return false;
  }
  // An absent entitlement, or one that is not a boolean, counts as a definite no and is cached
  // like any other answer.
  const bool answer = *granted && (*granted)->is(plat::Kind::Boolean) && (*granted)->boolValue();
  entitlementCache[entitlement] = answer;
  GXLOG(kCategory, kGXLogStatus, "%s is %s for %s\n", fSession.clientName.getClientKey().c_str(),
        answer ? "entitled" : "not entitled", entitlement);
  value = answer;
  return true;
}

bool GXDaemonClientAuthorization::isEntitledForRegionProxyService() const {
  bool value = false;
  // A failed check reads the same as not being entitled.
  return checkEntitlement(kRegionProxyEntitlement, value) && value;
}
