/*
 * Decides when the baseband is asked for camp-only mode, as a state machine fed by client votes,
 * suspensions, baseband resets, registration changes and one timer. Votes, suspensions and resets
 * are recorded in members first and then raised as events; the handler of the present state reads
 * those members and returns the next state. Entering a state sends the camp request and sets the
 * timer. A request that brings no registration in time leads to a back-off measured from
 * fTimeOfRequest. Handlers run with fMutex held and lock it again, so it must be recursive.
 */
#include "geofixd/Daemon/Providers/Location/GPS/GXCampOnlyHelper.h"

#include <bit>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/GXTelephonyService.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/telephony/BasebandController.h"

namespace {
constexpr const char* kCategory = "Generic";
constexpr double kNever = plat::RunLoopTimer::kNever;

// The client manager sits in a library above this one: it is reached by its
// vended name with the notifier's own client over its plain types, as the
// location controller does.
using ManagerClient = GXNotifier<GXClientManager_Type::Notification, GXClientManager_Type::NotificationData, char,
                                 char>::Client;
constexpr const char* kClientManagerService = "GXClientManager";
}  // namespace

// Takes a plain integer, so a value outside the enum can still be logged, as UnknownState.
const char* GXCampOnlyHelper::stateName(int32_t state) {
  switch (state) {
    case kStateNotInitialized: return "kStateNotInitialized";
    case kStateNotCamped: return "kStateNotCamped";
    case kStateCamped: return "kStateCamped";
    case kStateWaitForCamped: return "kStateWaitForCamped";
    case kStateWaitForNotCamped: return "kStateWaitForNotCamped";
    case kStateBackingOff: return "kStateBackingOff";
    case kStateSuspended: return "kStateSuspended";
    case kStateBasebandInReset: return "kStateBasebandInReset";
    default: return "UnknownState";
  }
}

const char* GXCampOnlyHelper::eventName(int32_t event) {
  switch (event) {
    case kEventNotInitialized: return "kEventNotInitialized";
    case kEventEnter: return "kEventEnter";
    case kEventExit: return "kEventExit";
    case kEventVotesChanged: return "kEventVotesChanged";
    case kEventBackoffTimer: return "kEventBackoffTimer";
    case kEventTelephonyNotification: return "kEventTelephonyNotification";
    case kEventSuspend: return "kEventSuspend";
    case kEventBasebandReset: return "kEventBasebandReset";
    default: return "UnknownEvent";
  }
}

// ---- construction ---------------------------------------------------------------------

GXCampOnlyHelper::GXCampOnlyHelper(GXSilo* silo)
    : fMutex("GXCampOnlyHelper", true, true), fSilo(silo), fGuard(std::make_shared<Guard>()) {
  // The timer and baseband callbacks reach the helper through this shared guard, which they hold
  // weakly. A callback that arrives after destruction finds the guard gone or its pointer null.
  fGuard->helper = this;
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "CAMP: camping helper alive\n");
  auto settings = GXDaemonSettings::instance();
  bool fake = false;
  if (settings->get("FakeTimeoutCampOnly", fake, -1)) fFakeTimeout = fake;
  if (fFakeTimeout) {
    GXLOG(kCategory, kGXLogWarning, "CAMP: FakeTimeoutCampOnly,%d. All camping requests will timeout without camping!\n",
          fFakeTimeout ? 1 : 0);
  }
  int seconds = 0;
  // Zero and negative settings are ignored, which leaves the duration the member already has.
  if (settings->get("CampOnlyFakeScreenBackOffDuration", seconds, -1) && seconds > 0) fScreenBackOffDuration = seconds;
  seconds = 0;
  if (settings->get("CampOnlyFakeGpsBackOffDuration", seconds, -1) && seconds > 0) fGpsBackOffScreenDuration = seconds;
  GXLOG(kCategory, kGXLogStatus, "CAMP: fScreenBackOffDuration,%lf,fGpsBackOffScreenDuration,%lf\n",
        fScreenBackOffDuration, fGpsBackOffScreenDuration);
  bool disabled = false;
  if (settings->get("GpsDisableCampOnly", disabled, -1)) {
    GXLOG(kCategory, kGXLogStatus, "CAMP: DisableCampOnly = %d\n", disabled ? 1 : 0);
  }
  const bool supported = GXPlatformInfo::instance().supportsCampOnly();
  bool ignoreHardware = false;
  settings->get("GpsCampOnlyIgnoreHW", ignoreHardware, -1);
  // The disabling setting wins over everything. Unsupported hardware with GpsCampOnlyIgnoreHW set
  // gives enable = 1; add GpsDisableCampOnly and it is 0 again.
  const bool enable = !disabled && (supported || ignoreHardware);
  GXLOG(kCategory, kGXLogStatus, "CAMP: hw support = [%d], ignore hw = [%d], enable = [%d]\n", supported ? 1 : 0,
        ignoreHardware ? 1 : 0, enable ? 1 : 0);
  if (enable) {
    setupStateHandlers();
    // The first state is assigned directly because handleEvent can only leave a state that has a
    // handler, and kStateNotInitialized has none. The enter event then clears any camp-only mode
    // still set in the baseband, and moves on to kStateNotCamped if the device isn't registered.
    fState = kStateWaitForNotCamped;
    handleEvent(kEventEnter);
    setupBackoffTimer(kNever);
    // Must be set before the call below: registerForNotifications returns without registering
    // while this flag is false, and enableCamping itself writes the flag only at its end.
    fCampingEnabled = true;
    enableCamping(true);
  } else {
    fCampingEnabled = false;
    // Hardware that could have the mode is told to leave it even though camping is disabled; other
    // hardware gets no request here.
    if (supported || ignoreHardware) enableCamping(false);
  }
}

