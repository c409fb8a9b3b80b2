// GXDaemonClientMotionHandlers: the session's answers to the motion family
// of client messages (capability queries, commands, subscriptions with their
// notifications, queries of recorded data), with their access rules.
//
// Owned by its GXDaemonClient, in the session's silo; every handler takes
// the session lock for its whole run. Answers travel in four forms: a reply
// under the request's name, an error reply {"MVErrorMessage": code} under
// the request's name, a named error reply under "kGXConnectionMessageError",
// and a one-off message (the name is subscribed for the one send only, so
// it passes the session's gate).
//
// Motion consent (isAuthorizedForMotionActivity) is decided at the first
// motion request and kept for the session: the entitlement
// "com.zarvo.geofixd.activity" authorizes without asking; otherwise the
// privacy-consent registry's answer for the pinned executable, where an
// undetermined answer records a pending request and counts as refused.
//
// Services that do not run on this device answer as absent (104 or 109,
// false in the availability answers) and never notify.
//
//   // from the message table, in the session's silo
//   motion->dispatch(message);
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Core/GXDaemonClient.h"
#include "geofixd/Shared/Motion/MVError.h"

class MVActivityAlarm;
class GXNotifierData;
class GXMotionStateOverride;
class GXSidebandOverrideMotionCoprocessor;
class GXMotionStateSimMotionCoprocessor;
class GXSidebandSensorFusionMotionCoprocessor;
struct GXMotionActivity;
struct GXOdometerEntry;
namespace GXMotionState_Type {
class Client;
}  // namespace GXMotionState_Type
namespace GXOdometerNotifier_Type {
class Client;
}  // namespace GXOdometerNotifier_Type
namespace GXOnBodyNotifier_Type {
class Client;
struct NotificationData;
}  // namespace GXOnBodyNotifier_Type
struct GXStepCountEntry;
namespace GXStepCountNotifier_Type {
class Client;
}  // namespace GXStepCountNotifier_Type
struct GXSedentaryAlarmData;
namespace GXSedentaryTimerNotifier_Type {
class Client;
}  // namespace GXSedentaryTimerNotifier_Type
namespace plat {
class ProcessTransaction;
namespace ipc {
class SharedMemoryRegion;
}  // namespace ipc
}  // namespace plat

class GXDaemonClientMotionHandlers {
 public:
  using MessageRef = GXDaemonClient::MessageRef;
  using Handler = void (GXDaemonClientMotionHandlers::*)(const MessageRef&);

  // The motion error codes (MVError) go under this key.
  static constexpr const char* kErrorKey = "MVErrorMessage";
  static constexpr const char* kNamedErrorMessage = "kGXConnectionMessageError";
  // The session's one region for sensor-recorder data reads.
  static constexpr size_t kSensorRecorderBufferSize = 0x24000;

  explicit GXDaemonClientMotionHandlers(GXDaemonClient& session);
  ~GXDaemonClientMotionHandlers();
  GXDaemonClientMotionHandlers(const GXDaemonClientMotionHandlers&) = delete;
  GXDaemonClientMotionHandlers& operator=(const GXDaemonClientMotionHandlers&) = delete;

  // The handler of a motion message name; null for other names.
  static Handler handlerFor(const std::string& name);
  // The 52 names, in the message table's order.
  static const std::vector<std::string>& messageNames();
  // Runs the handler of the message's name (nothing for other names).
  void dispatch(const MessageRef& message);
  // Withdraws every subscription, alarm, handle and session this client
  // holds (the session's shutdown, lock held).
  void shutdown_nl();

  // ---- access rules ----
  bool isAuthorizedForMotionActivity();
  bool hasMotionActivityEntitlement();
  bool isEntitledForSedentaryTimer();
  bool isEntitledForUserInfoAccess();
  bool isEntitledForKestrelmetry();
  bool isEntitledForOnBodyDetection();
  bool isEntitledToProvideSorrel();
  bool isEntitledForMiniCal();
  bool isEntitledForVehicleData();
  bool isEntitledToConfigure(const char* what);
  bool checkKestrelmetryAccess(MVError& code);
  bool checkSedentaryTimerAccess(MVError& code);

