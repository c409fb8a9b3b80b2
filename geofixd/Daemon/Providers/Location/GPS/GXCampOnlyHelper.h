// GXCampOnlyHelper: decides when the cellular modem is asked into the
// telephony server's camp-only mode and when it leaves it; the modem counts as
// camped while it is registered on a cell. The screen client votes from the
// lock screen, the GPS client (the owner) through voteForCamping. Airplane
// mode (read once as the helper registers, then followed by its changes) and
// disabled location services suspend camping, a baseband reset pauses it. A
// seven-state machine sends the requests, waits up to 150 s for the modem to
// register, and backs off after a failed attempt (3600 s while only the
// screen votes, 600 s while the GPS client votes; both settable).
//
// A plain object of its owner's silo, made and destroyed there; no service
// creates one. Notifier callbacks arrive in that silo; the back-off timer (a
// run-loop timer) and the baseband controller's messages arrive on the main
// run loop and hop synchronously into the silo. One recursive mutex guards
// every field and is held across the state handlers, their synchronous calls
// into the telephony service's silo and nested handleEvent calls.
//
//   GXCampOnlyHelper helper(silo.get());
//   helper.voteForCamping(GXCampOnlyHelper::kCampingClientGps, true);
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/Core/GXClientManager_Type.h"
#include "geofixd/Shared/GXDaemonStatus_Type.h"
#include "geofixd/Shared/GXTelephonyService_Type.h"

class GXSilo;
class GXNotifierClientBase;
namespace plat {
class RunLoopTimer;
}
namespace plat::telephony {
class BasebandController;
}
namespace GXTelephonyService_Type {
class Client;
}

class GXCampOnlyHelper {
 public:
  enum CampingState : int32_t {
    kStateNotInitialized = -1,
    kStateNotCamped = 0,
    kStateCamped = 1,
    kStateWaitForCamped = 2,
    kStateWaitForNotCamped = 3,
    kStateBackingOff = 4,
    kStateSuspended = 5,
    kStateBasebandInReset = 6,
  };
  enum CampingEvent : int32_t {
    kEventNotInitialized = -1,
    kEventEnter = 0,
    kEventExit = 1,
    kEventVotesChanged = 2,
    kEventBackoffTimer = 3,
    kEventTelephonyNotification = 4,
    kEventSuspend = 5,
    kEventBasebandReset = 6,
  };
  enum CampingClient_Type : int32_t {
    kCampingClientScreen = 0,
    kCampingClientGps = 1,
  };
  enum CampingSuspendReason : int32_t {
    kSuspendReasonLocationServices = 0,
    kSuspendReasonAirplaneMode = 1,
  };

  static constexpr double kCampWaitSeconds = 150;
  static constexpr double kScreenBackOffSeconds = 3600;
  static constexpr double kGpsBackOffSeconds = 600;

  // Names as the log prints them; "UnknownState" / "UnknownEvent" otherwise.
  static const char* stateName(int32_t state);
  static const char* eventName(int32_t event);

  // `silo` is the owner's and outlives the helper.
  explicit GXCampOnlyHelper(GXSilo* silo);
  virtual ~GXCampOnlyHelper();
  GXCampOnlyHelper(const GXCampOnlyHelper&) = delete;
  GXCampOnlyHelper& operator=(const GXCampOnlyHelper&) = delete;

  void voteForCamping(CampingClient_Type client, bool camp);
  void suspendCamping(bool suspend, CampingSuspendReason reason);
  void enableCamping(bool requested);
  CampingState handleEvent(CampingEvent event);
  virtual void updateCampingStatus_deprecated(bool camped);
  void basebandInReset(bool inReset);

  // The platform callbacks: the timer's and the baseband's run on the main
  // run loop (outside the silo) and carry the work into it.
  void onBaseBandMessage(void* service, uint32_t messageType, int64_t argument);
  void onBackoffTimer(plat::RunLoopTimer* timer);
  void onDaemonStatusNotification(const GXDaemonStatus_Type::Notification& notification,
                                  const GXDaemonStatus_Type::NotificationData& data);
  void onManagerNotification(const GXClientManager_Type::Notification& notification,
                             const GXClientManager_Type::NotificationData& data);
  void onTelephonyNotification(const GXTelephonyService_Type::Notification& notification);

  // Readings for the owner's diagnostics (take the mutex).
  CampingState state();
  // The back-off timer's next fire date (reference time); never without one.
  double backoffTimerFireDate();

 protected:
  virtual CampingState handleState_kStateNotCamped(CampingEvent event);
  virtual CampingState handleState_kStateCamped(CampingEvent event);
  virtual CampingState handleState_kStateWaitForCamped(CampingEvent event);
  virtual CampingState handleState_kStateWaitForNotCamped(CampingEvent event);
  virtual CampingState handleState_kStateBackingOff(CampingEvent event);
  virtual CampingState handleState_kStateSuspended(CampingEvent event);
  virtual CampingState handleState_kStateBasebandInReset(CampingEvent event);
  virtual void registerForNotifications();
  virtual void unregisterForNotifications();
  virtual void setupStateHandlers();

  bool isCamped();
  int getNumVotes();
  bool haveEnoughVotesForCamping();
  bool backOffInEffect();
  void requestCamping(bool camp);
  void setupBackoffTimer(double seconds);

  struct Vote {
    double time = -1;  // -1: never voted
    bool camp = false;
  };
  using Handler = CampingState (GXCampOnlyHelper::*)(CampingEvent);

  BasicMutex fMutex;
  GXSilo* fSilo;
  bool fCampingEnabled = true;
  bool fSuspend = false;
  std::unique_ptr<GXNotifierClientBase> fDaemonStatusClient;
  bool fBasebandInReset = false;
  Vote fVotes[2];
  unsigned fSuspendReasons = 0;  // bit per CampingSuspendReason
  std::shared_ptr<plat::telephony::BasebandController> fBaseband;
  std::unique_ptr<GXNotifierClientBase> fClientManagerClient;
  std::unique_ptr<GXTelephonyService_Type::Client> fTelephonyClient;
  std::shared_ptr<plat::RunLoopTimer> fBackoffTimer;
  double fLastCampedTime = -1;
  double fTimeOfRequest = -1;
  bool fFakeTimeout = false;
  CampingState fState = kStateNotInitialized;
  double fScreenBackOffDuration = kScreenBackOffSeconds;
  double fGpsBackOffScreenDuration = kGpsBackOffSeconds;
  std::map<CampingState, Handler> fHandlers;

 private:
  // Cleared by the destructor, in the silo: late timer and baseband
  // callbacks find no helper.
  struct Guard {
    GXCampOnlyHelper* helper = nullptr;
  };
  void logEntry(CampingEvent event) const;
  std::shared_ptr<Guard> fGuard;
};