GXCampOnlyHelper::~GXCampOnlyHelper() {
  GXMutexGuard guard(fMutex);
  // The outside callbacks read this pointer inside the silo and without fMutex, so the helper has
  // to be destroyed in the silo as well.
  fGuard->helper = nullptr;
  enableCamping(false);
  if (fBackoffTimer) {
    // The run loop holds the timer too, so dropping our reference alone would leave it scheduled.
    fBackoffTimer->invalidate();
    plat::RunLoop::main().removeTimer(fBackoffTimer);
    fBackoffTimer.reset();
  }
  // unregisterForNotifications keeps this client, whose callback captures this, so it has to be
  // dropped here.
  fTelephonyClient.reset();
}

// Until this has run fHandlers is empty, and handleEvent then logs an error and changes nothing. A
// new state needs an entry here or transitions to it are refused.
void GXCampOnlyHelper::setupStateHandlers() {
  GXMutexGuard guard(fMutex);
  fHandlers[kStateNotCamped] = &GXCampOnlyHelper::handleState_kStateNotCamped;
  fHandlers[kStateCamped] = &GXCampOnlyHelper::handleState_kStateCamped;
  fHandlers[kStateWaitForCamped] = &GXCampOnlyHelper::handleState_kStateWaitForCamped;
  fHandlers[kStateWaitForNotCamped] = &GXCampOnlyHelper::handleState_kStateWaitForNotCamped;
  fHandlers[kStateBackingOff] = &GXCampOnlyHelper::handleState_kStateBackingOff;
  fHandlers[kStateSuspended] = &GXCampOnlyHelper::handleState_kStateSuspended;
  fHandlers[kStateBasebandInReset] = &GXCampOnlyHelper::handleState_kStateBasebandInReset;
}

// ---- the machine ----------------------------------------------------------------------

void GXCampOnlyHelper::logEntry(CampingEvent event) const {
  GXLOG(kCategory, kGXLogStatus, "CAMP: state,%s,%d,event,%s,%d\n", stateName(fState), static_cast<int>(fState),
        eventName(event), static_cast<int>(event));
}

// Runs one event: the present handler picks the next state, then gets kEventExit, and the next one
// gets kEventEnter. What a handler returns for those two is ignored, so a handler that wants to
// move on while being entered must raise a nested event. Example: a vote in kStateNotCamped enters
// kStateWaitForCamped; if the device is already registered, that entry raises a telephony event
// which goes on to kStateCamped before the outer call returns.
GXCampOnlyHelper::CampingState GXCampOnlyHelper::handleEvent(CampingEvent event) {
  GXMutexGuard guard(fMutex);
  logEntry(event);
  auto current = fHandlers.find(fState);
  if (current == fHandlers.end()) {
    GXLOG_ERROR("CAMP: no handler defined for state %d\n", static_cast<int>(fState));
    return fState;
  }
  // Kept apart from fState, which a nested event may change while the handler runs.
  const CampingState started = fState;
  const CampingState next = (this->*(current->second))(event);
  // A handler that raised a nested event returns the state it started in:
  // the nested transition stands and this call makes none.
  if (next == started) return fState;
  // Looked up before the exit event, so that an unknown target leaves the machine wholly in its
  // old state.
  auto following = fHandlers.find(next);
  if (following == fHandlers.end()) {
    GXLOG_ERROR("CAMP: no handler defined for state %d\n", static_cast<int>(next));
    return fState;
  }
  (this->*(current->second))(kEventExit);
  // Has to come before the enter event: nested events raised during entry are dispatched by fState
  // and must find the new handler.
  fState = next;
  (this->*(following->second))(kEventEnter);
  // The state entered by this call; nested events during entry may have taken fState further, so
  // state() is the reading to rely on.
  return next;
}