  // ---- answer forms ----
  void replyWithError(const MessageRef& message, MVError code);
  void replyWithNamedError(const MessageRef& message, MVError code);
  void sendErrorMessage(const std::string& name, MVError code);
  void sendOneOffMessage(const std::string& name, const plat::ValueRef& object);

  // ---- capability queries and commands ----
  void handleMessageMotionActivityAvailable(const MessageRef& message);
  void handleMessageActivityAlarmAvailable(const MessageRef& message);
  void handleMessageStartStepCountAvailable(const MessageRef& message);
  void handleMessageFloorCountAvailable(const MessageRef& message);
  void handleMessagePaceAndCadenceAPIAvailable(const MessageRef& message);
  void handleMessageKestrelmetryAvailable(const MessageRef& message);
  void handleMessageSedentaryTimerIsAvailable(const MessageRef& message);
  void handleMessageSensorRecorderAuthorized(const MessageRef& message);
  void handleMessageSensorRecorderAccelAvailable(const MessageRef& message);
  void handleMessageHasRunMiniCal(const MessageRef& message);
  void handleMessageDeviceHasOriginalCamera(const MessageRef& message);
  void handleMessageCameraVcmActuatorId(const MessageRef& message);
  void handleMessageCompassCalibrationData(const MessageRef& message);
  void handleMessageSidebandOverride(const MessageRef& message);
  void handleMessageMotionStateSim(const MessageRef& message);
  void handleMessageSidebandSensorFusionEnable(const MessageRef& message);
  void handleMessageStepCountReset(const MessageRef& message);
  void handleMessageOnBodyDetectionParams(const MessageRef& message);
  void handleMessageKestrelmetryGetUserProfile(const MessageRef& message);
  void handleMessageKestrelmetrySetUserProfile(const MessageRef& message);
  void handleMessageKestrelmetrySetSession(const MessageRef& message);
  void handleMessageKestrelmetryCalibrationPromptsNeeded(const MessageRef& message);
  void handleMessageKestrelmetryResetCalibration(const MessageRef& message);
  void handleMessageSedentaryTimerIsArmed(const MessageRef& message);
  void handleMessageSedentaryTimerStart(const MessageRef& message);
  void handleMessageSedentaryTimerStop(const MessageRef& message);
  void handleMessageStartMiniCal(const MessageRef& message);
  void handleMessageSetUrgentCalFlag(const MessageRef& message);
  void handleMessageSorrelData(const MessageRef& message);

  // ---- subscriptions ----
  void handleMessageMotionState(const MessageRef& message);
  void handleMessageMotionActivityUpdate(const MessageRef& message);
  void handleMessageActivityAlarm(const MessageRef& message);
  void handleMessageStepCountUpdate(const MessageRef& message);
  void handleMessageGesture(const MessageRef& message);
  void handleMessageGmm(const MessageRef& message);
  void handleMessageGyroBiasEstimation(const MessageRef& message);
  void handleMessageOnBodyDetection(const MessageRef& message);
  void handleMessageKestrelmetryUpdate(const MessageRef& message);
  void handleMessageOdometerGpsAvailability(const MessageRef& message);
  void handleMessageOdometerUpdate(const MessageRef& message);
  void handleMessageSedentaryTimerAlarm(const MessageRef& message);
  void handleRequestMotionState(bool subscribe);
  void handleRequestMotionActivityUpdate(bool subscribe);
  void handleRequestActivityAlarm(bool subscribe, const GXNameValuePair& info);
  void handleRequestStepCountUpdate(bool subscribe);
  void handleRequestGesture(bool subscribe, const GXNameValuePair& info);
  void handleRequestGmm(bool subscribe);
  void handleRequestGyroBiasEstimation(bool subscribe, const GXNameValuePair& info);
  void handleRequestOnBodyDetection(bool subscribe);
  void handleRequestKestrelmetryUpdate(bool subscribe);
  void handleRequestOdometerGpsAvailability(bool subscribe);
  void handleRequestOdometerUpdate(bool subscribe);
  void handleRequestSedentaryTimerAlarm(bool subscribe);