GXCampOnlyHelper::CampingState GXCampOnlyHelper::handleState_kStateNotCamped(CampingEvent event) {
  GXMutexGuard guard(fMutex);
  logEntry(event);
  const CampingState stay = kStateNotCamped;
  switch (event) {
    case kEventEnter:
      setupBackoffTimer(kNever);
      return stay;
    case kEventVotesChanged:
      // Suspension is tested before the votes. A vote cast meanwhile is still recorded and is
      // counted again when the suspension ends.
      if (fSuspend) return kStateSuspended;
      return haveEnoughVotesForCamping() ? kStateWaitForCamped : stay;
    case kEventBackoffTimer:
      GXLOG(kCategory, kGXLogWarning, "CAMP: backoff timer expiry not expected\n");
      setupBackoffTimer(kNever);
      return stay;
    case kEventTelephonyNotification:
      isCamped();
      return stay;
    case kEventSuspend:
      if (fBasebandInReset) return kStateBasebandInReset;
      return fSuspend ? kStateSuspended : stay;
    case kEventBasebandReset:
      return fBasebandInReset ? kStateBasebandInReset : stay;
    default:
      return stay;
  }
}

GXCampOnlyHelper::CampingState GXCampOnlyHelper::handleState_kStateCamped(CampingEvent event) {
  GXMutexGuard guard(fMutex);
  logEntry(event);
  const CampingState stay = kStateCamped;
  switch (event) {
    case kEventEnter:
      // This stamp marks the request as a success: backOffInEffect compares it with
      // fTimeOfRequest.
      fLastCampedTime = GXCommonGetCurrentReferenceTime();
      // Stops the camp wait armed by kStateWaitForCamped, which would otherwise expire in this
      // state.
      setupBackoffTimer(kNever);
      return stay;
    case kEventVotesChanged:
      if (fSuspend) return kStateSuspended;
      return haveEnoughVotesForCamping() ? stay : kStateWaitForNotCamped;
    case kEventBackoffTimer:
      GXLOG(kCategory, kGXLogWarning, "CAMP: backoff timer expiry not expected\n");
      setupBackoffTimer(kNever);
      return stay;
    case kEventTelephonyNotification:
      // Loss of registration is only logged. The votes still stand, so the machine stays here
      // until a vote, suspension or reset moves it.
      if (!isCamped()) GXLOG(kCategory, kGXLogWarning, "CAMP: device NOT camped when supposed to Camp\n");
      return stay;
    case kEventSuspend:
      if (fSuspend) return kStateSuspended;
      return fBasebandInReset ? kStateBasebandInReset : stay;
    case kEventBasebandReset:
      return fBasebandInReset ? kStateBasebandInReset : stay;
    default:
      return stay;
  }
}

GXCampOnlyHelper::CampingState GXCampOnlyHelper::handleState_kStateWaitForCamped(CampingEvent event) {
  GXMutexGuard guard(fMutex);
  logEntry(event);
  const CampingState stay = kStateWaitForCamped;
  switch (event) {
    case kEventEnter:
      // Taken before anything that can enter kStateCamped, since that state's stamp must be later
      // than this one to count as success. A failed wait also measures its back-off from here, not
      // from the moment the timer fires.
      fTimeOfRequest = GXCommonGetCurrentReferenceTime();
      // A camp stamped at or after this request came before it, under a clock
      // since set back: it would pass for this request's success.
      if (fLastCampedTime >= fTimeOfRequest) fLastCampedTime = -1;
      requestCamping(true);
      setupBackoffTimer(kCampWaitSeconds);
      GXLOG(kCategory, kGXLogStatus, "CAMP: timeOfRequest,%lf,waiting,%lf\n", fTimeOfRequest, kCampWaitSeconds);
      // A device that is registered already may send no further change notification, and the
      // machine would sit here until the timer. The nested event checks again and makes the move
      // at once.
      if (isCamped()) {
        GXLOG(kCategory, kGXLogStatus, "CAMP: already camped. faking telephony notification\n");
        handleEvent(kEventTelephonyNotification);
      }
      return stay;
    case kEventVotesChanged:
      if (fSuspend) return kStateSuspended;
      return haveEnoughVotesForCamping() ? stay : kStateWaitForNotCamped;
    case kEventBackoffTimer:
      // A last look before giving up: the registration may have come without its notification
      // being handled yet.
      if (isCamped()) return kStateCamped;
      GXLOG(kCategory, kGXLogStatus, "CAMP: device failed to camp. backing off\n");
      // Entering kStateBackingOff withdraws the camp request, so the baseband isn't left trying
      // during the back-off.
      return kStateBackingOff;
    case kEventTelephonyNotification:
      if (isCamped()) return kStateCamped;
      GXLOG(kCategory, kGXLogStatus, "CAMP: device NOT camped when supposed to Camp. WAITING\n");
      return stay;
    case kEventSuspend:
      if (fBasebandInReset) return kStateBasebandInReset;
      return fSuspend ? kStateSuspended : stay;
    case kEventBasebandReset:
      return fBasebandInReset ? kStateBasebandInReset : stay;
    default:
      return stay;
  }
}

GXCampOnlyHelper::CampingState GXCampOnlyHelper::handleState_kStateWaitForNotCamped(CampingEvent event) {
  GXMutexGuard guard(fMutex);
  logEntry(event);
  const CampingState stay = kStateWaitForNotCamped;
  switch (event) {
    case kEventEnter:
      requestCamping(false);
      // This wait has no time limit; it also cancels the camp wait when the votes are withdrawn
      // halfway through it.
      setupBackoffTimer(kNever);
      // As with camping, a device that is off the cell already has no change to report, so the
      // event is raised by hand to reach kStateNotCamped.
      if (!isCamped()) {
        GXLOG(kCategory, kGXLogStatus, "CAMP: already un-camped. faking telephony notification\n");
        handleEvent(kEventTelephonyNotification);
      }
      return stay;
    case kEventVotesChanged:
      if (fSuspend) return kStateSuspended;
      return haveEnoughVotesForCamping() ? kStateWaitForCamped : stay;
    case kEventBackoffTimer:
      GXLOG(kCategory, kGXLogWarning, "CAMP: timer expiry not expected\n");
      return stay;
    case kEventTelephonyNotification:
      // The test is registration on a cell, not the mode that was requested: the state holds for
      // as long as the device is registered.
      if (isCamped()) return stay;
      GXLOG(kCategory, kGXLogStatus, "CAMP: uncamped at %lf\n", GXCommonGetCurrentReferenceTime());
      return kStateNotCamped;
    case kEventSuspend:
      return fSuspend ? kStateSuspended : stay;
    case kEventBasebandReset:
      return fBasebandInReset ? kStateBasebandInReset : stay;
    default:
      return stay;
  }
}

GXCampOnlyHelper::CampingState GXCampOnlyHelper::handleState_kStateBackingOff(CampingEvent event) {
  GXMutexGuard guard(fMutex);
  logEntry(event);
  const CampingState stay = kStateBackingOff;
  switch (event) {
    case kEventEnter:
      // No timer marks the end of a back-off. The machine leaves on the first vote, or on a
      // notification that finds the device registered, once the time has passed.
      setupBackoffTimer(kNever);
      requestCamping(false);
      return stay;
    case kEventVotesChanged:
      // Needs a vote and an elapsed back-off; when the votes are withdrawn the state simply stays,
      // as the request to leave the mode went out on entry.
      return haveEnoughVotesForCamping() && !backOffInEffect() ? kStateWaitForCamped : stay;
    case kEventTelephonyNotification:
      if (isCamped()) {
        GXLOG(kCategory, kGXLogStatus, "CAMP: device camped when backing off. Celluar data on?\n");
        // The nested event applies the same two conditions, so registration by itself doesn't cut
        // a back-off short. Returning stay afterwards lets a nested transition stand.
        handleEvent(kEventVotesChanged);
      }
      return stay;
    case kEventSuspend:
      return fSuspend ? kStateSuspended : stay;
    case kEventBasebandReset:
      return fBasebandInReset ? kStateBasebandInReset : stay;
    default:
      return stay;
  }
}

GXCampOnlyHelper::CampingState GXCampOnlyHelper::handleState_kStateSuspended(CampingEvent event) {
  GXMutexGuard guard(fMutex);
  logEntry(event);
  const CampingState stay = kStateSuspended;
  switch (event) {
    case kEventEnter:
      setupBackoffTimer(kNever);
      requestCamping(false);
      return stay;
    case kEventVotesChanged:
      if (fSuspend) return stay;
      // A suspension doesn't wipe out a failed attempt: if its back-off is still running it is
      // resumed here, before the votes are looked at.
      if (backOffInEffect()) return kStateBackingOff;
      // Without votes the way out goes through kStateWaitForNotCamped, which checks that the
      // device really is off the cell before resting.
      return haveEnoughVotesForCamping() ? kStateWaitForCamped : kStateWaitForNotCamped;
    case kEventSuspend:
      // The event is raised for each change of reason, so the flag decides: still set with one
      // reason left, it keeps the state; clear, the votes choose where to go.
      if (!fSuspend) handleEvent(kEventVotesChanged);
      return stay;
    case kEventBasebandReset:
      return fBasebandInReset ? kStateBasebandInReset : stay;
    default:
      return stay;
  }
}

GXCampOnlyHelper::CampingState GXCampOnlyHelper::handleState_kStateBasebandInReset(CampingEvent event) {
  GXMutexGuard guard(fMutex);
  logEntry(event);
  const CampingState stay = kStateBasebandInReset;
  switch (event) {
    case kEventEnter:
      // No camp request is sent on entry, since requestCamping drops them during a reset.
      // Whichever state follows the reset sends its own.
      setupBackoffTimer(kNever);
      return stay;
    case kEventVotesChanged:
      if (fBasebandInReset) return stay;
      // The same way out as from kStateSuspended: a running back-off first, then the votes.
      if (backOffInEffect()) return kStateBackingOff;
      return haveEnoughVotesForCamping() ? kStateWaitForCamped : kStateWaitForNotCamped;
    case kEventBasebandReset:
      // The end of the reset is treated as a vote change, so votes cast during it take effect now.
      if (!fBasebandInReset) handleEvent(kEventVotesChanged);
      return stay;
    default:
      return stay;
  }
}