  // ---- queries of recorded data ----
  void handleMessageMotionActivityQuery(const MessageRef& message);
  void handleMessageStepCountQuery(const MessageRef& message);
  void handleMessageStepCountRecordQuery(const MessageRef& message);
  void handleMessageKestrelmetryQuery(const MessageRef& message);
  void handleMessageSedentaryTimerQuery(const MessageRef& message);
  void handleMessageVehicleConnectionMostRecent(const MessageRef& message);
  void handleMessageSensorRecorderAccelGetMetaByID(const MessageRef& message);
  void handleMessageSensorRecorderAccelGetMetaSinceID(const MessageRef& message);
  void handleMessageSensorRecorderAccelGetMetasByDateRange(const MessageRef& message);
  void handleMessageSensorRecorderAccelGetDataByID(const MessageRef& message);
  void handleMessageSensorRecorderAccelRecordFor(const MessageRef& message);

  // ---- notifications (session's silo) ----
  void onMotionStateNotification(int32_t notification, const GXMotionActivity& activity);
  void onMotionActivityNotification(int32_t notification, const GXMotionActivity& activity);
  // Every delivered odometer entry, whatever its notification.
  void onOdometerNotification(const GXOdometerEntry& entry);
  // The same, from the publication itself: the sessions a thread serves
  // share one message a publication.
  void onMotionActivityPublication(int32_t notification, const std::shared_ptr<GXNotifierData>& publication);
  void onSedentaryAlarms(const std::vector<GXSedentaryAlarmData>& alarms);
  // A stored step-count record of the step-count service.
  void onStepCountUpdate(const GXStepCountEntry& record);
  // An on-body status of the on-body service.
  void onOnBodyNotification(const GXOnBodyNotifier_Type::NotificationData& data);
  // Lock held.
  void onActivityAlarm(int32_t id, MVActivityAlarm& alarm, const char* error);

  // Inspection (lock held).
  size_t activityAlarmCount() const { return fActivityAlarms.size(); }
  int32_t motionAuthorization() const { return fSession.motionAuthorization; }
  // The region of this session's data reads; null before the first.
  const std::shared_ptr<plat::ipc::SharedMemoryRegion>& sensorRecorderBuffer() const { return fSensorRecorderBuffer; }

 private:
  // A subscription message's flag; false (logged, nothing answered) when
  // it is missing.
  bool readSubscribe(const MessageRef& message, GXNameValuePair& info, bool& subscribe);
  void logRequest(const char* word, bool subscribe);
  void answerAvailable(const MessageRef& message, bool available);
  void sidebandCommand(const MessageRef& message, bool simulation);
  bool consentGranted();

  class ActivityReceiver;

  GXDaemonClient& fSession;
  // Outlives the client that delivers to it.
  std::unique_ptr<ActivityReceiver> fActivityReceiver;
  std::unique_ptr<GXMotionState_Type::Client> fMotionStateClient;
  std::unique_ptr<GXMotionState_Type::Client> fMotionActivityClient;
  std::unique_ptr<GXOdometerNotifier_Type::Client> fOdometerClient;
  std::unique_ptr<GXSedentaryTimerNotifier_Type::Client> fSedentaryTimerClient;
  std::unique_ptr<GXStepCountNotifier_Type::Client> fStepCountClient;
  std::unique_ptr<GXOnBodyNotifier_Type::Client> fOnBodyClient;
  // What the device counts beside steps, read once.
  bool fFloorCountingAvailable = false;
  bool fPaceAndCadenceAvailable = false;
  std::map<int32_t, std::shared_ptr<MVActivityAlarm>> fActivityAlarms;
  std::unique_ptr<GXSidebandOverrideMotionCoprocessor> fSidebandOverride;
  std::unique_ptr<GXMotionStateSimMotionCoprocessor> fMotionStateSim;
  std::unique_ptr<GXSidebandSensorFusionMotionCoprocessor> fSidebandSensorFusion;
  std::unique_ptr<GXMotionStateOverride> fActivitySessionOverride;
  // Mapped at the session's first data read, reused by every later one and
  // released with the session; the client maps it read-only.
  std::shared_ptr<plat::ipc::SharedMemoryRegion> fSensorRecorderBuffer;
  std::unique_ptr<plat::ProcessTransaction> fSensorRecorderTransaction;
};