// ---- queries and actions --------------------------------------------------------------

void GXCampOnlyHelper::requestCamping(bool camp) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "CAMP: fBasebandInReset,%d,fSuspend,%d,num votes,%d,camp,%d\n",
        fBasebandInReset ? 1 : 0, fSuspend ? 1 : 0, getNumVotes(), camp ? 1 : 0);
  // Dropped and not queued: the transition made when the reset ends issues a fresh request.
  if (fBasebandInReset) {
    GXLOG(kCategory, kGXLogStatus, "CAMP: baseband in reset. ignoring camp request [%d] \n", camp ? 1 : 0);
    return;
  }
  bool result = false;
  // Suspension overrides the caller: a request to camp made while fSuspend is set is sent as a
  // request to leave the mode.
  if (!camp || fSuspend) {
    GXTelephonyService::doSync([&](GXTelephonyService* telephony) {
      result = telephony != nullptr && telephony->setCampOnlyMode(false);
    });
  } else if (fFakeTimeout) {
    // Reports success without contacting the baseband. As isCamped also answers false in this
    // mode, each attempt runs into the timer and ends in kStateBackingOff.
    result = true;
  } else {
    GXTelephonyService::doSync([&](GXTelephonyService* telephony) {
      result = telephony != nullptr && telephony->setCampOnlyMode(true);
    });
  }
  // The result is only logged. The machine learns whether camping worked from isCamped, not from
  // here.
  GXLOG(kCategory, kGXLogStatus, "CAMP: camp request [%d] [%s]\n", camp ? 1 : 0, result ? "succeeded" : "failed");
}

bool GXCampOnlyHelper::isCamped() {
  GXMutexGuard guard(fMutex);
  if (fFakeTimeout) return false;
  bool registered = false;
  GXTelephonyService::doSync([&](GXTelephonyService* telephony) {
    // Without a telephony service the device counts as not registered, so a camp attempt times out
    // and a wait to un-camp ends at once.
    registered = telephony != nullptr && telephony->getIsRegisteredOnCell();
  });
  return registered;
}

// Each client has one slot holding its latest vote, so repeated votes don't add up: screen yes,
// screen yes, GPS yes makes 2, and one screen no brings it to 1. A slot with a negative time isn't
// counted.
int GXCampOnlyHelper::getNumVotes() {
  GXMutexGuard guard(fMutex);
  int votes = 0;
  for (const Vote& vote : fVotes)
    if (vote.time >= 0 && vote.camp) ++votes;
  return votes;
}

bool GXCampOnlyHelper::haveEnoughVotesForCamping() {
  GXMutexGuard guard(fMutex);
  const int votes = getNumVotes();
  GXLOG(kCategory, kGXLogStatus, "CAMP: numVotes,%d\n", votes);
  return votes > 0;
}

// Tells whether the last camp request failed too recently to try again. Example with a screen vote
// and a screen duration of 60: a request at 1000 with no camp since gives true at 1030 (elapsed
// 30) and false at 1060, where the comparison is strict. A camp stamped 1005 gives false at once.
bool GXCampOnlyHelper::backOffInEffect() {
  GXMutexGuard guard(fMutex);
  const double now = GXCommonGetCurrentReferenceTime();
  if (now < 0) {
    GXLOG_ERROR("CAMP: negative times timeNow,%lf\n", now);
    return false;
  }
  // A negative time means that no request has been made yet.
  if (fTimeOfRequest < 0) {
    GXLOG(kCategory, kGXLogStatus, "CAMP: never camped or not failed in last attempt. not backing off\n");
    return false;
  }
  if (fLastCampedTime > 0 && fLastCampedTime > fTimeOfRequest) {
    GXLOG(kCategory, kGXLogStatus, "CAMP: last request succeeded. NOT backing off\n");
    return false;
  }
  // A request stamped ahead of now (the clock set back since) holds no
  // back-off: it would otherwise last for as long as the clock went back.
  const double elapsed = now - fTimeOfRequest;
  // A GPS vote settles the matter alone, even against a longer screen duration. With 10 for GPS,
  // 60 for the screen, both voting and 20 elapsed, this answers false.
  if (fVotes[kCampingClientGps].camp) {
    const bool backingOff = elapsed >= 0 && elapsed < fGpsBackOffScreenDuration;
    GXLOG(kCategory, kGXLogStatus, "CAMP: client,%d,timeSinceLastRequest,%lf,backoff,%lf. %s backing off\n", 1, elapsed,
          fGpsBackOffScreenDuration, backingOff ? "" : "NOT");
    return backingOff;
  }
  // Without a vote from either client nothing is held back, whatever the elapsed time.
  if (fVotes[kCampingClientScreen].camp && elapsed >= 0 && elapsed < fScreenBackOffDuration) {
    GXLOG(kCategory, kGXLogStatus, "CAMP: client,%d,timeSinceLastRequest,%lf,backoff,%lf. backing off\n", 0, elapsed,
          fScreenBackOffDuration);
    return true;
  }
  GXLOG(kCategory, kGXLogStatus, "CAMP: not backing off\n");
  return false;
}

// Arms or disarms the single timer; arming it again replaces the earlier date. At time 1000 a
// value of 10 sets the date 1010, while zero, a negative value or kNever disarms it.
void GXCampOnlyHelper::setupBackoffTimer(double seconds) {
  GXMutexGuard guard(fMutex);
  if (!fBackoffTimer) {
    // The run loop can outlive both helper and silo, so the callback holds weak references and
    // keeps neither alive.
    std::weak_ptr<Guard> weakGuard = fGuard;
    std::weak_ptr<GXSilo> weakSilo = fSilo ? fSilo->weak_from_this() : std::weak_ptr<GXSilo>();
    // One-shot: after it fires the timer reads never until it is armed again.
    fBackoffTimer = plat::RunLoopTimer::create(kNever, 0, [weakGuard, weakSilo](plat::RunLoopTimer& timer) {
      std::shared_ptr<GXSilo> silo = weakSilo.lock();
      if (!silo) return;
      silo->assertOutside();
      // The timer fires on the main run loop, so the work is taken into the silo, and only there
      // is the helper's pointer checked and used.
      silo->sync([&] {
        std::shared_ptr<Guard> g = weakGuard.lock();
        if (g && g->helper) g->helper->onBackoffTimer(&timer);
      });
    });
    if (!fBackoffTimer) return;
    plat::RunLoop::main().addTimer(fBackoffTimer);
  }
  if (seconds > 0 && seconds < kNever) {
    GXLOG(kCategory, kGXLogStatus, "CAMP: backoff timer set for %lf seconds later\n", seconds);
    // The date is absolute and on the same clock as fTimeOfRequest.
    fBackoffTimer->setNextFireDate(GXCommonGetCurrentReferenceTime() + seconds);
  } else {
    GXLOG(kCategory, kGXLogStatus, "CAMP: backoff timer disabled\n");
    fBackoffTimer->setNextFireDate(kNever);
  }
}

// ---- votes, suspension, enabling ------------------------------------------------------

void GXCampOnlyHelper::voteForCamping(CampingClient_Type client, bool camp) {
  GXMutexGuard guard(fMutex);
  if (!fCampingEnabled) {
    GXLOG(kCategory, kGXLogStatus, "CAMP: camping disabled. ignoring camping request\n");
    return;
  }
  GXLOG(kCategory, kGXLogStatus, "CAMP: request camping %d for client %d\n", camp ? 1 : 0, static_cast<int>(client));
  // Checked before fVotes is indexed with the value below.
  if (client != kCampingClientScreen && client != kCampingClientGps) {
    GXLOG_ERROR("CAMP: invalid client type [%d]. Ignoring camp request\n", static_cast<int>(client));
    return;
  }
  // The event is raised even when the vote is the same as before. A repeated vote is thus what can
  // lead out of a back-off that has run out.
  fVotes[client] = Vote{GXCommonGetCurrentReferenceTime(), camp};
  handleEvent(kEventVotesChanged);
}

// Camping is suspended while at least one reason holds. Each reason is one bit, so repeating it
// changes nothing and clearing it once is enough. With airplane mode on and location services off,
// turning airplane mode off clears one bit, and fSuspend stays true until location services
// return.
void GXCampOnlyHelper::suspendCamping(bool suspend, CampingSuspendReason reason) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "CAMP: suspend request [%d] with reason [%d]\n", suspend ? 1 : 0,
        static_cast<int>(reason));
  if (reason != kSuspendReasonLocationServices && reason != kSuspendReasonAirplaneMode) {
    GXLOG_ERROR("CAMP: INVALID suspend reason [%d] \n", static_cast<int>(reason));
    return;
  }
  const unsigned bit = 1u << reason;
  fSuspendReasons = suspend ? (fSuspendReasons | bit) : (fSuspendReasons & ~bit);
  GXLOG(kCategory, kGXLogStatus, "CAMP: suspend reason count [%zu]\n", static_cast<size_t>(std::popcount(fSuspendReasons)));
  // Updated before the event, because the handlers read the flag and not the event to tell a
  // suspension from its end.
  fSuspend = fSuspendReasons != 0;
  handleEvent(kEventSuspend);
}

void GXCampOnlyHelper::basebandInReset(bool inReset) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "CAMP: baseband in reset [%d]\n", inReset ? 1 : 0);
  // Repeated messages are dropped, so the machine sees an event only for a real change.
  if (inReset == fBasebandInReset) return;
  fBasebandInReset = inReset;
  handleEvent(kEventBasebandReset);
}

void GXCampOnlyHelper::enableCamping(bool requested) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "CAMP: fCampingEnabled = %d, requested = %d\n", fCampingEnabled ? 1 : 0,
        requested ? 1 : 0);
  if (requested) {
    // Registration comes before the votes are counted: it may find airplane mode on and suspend
    // the machine, and the vote event must already see that.
    registerForNotifications();
    handleEvent(kEventVotesChanged);
  } else {
    // Sent directly and not through a state, so it also works when no handlers have been set up.
    requestCamping(false);
    unregisterForNotifications();
  }
  fCampingEnabled = requested;
}

void GXCampOnlyHelper::updateCampingStatus_deprecated(bool) { GXLOG_ERROR("CAMP: using deprecated api\n"); }

// ---- registrations --------------------------------------------------------------------

void GXCampOnlyHelper::registerForNotifications() {
  GXMutexGuard guard(fMutex);
  if (!fCampingEnabled) {
    GXLOG(kCategory, kGXLogStatus, "CAMP: camping disabled. Not registering for screen notifications\n");
    return;
  }
  // Needs a silo that exists and is owned by a shared_ptr. Each block below is skipped when its
  // client is present, so a second call adds only what is missing.
  std::shared_ptr<GXSilo> silo = fSilo->shared_from_this();
  if (!fDaemonStatusClient) {
    auto client = GXDaemonStatus_Type::Client::create(
        [this](int32_t, const GXDaemonStatus_Type::Notification& n, const GXDaemonStatus_Type::NotificationData& d,
               void*) {
          fSilo->assertInside();
          onDaemonStatusNotification(n, d);
        },
        this, silo);
    if (client) {
      client->registerForNotification(GXDaemonStatus_Type::kNotificationLockScreen);
      client->registerForNotification(GXDaemonStatus_Type::kNotificationAirplaneMode);
      GXLOG(kCategory, kGXLogStatus, "CAMP: registering for screen notificaitons with client [%p]\n",
            static_cast<void*>(client.get()));
      fDaemonStatusClient = std::move(client);
      // Airplane mode is published only when it changes, never remembered:
      // a helper made while it is on would otherwise camp with the radio off.
      bool airplane = false;
      GXDaemonStatus::doSync([&](GXDaemonStatus* status) {
        if (status) status->getAirplaneMode(airplane);
      });
      if (airplane) {
        GXLOG(kCategory, kGXLogStatus, "CAMP: airplane mode turned [%s]\n", "ON");
        // Raises kEventSuspend straight away, so handlers and first state must be in place before
        // registration, as the constructor sees to.
        suspendCamping(true, kSuspendReasonAirplaneMode);
      }
    }
  }
  if (!fBaseband) {
    fBaseband = plat::telephony::BasebandController::create();
    if (!fBaseband) {
      GXLOG_ERROR("CAMP: couldn't get telephony reference\n");
    } else {
      // These messages arrive outside the silo, unlike those of the other clients, so they take
      // the weak guard and hop in the same manner as the timer.
      std::weak_ptr<Guard> weakGuard = fGuard;
      std::weak_ptr<GXSilo> weakSilo = silo;
      void* service = fBaseband.get();
      const bool registered = fBaseband->registerForMessages([weakGuard, weakSilo, service](uint32_t type, int64_t arg) {
        std::shared_ptr<GXSilo> s = weakSilo.lock();
        if (!s) return;
        s->assertOutside();
        s->sync([&] {
          std::shared_ptr<Guard> g = weakGuard.lock();
          if (g && g->helper) g->helper->onBaseBandMessage(service, type, arg);
        });
      });
      if (!registered) GXLOG_ERROR("CAMP: Could not register for baseband state!");
    }
  }
  // If the service isn't enabled the member stays null, and the next registration looks again.
  if (!fClientManagerClient && GXServiceVendor::isServiceEnabled(kClientManagerService)) {
    auto client = std::make_unique<ManagerClient>(
        kClientManagerService, silo,
        [this](int32_t, const GXClientManager_Type::Notification& n, const GXClientManager_Type::NotificationData& d,
               void*) {
          fSilo->assertInside();
          onManagerNotification(n, d);
        },
        this);
    client->registerForNotification(GXClientManager_Type::kNotificationLocationServicesStatus);
    GXLOG(kCategory, kGXLogStatus, "CAMP: got location service notification client [%p]\n",
          static_cast<void*>(client.get()));
    fClientManagerClient = std::move(client);
  }
  if (!fTelephonyClient) {
    fTelephonyClient = GXTelephonyService_Type::Client::create(
        [this](int32_t, const GXTelephonyService_Type::Notification& n, const GXTelephonyService_Type::NotificationData&,
               void*) {
          fSilo->assertInside();
          onTelephonyNotification(n);
        },
        this, silo);
    if (fTelephonyClient) {
      fTelephonyClient->registerForNotification(
          GXTelephonyService_Type::Notification(GXTelephonyService::kRegistrationStatusChangedNotification), 0);
    }
  }
}

// Drops three of the four clients; the telephony client stays until the destructor.
void GXCampOnlyHelper::unregisterForNotifications() {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus,
        "CAMP: unregistering for notificaitons with screen client [%p], telephony ref [%p], manager client [%p]\n",
        static_cast<void*>(fDaemonStatusClient.get()), static_cast<void*>(fBaseband.get()),
        static_cast<void*>(fClientManagerClient.get()));
  fDaemonStatusClient.reset();
  fBaseband.reset();
  fClientManagerClient.reset();
}

// ---- event sources --------------------------------------------------------------------

void GXCampOnlyHelper::onDaemonStatusNotification(const GXDaemonStatus_Type::Notification& notification,
                                                  const GXDaemonStatus_Type::NotificationData& data) {
  GXLOG(kCategory, kGXLogStatus, "CAMP: got daemon status notification\n");
  if (notification == GXDaemonStatus_Type::kNotificationAirplaneMode) {
    GXLOG(kCategory, kGXLogStatus, "CAMP: airplane mode turned [%s]\n", data.boolean ? "ON" : "OFF");
    suspendCamping(data.boolean, kSuspendReasonAirplaneMode);
  } else if (notification == GXDaemonStatus_Type::kNotificationLockScreen) {
    GXLOG(kCategory, kGXLogStatus, "CAMP: display [%s]\n", data.boolean ? "locked" : "unlocked");
    // An unlocked display is a vote to camp, a locked one withdraws it.
    voteForCamping(kCampingClientScreen, !data.boolean);
  }
}

void GXCampOnlyHelper::onManagerNotification(const GXClientManager_Type::Notification& notification,
                                             const GXClientManager_Type::NotificationData& data) {
  GXLOG(kCategory, kGXLogStatus, "CAMP: got manager notification with data ref This [0x%p]\n",
        static_cast<void*>(this));
  // Other notifications of the manager must not reach the line below, which would read a state
  // they may not carry.
  if (notification != GXClientManager_Type::kNotificationLocationServicesStatus) return;
  // Only 1 is enabled: 2 is location services made unavailable by the carrier.
  const bool enabled = data.locationServicesState == kGXLocationServicesEnabled;
  GXLOG(kCategory, kGXLogStatus, "CAMP: location service status enabled [%d]\n", enabled ? 1 : 0);
  suspendCamping(!enabled, kSuspendReasonLocationServices);
}

void GXCampOnlyHelper::onTelephonyNotification(const GXTelephonyService_Type::Notification& notification) {
  const std::string name = notification.name();
  GXLOG(kCategory, kGXLogStatus, "CAMP: received VK notification %s\n", name.c_str());
  GXMutexGuard guard(fMutex);
  if (name == GXTelephonyService::kRegistrationStatusChangedNotification) handleEvent(kEventTelephonyNotification);
}

void GXCampOnlyHelper::onBaseBandMessage(void*, uint32_t messageType, int64_t) {
  // A caller outside the silo is sent through it and the call repeated there. The service and the
  // argument are replaced by null and 0, as neither is used.
  if (fSilo && !fSilo->isInside()) {
    fSilo->sync([&] { onBaseBandMessage(nullptr, messageType, 0); });
    return;
  }
  if (messageType == plat::telephony::kBasebandResetStarted) {
    basebandInReset(true);
  } else if (messageType == plat::telephony::kBasebandResetEnded) {
    basebandInReset(false);
  } else {
    GXLOG(kCategory, kGXLogWarning, "CAMP: Unknown baseband message %u\n", messageType);
  }
}

void GXCampOnlyHelper::onBackoffTimer(plat::RunLoopTimer*) {
  // The timer's own callback is already inside; the hop serves a direct call from elsewhere.
  if (fSilo && !fSilo->isInside()) {
    fSilo->sync([&] { onBackoffTimer(nullptr); });
    return;
  }
  GXLOG(kCategory, kGXLogStatus, "CAMP: backoff timer fired\n");
  handleEvent(kEventBackoffTimer);
}

// ---- readings -------------------------------------------------------------------------

GXCampOnlyHelper::CampingState GXCampOnlyHelper::state() {
  GXMutexGuard guard(fMutex);
  return fState;
}

// Reads kNever both when the timer is disarmed and when it hasn't been created, so the two look
// alike to the caller.
double GXCampOnlyHelper::backoffTimerFireDate() {
  GXMutexGuard guard(fMutex);
  return fBackoffTimer ? fBackoffTimer->nextFireDate() : kNever;
}
