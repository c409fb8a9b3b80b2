#include "geofixd/Daemon/Core/GXDaemonClientMotionHandlers.h"

#include <algorithm>
#include <optional>

#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <unordered_map>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "geofixd/Daemon/Core/GXMotionRecordCodecs.h"
#include "geofixd/Daemon/IO/GXMotionCoprocessorInterface.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionState.h"
#include "geofixd/Daemon/Providers/Motion/ActivityAlarm/GXActivityAlarmConcentrator.h"
#include "geofixd/Daemon/Providers/Motion/ActivityAlarm/MVActivityAlarm.h"
#include "geofixd/Daemon/Providers/Motion/GXMotionStateMediator.h"
#include "geofixd/Daemon/Providers/Motion/GXMotionStateOverride.h"
#include "geofixd/Daemon/Providers/Motion/GXMotionState_Type.h"
#include "geofixd/Daemon/Providers/Motion/Kestrelmetry/GXKestrelmetryNotifier.h"
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerNotifier_Type.h"
#include "geofixd/Daemon/Providers/Motion/OnBody/GXOnBodyNotifier.h"
#include "geofixd/Daemon/Providers/Motion/SedentaryTimer/GXSedentaryTimerNotifier.h"
#include "geofixd/Daemon/Providers/Motion/SensorRecorder/GXSensorRecorderNotifier.h"
#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountNotifier.h"
#include "geofixd/Daemon/Providers/Motion/VehicleConnection/GXVehicleConnectionNotifier.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/Motion/Compass/GXMagnetometerCoexistenceLocal.h"
#include "geofixd/Shared/Motion/MVActivity.h"
#include "geofixd/Shared/Motion/MVMotionActivity.h"
#include "geofixd/Shared/Motion/MVOdometerData.h"
#include "geofixd/Shared/Motion/MVOnBodyStatus.h"
#include "geofixd/Shared/Motion/MVSedentaryTimerData.h"
#include "geofixd/Shared/Motion/MVPedometerData.h"
#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountRecorderDb.h"
#include "geofixd/Shared/Motion/SensorCalibration/GXGyroCalibrationDatabase.h"
#include "platform/consent/ConsentRegistry.h"
#include "platform/ipc/SharedMemoryRegion.h"
#include "platform/power/ProcessTransaction.h"

namespace {

using plat::Value;
using plat::ValueRef;
using M = GXDaemonClientMotionHandlers;

constexpr const char* kCategory = "Generic";
constexpr const char* kSubscribeKey = "kGXConnectionMessageSubscribeKey";
constexpr const char* kActivityEntitlement = "com.zarvo.geofixd.activity";
constexpr const char* kConfigureEntitlement = "com.zarvo.geofixd.configure";
constexpr const char* kWrongParameters = "Programmer error: Wrong parameters were passed!\n";

constexpr const char* kMotionState = "kGXConnectionMessageMotionState";
constexpr const char* kMotionActivityUpdate = "kGXConnectionMessageMotionActivityUpdate";
constexpr const char* kActivityAlarmStart = "kGXConnectionMessageActivityAlarmStart";
constexpr const char* kStepCountUpdate = "kGXConnectionMessageStartStepCountUpdate";
constexpr const char* kKestrelmetryUpdate = "kGXConnectionMessageKestrelmetryUpdate";
constexpr const char* kOdometerUpdate = "kGXConnectionMessageStartOdometerUpdate";
constexpr const char* kSedentaryTimerAlarm = "kGXConnectionMessageSedentaryTimerAlarm";
constexpr const char* kSidebandOverride = "kGXConnectionMessageSidebandOverride";
constexpr const char* kMotionStateSim = "kGXConnectionMessageMotionStateSim";
constexpr const char* kStepCountReset = "kGXConnectionMessageStepCountReset";

struct Row {
  const char* name;
  M::Handler handler;
};

// The motion rows of the session's message table, in its order.
const Row kRows[] = {
    {"kGXConnectionMessageMotionState", &M::handleMessageMotionState},
    {"kGXConnectionMessageMotionActivityUpdate", &M::handleMessageMotionActivityUpdate},
    {"kGXConnectionMessageMotionActivityQuery", &M::handleMessageMotionActivityQuery},
    {"kGXConnectionMessageMotionActivityAvailable", &M::handleMessageMotionActivityAvailable},
    {"kGXConnectionMessageActivityAlarmStart", &M::handleMessageActivityAlarm},
    {"kGXConnectionMessageActivityAlarmAvailable", &M::handleMessageActivityAlarmAvailable},
    {"kGXConnectionMessageSidebandOverride", &M::handleMessageSidebandOverride},
    {"kGXConnectionMessageMotionStateSim", &M::handleMessageMotionStateSim},
    {"kGXConnectionMessageStartStepCountAvailable", &M::handleMessageStartStepCountAvailable},
    {"kGXConnectionMessageStartStepCountUpdate", &M::handleMessageStepCountUpdate},
    {"kGXConnectionMessageStepCountQuery", &M::handleMessageStepCountQuery},
    {"kGXConnectionMessageStepCountRecordQuery", &M::handleMessageStepCountRecordQuery},
    {"kGXConnectionMessageStepCountReset", &M::handleMessageStepCountReset},
    {"kGXConnectionMessageFloorCountAvailable", &M::handleMessageFloorCountAvailable},
    {"kGXConnectionMessagePaceAndCadenceAPIAvailable", &M::handleMessagePaceAndCadenceAPIAvailable},
    {"kGXConnectionMessageSidebandSensorFusionEnable", &M::handleMessageSidebandSensorFusionEnable},
    {"kGXConnectionMessageGesture", &M::handleMessageGesture},
    {"kGXConnectionMessageGmm", &M::handleMessageGmm},
    {"kGXConnectionMessageGyroBiasEstimation", &M::handleMessageGyroBiasEstimation},
    {"kGXConnectionMessageOnBodyDetection", &M::handleMessageOnBodyDetection},
    {"kGXConnectionMessageOnBodyDetectionParams", &M::handleMessageOnBodyDetectionParams},
    {"kGXConnectionMessageKestrelmetryAvailable", &M::handleMessageKestrelmetryAvailable},
    {"kGXConnectionMessageKestrelmetryUpdate", &M::handleMessageKestrelmetryUpdate},
    {"kGXConnectionMessageKestrelmetryQuery", &M::handleMessageKestrelmetryQuery},
    {"kGXConnectionMessageKestrelmetryGetUserProfile", &M::handleMessageKestrelmetryGetUserProfile},
    {"kGXConnectionMessageKestrelmetrySetUserProfile", &M::handleMessageKestrelmetrySetUserProfile},
    {"kGXConnectionMessageKestrelmetrySetSession", &M::handleMessageKestrelmetrySetSession},
    {"kGXConnectionMessageKestrelmetryCalibrationPromptsNeeded", &M::handleMessageKestrelmetryCalibrationPromptsNeeded},
    {"kGXConnectionMessageKestrelmetryResetCalibration", &M::handleMessageKestrelmetryResetCalibration},
    {"kGXConnectionMessageOdometerGpsAvailability", &M::handleMessageOdometerGpsAvailability},
    {"kGXConnectionMessageStartOdometerUpdate", &M::handleMessageOdometerUpdate},
    {"kGXConnectionMessageSedentaryTimerIsAvailable", &M::handleMessageSedentaryTimerIsAvailable},
    {"kGXConnectionMessageSedentaryTimerIsArmed", &M::handleMessageSedentaryTimerIsArmed},
    {"kGXConnectionMessageSedentaryTimerStart", &M::handleMessageSedentaryTimerStart},
    {"kGXConnectionMessageSedentaryTimerStop", &M::handleMessageSedentaryTimerStop},
    {"kGXConnectionMessageSedentaryTimerQuery", &M::handleMessageSedentaryTimerQuery},
    {"kGXConnectionMessageSedentaryTimerAlarm", &M::handleMessageSedentaryTimerAlarm},
    {"kGXConnectionMessageHasRunMiniCal", &M::handleMessageHasRunMiniCal},
    {"kGXConnectionMessageStartMiniCal", &M::handleMessageStartMiniCal},
    {"kGXConnectionMessageSetUrgentCalFlag", &M::handleMessageSetUrgentCalFlag},
    {"kGXConnectionMessageSorrelData", &M::handleMessageSorrelData},
    {"kGXConnectionMessageVehicleConnectionMostRecent", &M::handleMessageVehicleConnectionMostRecent},
    {"kGXConnectionMessageSensorRecorderAuthorized", &M::handleMessageSensorRecorderAuthorized},
    {"kGXConnectionMessageSensorRecorderAccelAvailable", &M::handleMessageSensorRecorderAccelAvailable},
    {"kGXConnectionMessageSensorRecorderAccelGetMetaByID", &M::handleMessageSensorRecorderAccelGetMetaByID},
    {"kGXConnectionMessageSensorRecorderAccelGetMetaSinceID", &M::handleMessageSensorRecorderAccelGetMetaSinceID},
    {"kGXConnectionMessageSensorRecorderAccelGetMetasByDateRange",
     &M::handleMessageSensorRecorderAccelGetMetasByDateRange},
    {"kGXConnectionMessageSensorRecorderAccelGetDataByID", &M::handleMessageSensorRecorderAccelGetDataByID},
    {"kGXConnectionMessageSensorRecorderAccelRecordFor", &M::handleMessageSensorRecorderAccelRecordFor},
    {"kGXConnectionMessageDeviceHasOriginalCamera", &M::handleMessageDeviceHasOriginalCamera},
    {"kGXConnectionMessageCameraVcmActuatorId", &M::handleMessageCameraVcmActuatorId},
    {"kGXConnectionMessageCompassCalibrationData", &M::handleMessageCompassCalibrationData},
};
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 52);

const std::unordered_map<std::string, M::Handler>& handlerMap() {
  static const auto* map = [] {
    auto* m = new std::unordered_map<std::string, M::Handler>();
    for (const Row& row : kRows) m->emplace(row.name, row.handler);
    return m;
  }();
  return *map;
}

// A database identifier's text as a UUID; none when it is not one.
std::optional<MVCoding::Uuid> parseUuid(const std::string& text) {
  try {
    const boost::uuids::uuid u = boost::uuids::string_generator()(text);
    MVCoding::Uuid out{};
    std::copy(u.begin(), u.end(), out.begin());
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The client's value of a step-count record (or of query totals, with their
// start date); floors, pace, cadence and active time only where the device
// counts them.
MVPedometerData pedometerData(const GXStepCountEntry& record, const MVCoding::Uuid& source, double startDate,
                              bool floors, bool pace) {
  using N = MVPedometerData::Number;
  return MVPedometerData(startDate, record.startTime, static_cast<int32_t>(record.count), record.distance,
                         floors ? N(record.floorsAscended) : std::nullopt,
                         floors ? N(record.floorsDescended) : std::nullopt, record.recordId,
                         pace && record.currentPace != 0 ? N(record.currentPace) : std::nullopt,
                         pace && record.currentCadence != 0 ? N(record.currentCadence) : std::nullopt,
                         pace ? N(record.activeTime) : std::nullopt, source, N(record.isOdometerDistance ? 1 : 0),
                         N(record.isOdometerPace ? 1 : 0));
}

// The request's info dictionary, or none.
ValueRef infoOf(const M::MessageRef& message) {
  if (!message) return nullptr;
  ValueRef info = message->getObject();
  return info && info->is(plat::Kind::Dictionary) ? info : nullptr;
}

// A number or boolean entry; false when absent or of another kind.
bool readDouble(const ValueRef& info, const char* key, double& out) {
  ValueRef v = info ? info->entry(key) : nullptr;
  if (!v) return false;
  if (v->is(plat::Kind::Boolean)) {
    out = v->boolValue() ? 1 : 0;
    return true;
  }
  if (!v->is(plat::Kind::Number)) return false;
  v->numberAs(out);
  return true;
}

bool readBool(const ValueRef& info, const char* key, bool& out) {
  double d = 0;
  if (!readDouble(info, key, d)) return false;
  out = d != 0;
  return true;
}

bool readInt(const ValueRef& info, const char* key, int64_t& out) {
  ValueRef v = info ? info->entry(key) : nullptr;
  if (!v) return false;
  if (v->is(plat::Kind::Boolean)) {
    out = v->boolValue() ? 1 : 0;
    return true;
  }
  if (!v->is(plat::Kind::Number)) return false;
  v->numberAs(out);
  return true;
}

ValueRef one(const char* key, ValueRef value) {
  ValueRef d = Value::dictionary();
  d->setEntry(key, std::move(value));
  return d;
}

ValueRef errorObject(MVError code) { return one(M::kErrorKey, Value::int64(code)); }

}  // namespace

// Takes the motion activity client's deliveries with their publication.
class GXDaemonClientMotionHandlers::ActivityReceiver final : public GXMotionState_Type::Client::Receiver {
 public:
  explicit ActivityReceiver(GXDaemonClientMotionHandlers& handlers) : fHandlers(handlers) {}
  void onPublication(const GXMotionState_Type::Notification& notification,
                     const std::shared_ptr<GXNotifierData>& publication) override {
    fHandlers.onMotionActivityPublication(notification, publication);
  }

 private:
  GXDaemonClientMotionHandlers& fHandlers;
};

GXDaemonClientMotionHandlers::GXDaemonClientMotionHandlers(GXDaemonClient& session)
    : fSession(session),
      fActivityReceiver(std::make_unique<ActivityReceiver>(*this)),
      fFloorCountingAvailable(GXStepCountNotifier::isFloorCountingAvailable()),
      fPaceAndCadenceAvailable(GXStepCountNotifier::isPaceAndCadenceAvailable()) {}

GXDaemonClientMotionHandlers::~GXDaemonClientMotionHandlers() {
  // The concentrator keeps primed alarms alive: they must not outlive the
  // session they would fire for.
  for (auto& [id, alarm] : fActivityAlarms) {
    if (alarm) alarm->invalidate();
  }
}

GXDaemonClientMotionHandlers::Handler GXDaemonClientMotionHandlers::handlerFor(const std::string& name) {
  auto it = handlerMap().find(name);
  return it == handlerMap().end() ? nullptr : it->second;
}

const std::vector<std::string>& GXDaemonClientMotionHandlers::messageNames() {
  static const auto* names = [] {
    auto* v = new std::vector<std::string>();
    for (const Row& row : kRows) v->push_back(row.name);
    return v;
  }();
  return *names;
}

void GXDaemonClientMotionHandlers::dispatch(const MessageRef& message) {
  if (!message) return;
  if (Handler handler = handlerFor(message->getName())) (this->*handler)(message);
}

void GXDaemonClientMotionHandlers::shutdown_nl() {
  fMotionStateClient.reset();
  fMotionActivityClient.reset();
  fOdometerClient.reset();
  fSedentaryTimerClient.reset();
  fStepCountClient.reset();
  fOnBodyClient.reset();
  for (auto& [id, alarm] : fActivityAlarms) {
    if (alarm) alarm->invalidate();
  }
  fActivityAlarms.clear();
  fSidebandOverride.reset();
  fMotionStateSim.reset();
  fSidebandSensorFusion.reset();
  fActivitySessionOverride.reset();
  fSensorRecorderBuffer.reset();
  fSensorRecorderTransaction.reset();
}

// ---------------------------------------------------------------------------
// Access rules

bool GXDaemonClientMotionHandlers::consentGranted() {
  // The pinned peer's executable, never what the client said of itself.
  const std::string key = std::string(GXClientManager_Type::kExecutableKeyPrefix) + fSession.clientName.executable;
  plat::consent::ConsentRegistry registry(plat::consent::ConsentRegistry::defaultPath());
  if (!registry.motionEnabled()) return false;
  switch (registry.motionAccess(key)) {
    case plat::consent::MotionAccess::Granted:
      return true;
    case plat::consent::MotionAccess::NotDetermined:
      // Left pending for gx-consent: the registry never grants by itself.
      if (plat::Status status = registry.requestMotionAccess(key); !status.ok()) {
        GXLOG(kCategory, kGXLogWarning, "Couldn't record the motion access request of %s: %s\n",
              fSession.clientName.description().c_str(), status.message().c_str());
      }
      return false;
    case plat::consent::MotionAccess::Denied:
      break;
  }
  return false;
}

bool GXDaemonClientMotionHandlers::isAuthorizedForMotionActivity() {
  GXMutexGuard guard(fSession);
  int& decision = fSession.motionAuthorization;
  if (decision != 0) return decision == 1;
  if (hasMotionActivityEntitlement()) {
    decision = 1;
  } else if (consentGranted()) {
    decision = 1;
  } else {
    decision = 2;
    GXLOG(kCategory, kGXLogWarning, "Client %s did not pass entitlement/kxp checks.\n",
          fSession.clientName.description().c_str());
  }
  return decision == 1;
}

namespace {

// One entitlement predicate: false without a log when the query failed; a
// false value writes `record` at `level`.
bool entitled(GXDaemonClient& session, const char* entitlement, int level, const char* record) {
  bool value = false;
  if (!session.checkEntitlement(entitlement, value)) return false;
  if (!value && record) {
    GXLOG(kCategory, level, record, session.getClientName().description().c_str());
  }
  return value;
}

}  // namespace

bool GXDaemonClientMotionHandlers::hasMotionActivityEntitlement() {
  return entitled(fSession, kActivityEntitlement, kGXLogWarning, nullptr);
}

bool GXDaemonClientMotionHandlers::isEntitledForSedentaryTimer() {
  return entitled(fSession, "com.zarvo.geofixd.sedentary_timer", kGXLogWarning,
                  "Client %s does not have appropriate entitlement to access Sedentary Timer SPI\n");
}

bool GXDaemonClientMotionHandlers::isEntitledForUserInfoAccess() {
  return entitled(fSession, "com.zarvo.geofixd.userprofile", kGXLogWarning,
                  "Client %s does not have appropriate entitlement to access user info spi\n");
}

bool GXDaemonClientMotionHandlers::isEntitledForKestrelmetry() {
  return entitled(fSession, "com.zarvo.geofixd.kestrelmetry", kGXLogWarning,
                  "Client %s does not have appropriate entitlement to access kestrelmetry SPI\n");
}

bool GXDaemonClientMotionHandlers::isEntitledForOnBodyDetection() {
  return entitled(fSession, "com.zarvo.geofixd.on_body_detection", kGXLogWarning,
                  "Client %s does not have appropriate entitlement to access on body detection SPI\n");
}

bool GXDaemonClientMotionHandlers::isEntitledToProvideSorrel() {
  return entitled(fSession, "com.zarvo.geofixd.sorrel_provider", kGXLogError,
                  "Client %s does not have appropriate entitlement to access sorrel provider SPI\n");
}

bool GXDaemonClientMotionHandlers::isEntitledForMiniCal() {
  return entitled(fSession, "com.zarvo.geofixd.rebuild_gytt", kGXLogWarning,
                  "Client %s does not have appropriate entitlement to run miniCal\n");
}

bool GXDaemonClientMotionHandlers::isEntitledForVehicleData() {
  return entitled(fSession, "com.zarvo.geofixd.vehicle_data", kGXLogWarning,
                  "Client %s does not have appropriate entitlement to access vehicle data SPI\n");
}

bool GXDaemonClientMotionHandlers::isEntitledToConfigure(const char* what) {
  bool value = false;
  if (fSession.checkEntitlement(kConfigureEntitlement, value) && value) return true;
  GXLOG(kCategory, kGXLogWarning, "Client %s needs the entitlement %s to use %s\n",
        fSession.clientName.description().c_str(), kConfigureEntitlement, what);
  return false;
}

bool GXDaemonClientMotionHandlers::checkKestrelmetryAccess(MVError& code) {
  if (!isEntitledForKestrelmetry()) {
    code = kMVErrorNotAuthorized;
    return false;
  }
  if (!GXKestrelmetryNotifier::isAvailable()) {
    code = kMVErrorServiceUnavailable;
    return false;
  }
  if (!isAuthorizedForMotionActivity()) {
    code = kMVErrorNotAuthorized;
    return false;
  }
  return true;
}

bool GXDaemonClientMotionHandlers::checkSedentaryTimerAccess(MVError& code) {
  if (!isEntitledForSedentaryTimer()) {
    code = kMVErrorNotEntitled;
    return false;
  }
  if (!GXSedentaryTimerNotifier::isAvailable()) {
    code = kMVErrorNotAvailable;
    return false;
  }
  if (!isAuthorizedForMotionActivity()) {
    code = kMVErrorNotAuthorized;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Answer forms

void GXDaemonClientMotionHandlers::replyWithError(const MessageRef& message, MVError code) {
  if (message) message->sendReply(message->getName(), errorObject(code));
}

void GXDaemonClientMotionHandlers::replyWithNamedError(const MessageRef& message, MVError code) {
  if (message) message->sendReply(kNamedErrorMessage, errorObject(code));
}

void GXDaemonClientMotionHandlers::sendErrorMessage(const std::string& name, MVError code) {
  sendOneOffMessage(name, errorObject(code));
}

void GXDaemonClientMotionHandlers::sendOneOffMessage(const std::string& name, const plat::ValueRef& object) {
  GXMutexGuard guard(fSession);
  // Already subscribed names stay subscribed after the send.
  const bool held = fSession.isSubscribed(name);
  if (!held) fSession.modifySubscription(name, true);
  fSession.sendMessageWithObjects(name, object);
  if (!held) fSession.modifySubscription(name, false);
}

void GXDaemonClientMotionHandlers::answerAvailable(const MessageRef& message, bool available) {
  if (message) message->sendReply(message->getName(), one("MVAvailable", Value::boolean(available)));
}

// ---------------------------------------------------------------------------
// Capability queries and commands

void GXDaemonClientMotionHandlers::handleMessageMotionActivityAvailable(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  answerAvailable(message, GXMotionState::isMotionActivityAvailable());
}

void GXDaemonClientMotionHandlers::handleMessageActivityAlarmAvailable(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  answerAvailable(message, MVActivityAlarm::activityAlarmAvailable());
}

void GXDaemonClientMotionHandlers::handleMessageStartStepCountAvailable(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  answerAvailable(message, GXStepCountNotifier::isAvailable());
}

void GXDaemonClientMotionHandlers::handleMessageFloorCountAvailable(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  answerAvailable(message, GXStepCountNotifier::isFloorCountingAvailable());
}

void GXDaemonClientMotionHandlers::handleMessagePaceAndCadenceAPIAvailable(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  answerAvailable(message, GXStepCountNotifier::isPaceAndCadenceAvailable());
}

void GXDaemonClientMotionHandlers::handleMessageKestrelmetryAvailable(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  answerAvailable(message, isEntitledForKestrelmetry() && GXKestrelmetryNotifier::isAvailable());
}

void GXDaemonClientMotionHandlers::handleMessageSedentaryTimerIsAvailable(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  answerAvailable(message, isEntitledForSedentaryTimer() && GXSedentaryTimerNotifier::isAvailable());
}

void GXDaemonClientMotionHandlers::handleMessageSensorRecorderAuthorized(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  const bool authorized = isAuthorizedForMotionActivity();
  if (message) message->sendReply(message->getName(), one("MVAuthorized", Value::boolean(authorized)));
}

void GXDaemonClientMotionHandlers::handleMessageSensorRecorderAccelAvailable(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  answerAvailable(message, GXSensorRecorderNotifier::isAvailable());
}

void GXDaemonClientMotionHandlers::handleMessageHasRunMiniCal(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  GXLOG(kCategory, kGXLogStatus, "\n");
  // Neither gyro calibration database keeps a count of mini-calibrations
  // here: a database without one answers 0.
  int32_t count = 0;
  GXGyroCalibrationDatabase::doSync([&](GXGyroCalibrationDatabase* db) { (void)db; });
  answerAvailable(message, count > 0);
}

void GXDaemonClientMotionHandlers::handleMessageDeviceHasOriginalCamera(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  if (message) {
    message->sendReply(message->getName(), one("MVDeviceHasOriginalBackCamera",
                                               Value::boolean(GXMagnetometerCoexistenceLocal::deviceStillHasOriginalCamera())));
  }
}

void GXDaemonClientMotionHandlers::handleMessageCameraVcmActuatorId(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  if (ValueRef id = GXMagnetometerCoexistenceLocal::cameraVcmId()) {
    if (message) message->sendReply(message->getName(), one("MVCameraVcmActuatorId", id));
    return;
  }
  replyWithNamedError(message, kMVErrorMissingDictionary);
}

void GXDaemonClientMotionHandlers::handleMessageCompassCalibrationData(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  if (ValueRef data = GXMagnetometerCoexistenceLocal::sanitizedCompassCalibrationData()) {
    if (message) message->sendReply(message->getName(), one("MVCompassCalibrationData", data));
    return;
  }
  replyWithNamedError(message, kMVErrorMissingDictionary);
}

// The sideband override and the motion-state simulation: one-off results.
void GXDaemonClientMotionHandlers::sidebandCommand(const MessageRef& message, bool simulation) {
  GXMutexGuard guard(fSession);
  const char* name = simulation ? kMotionStateSim : kSidebandOverride;
  const char* flagKey = simulation ? "MVMotionStateSim" : "MVOverrideSidebandOverride";
  const char* stateKey = simulation ? "MVMotionStateSimState" : "MVStateSidebandState";
  const char* resultKey = simulation ? "MVMotionStateSimResult" : "MVOverrideResult";
  ValueRef info = infoOf(message);
  bool enable = false;
  int64_t state = 0;
  const bool hasFlag = readBool(info, flagKey, enable);
  const bool hasState = readInt(info, stateKey, state);
  if (!hasFlag || !hasState) GXLOG_ERROR("Invalid message recieved from framework.\n");
  int64_t result = 2;
  if (!simulation && (state > 4 || state < 0)) {
    result = 4;
  } else if (isEntitledToConfigure(name)) {
    GXMotionCoprocessorInterface* coprocessor = GXMotionCoprocessorInterface::instance();
    // Only a hardware coprocessor takes sideband commands; the emulation
    // hands out no handles.
    if (coprocessor && coprocessor->isHardwareBacked()) {
      if (enable) {
        if (simulation) {
          if (!fMotionStateSim) fMotionStateSim = coprocessor->createMotionStateSim();
          result = fMotionStateSim ? 0 : 1;
        } else {
          if (!fSidebandOverride) fSidebandOverride = coprocessor->createSidebandOverride();
          result = fSidebandOverride ? 0 : 1;
        }
      } else {
        if (simulation) {
          fMotionStateSim.reset();
        } else {
          fSidebandOverride.reset();
        }
        result = 0;
      }
    }
  }
  sendOneOffMessage(name, one(resultKey, Value::int64(result)));
}

void GXDaemonClientMotionHandlers::handleMessageSidebandOverride(const MessageRef& message) {
  sidebandCommand(message, false);
}

void GXDaemonClientMotionHandlers::handleMessageMotionStateSim(const MessageRef& message) {
  sidebandCommand(message, true);
}

void GXDaemonClientMotionHandlers::handleMessageSidebandSensorFusionEnable(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  ValueRef info = infoOf(message);
  bool enable = false, latency = false, snoop = false;
  if (!readBool(info, "MVSidebandSensorFusionEnable", enable) ||
      !readBool(info, "MVSidebandSensorFusionLatency", latency) ||
      !readBool(info, "MVSidebandSensorFusionSnoop", snoop)) {
    GXLOG_ERROR("Wrong parameters were passed!\n");
    return;
  }
  bool success = false;
  if (!enable) {
    fSidebandSensorFusion.reset();
    success = true;
  } else if (isEntitledToConfigure("kGXConnectionMessageSidebandSensorFusionEnable")) {
    GXMotionCoprocessorInterface* coprocessor = GXMotionCoprocessorInterface::instance();
    if (!fSidebandSensorFusion && coprocessor) fSidebandSensorFusion = coprocessor->createSidebandSensorFusion();
    success = fSidebandSensorFusion != nullptr;
  }
  if (message) {
    message->sendReply(message->getName(), one("MVSidebandSensorFusionSuccess", Value::boolean(success)));
  }
}

void GXDaemonClientMotionHandlers::handleMessageStepCountReset(const MessageRef& /*message*/) {
  GXMutexGuard guard(fSession);
  if (!GXStepCountNotifier::isAvailable()) {
    GXLOG(kCategory, kGXLogStatus, "Step count reset failed as it was not available!\n");
    sendErrorMessage(kStepCountReset, kMVErrorServiceUnavailable);
    return;
  }
  if (hasMotionActivityEntitlement()) {
    GXStepCountNotifier::doSync([](GXStepCountNotifier* steps) {
      if (steps) steps->reset();
    });
    return;
  }
  GXLOG(kCategory, kGXLogWarning, "Client %s does not have appropriate entitlement to access motion activity spi\n",
        fSession.clientName.description().c_str());
  sendErrorMessage(kStepCountReset, kMVErrorActivityNotEntitled);
}

void GXDaemonClientMotionHandlers::handleMessageOnBodyDetectionParams(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  GXLOG(kCategory, kGXLogStatus, "\n");
  if (!isEntitledForOnBodyDetection()) return;
  const ValueRef parameters = infoOf(message);
  if (!parameters) {
    GXLOG_ERROR("Wrong parameters were passed!\n");
    return;
  }
  GXOnBodyNotifier::doSync([&parameters](GXOnBodyNotifier* notifier) {
    if (notifier) notifier->feedParams(parameters);
  });
}

void GXDaemonClientMotionHandlers::handleMessageKestrelmetryGetUserProfile(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  if (!isEntitledForUserInfoAccess()) {
    replyWithError(message, kMVErrorNotAuthorized);
    return;
  }
  // No calorie service holds a profile on this device.
  replyWithError(message, kMVErrorServiceUnavailable);
}

void GXDaemonClientMotionHandlers::handleMessageKestrelmetrySetUserProfile(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  if (!isEntitledForUserInfoAccess()) {
    replyWithError(message, kMVErrorNotAuthorized);
    return;
  }
  // Without a calorie service the profile has nowhere to go; no answer is
  // expected on success.
}

void GXDaemonClientMotionHandlers::handleMessageKestrelmetrySetSession(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  MVError code = kMVErrorSuccess;
  if (!checkKestrelmetryAccess(code)) {
    replyWithError(message, code);
    return;
  }
  int64_t sessionId = 0;
  if (!readInt(infoOf(message), "MVKestrelmetrySessionId", sessionId)) {
    replyWithError(message, kMVErrorInvalidParameter);
    return;
  }
  if (!fActivitySessionOverride) {
    GXMotionStateMediator::doSync([&](GXMotionStateMediator* mediator) {
      if (mediator) fActivitySessionOverride = mediator->createOverride();
    });
  }
  GXLOG(kCategory, kGXLogStatus, "Setting calorie session %d %p %p\n", static_cast<int>(sessionId),
        static_cast<void*>(fActivitySessionOverride.get()), static_cast<void*>(&fSession));
  int64_t result = 0;
  if (!fActivitySessionOverride) {
    GXLOG(kCategory, kGXLogWarning,
          "Unable to override activity.  Another client has already requested an activity session.\n");
  } else if (sessionId != 0) {
    GXMotionStateMediator::setSessionActivity(sessionId);
    result = 1;
  } else {
    fActivitySessionOverride.reset();
    result = 2;
  }
  if (message) message->sendReply(message->getName(), one("MVReturnCode", Value::int64(result)));
}

void GXDaemonClientMotionHandlers::handleMessageKestrelmetryCalibrationPromptsNeeded(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  if (!isEntitledForKestrelmetry()) {
    replyWithError(message, kMVErrorNotAuthorized);
    return;
  }
  // Not a watch: connected. The motion calibration service has no
  // authorization record here, so calibration is not authorized.
  const bool connected = true;
  const bool authorized = false;
  GXLOG(kCategory, kGXLogStatus, "Motion calibration system service is disabled.\n");
  const int64_t needed = connected && !authorized ? 1 : 0;
  GXLOG(kCategory, kGXLogStatus, "isConnectedToCompanion: %d, promptsNeeded: %ld.\n", connected ? 1 : 0,
        static_cast<long>(needed));
  if (message) message->sendReply(message->getName(), one("MVReturnCode", Value::int64(needed)));
}

void GXDaemonClientMotionHandlers::handleMessageKestrelmetryResetCalibration(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  if (!isEntitledForKestrelmetry()) {
    replyWithError(message, kMVErrorNotAuthorized);
    return;
  }
  GXLOG(kCategory, kGXLogStatus, "handleMessageKestrelmetryResetCalibration Resetting calibration.\n");
  // No synced calibrations exist without the companion store.
  if (message) message->sendReply(message->getName(), one("MVReturnCode", Value::boolean(true)));
}

void GXDaemonClientMotionHandlers::handleMessageSedentaryTimerIsArmed(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  MVError code = kMVErrorSuccess;
  if (!checkSedentaryTimerAccess(code)) {
    replyWithError(message, code);
    return;
  }
  bool armed = false;
  GXSedentaryTimerNotifier::doSync([&](GXSedentaryTimerNotifier* timer) { armed = timer && timer->isArmed(); });
  if (message) message->sendReply(message->getName(), one("MVSedentaryTimerIsArmed", Value::boolean(armed)));
}

void GXDaemonClientMotionHandlers::handleMessageSedentaryTimerStart(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  MVError code = kMVErrorSuccess;
  if (!checkSedentaryTimerAccess(code)) {
    replyWithError(message, code);
    return;
  }
  if (!infoOf(message)) {
    GXLOG(kCategory, kGXLogWarning, "nil dictionary received from client\n");
    replyWithError(message, kMVErrorMissingDictionary);
    return;
  }
  const ValueRef info = infoOf(message);
  const std::string key = fSession.clientName.getClientKey();
  code = kMVErrorNotAvailable;
  GXSedentaryTimerNotifier::doSync([&](GXSedentaryTimerNotifier* timer) {
    if (timer) code = timer->startTimer(key, info);
  });
  replyWithError(message, code);
}

void GXDaemonClientMotionHandlers::handleMessageSedentaryTimerStop(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  MVError code = kMVErrorSuccess;
  if (!checkSedentaryTimerAccess(code)) {
    replyWithError(message, code);
    return;
  }
  const std::string key = fSession.clientName.getClientKey();
  code = kMVErrorNotAvailable;
  GXSedentaryTimerNotifier::doSync([&](GXSedentaryTimerNotifier* timer) {
    if (timer) code = timer->stopTimer(key);
  });
  replyWithError(message, code);
}

void GXDaemonClientMotionHandlers::handleMessageStartMiniCal(const MessageRef& /*message*/) {
  GXMutexGuard guard(fSession);
  GXLOG(kCategory, kGXLogStatus, "\n");
  if (!isEntitledForMiniCal()) return;
  // The calibration controller does not run here.
  if (!GXServiceVendor::isServiceRunning("GXSensorCalibrationController")) return;
}

void GXDaemonClientMotionHandlers::handleMessageSetUrgentCalFlag(const MessageRef& /*message*/) {
  GXMutexGuard guard(fSession);
  GXLOG(kCategory, kGXLogStatus, "\n");
  if (!isEntitledForMiniCal()) return;
  if (!GXServiceVendor::isServiceRunning("GXSensorCalibrationController")) return;
}

void GXDaemonClientMotionHandlers::handleMessageSorrelData(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  GXLOG(kCategory, kGXLogStatus, "\n");
  if (!isEntitledToProvideSorrel()) return;
  ValueRef info = infoOf(message);
  if (!info || !info->entry("kGXConnectionMessageSorrelDataKey")) {
    GXLOG(kCategory, kGXLogWarning, "Packet contains nil sorrel data");
    return;
  }
  // The heart-rate notifier ignores data while it does not run.
}

// ---------------------------------------------------------------------------
// Subscriptions

bool GXDaemonClientMotionHandlers::readSubscribe(const MessageRef& message, GXNameValuePair& info, bool& subscribe) {
  if (message) message->getNameValuePair(info);
  if (info.get(kSubscribeKey, subscribe, -1)) return true;
  GXLOG_ERROR("Couldn't get value for key %s\n", kSubscribeKey);
  return false;
}

void GXDaemonClientMotionHandlers::logRequest(const char* word, bool subscribe) {
  GXLOG(kCategory, kGXLogStatus, "Received %s request,client,%s,subscribe,%d\n", word,
        fSession.clientName.description().c_str(), subscribe ? 1 : 0);
}

void GXDaemonClientMotionHandlers::handleMessageMotionState(const MessageRef& message) {
  GXNameValuePair info;
  bool subscribe = false;
  if (readSubscribe(message, info, subscribe)) handleRequestMotionState(subscribe);
}

void GXDaemonClientMotionHandlers::handleRequestMotionState(bool subscribe) {
  GXMutexGuard guard(fSession);
  logRequest("MotionState", subscribe);
  // Motion state reveals motion data: the consent gates it too.
  if (subscribe && !isAuthorizedForMotionActivity()) {
    sendErrorMessage(kMotionState, kMVErrorNotAuthorized);
    return;
  }
  fSession.modifySubscription(kMotionState, subscribe);
  if (!subscribe) {
    fMotionStateClient.reset();
    return;
  }
  if (fMotionStateClient) return;
  fMotionStateClient = GXMotionState_Type::Client::create(
      [this](int32_t, const GXMotionState_Type::Notification& n, const GXMotionState_Type::NotificationData& d,
             void*) {
        fSession.assertInSilo();
        onMotionStateNotification(n, d.activity);
      },
      &fSession, fSession.silo);
  fMotionStateClient->registerForNotification(GXMotionState_Type::kNotificationActivity);
}

void GXDaemonClientMotionHandlers::handleMessageMotionActivityUpdate(const MessageRef& message) {
  GXNameValuePair info;
  bool subscribe = false;
  if (readSubscribe(message, info, subscribe)) handleRequestMotionActivityUpdate(subscribe);
}

void GXDaemonClientMotionHandlers::handleRequestMotionActivityUpdate(bool subscribe) {
  GXMutexGuard guard(fSession);
  logRequest("MotionActivityUpdate", subscribe);
  if (!GXMotionState::isMotionActivityAvailable()) {
    GXLOG(kCategory, kGXLogStatus, "Cannot subscribe to motion activity updates, motion activity is not available\n");
    sendErrorMessage(kMotionActivityUpdate, kMVErrorServiceUnavailable);
    return;
  }
  if (!isAuthorizedForMotionActivity()) {
    sendErrorMessage(kMotionActivityUpdate, kMVErrorNotAuthorized);
    return;
  }
  fSession.modifySubscription(kMotionActivityUpdate, subscribe);
  if (!subscribe) {
    fMotionActivityClient.reset();
    return;
  }
  if (fMotionActivityClient) return;
  fMotionActivityClient = GXMotionState_Type::Client::create(
      [this](int32_t, const GXMotionState_Type::Notification& n, const GXMotionState_Type::NotificationData& d,
             void*) {
        fSession.assertInSilo();
        onMotionActivityNotification(n, d.activity);
      },
      &fSession, fSession.silo);
  fMotionActivityClient->setReceiver(fActivityReceiver.get());
  fMotionActivityClient->registerForNotification(GXMotionState_Type::kNotificationActivity);
}

void GXDaemonClientMotionHandlers::handleMessageActivityAlarm(const MessageRef& message) {
  GXNameValuePair info;
  bool subscribe = false;
  if (readSubscribe(message, info, subscribe)) handleRequestActivityAlarm(subscribe, info);
}

void GXDaemonClientMotionHandlers::handleRequestActivityAlarm(bool subscribe, const GXNameValuePair& info) {
  GXMutexGuard guard(fSession);
  if (!MVActivityAlarm::activityAlarmAvailable()) {
    GXLOG(kCategory, kGXLogWarning, "Activity alarms not available.  Requested alarm will not be listened for.\n");
    return;
  }
  int id = 0, trigger = 0;
  double duration = 0;
  if (!decodeActivityAlarm(id, trigger, duration, info)) return;
  if (subscribe) {
    GXLOG(kCategory, kGXLogStatus, "Primed for activity alarm %d with duration %f (internal id %d)\n", trigger,
          duration, id);
    if (trigger < 0) return;
    GXWeakPtr<GXDaemonClient> weak = fSession.weakSession();
    GXDaemonClientMotionHandlers* self = this;
    const int32_t alarmId = id;
    std::shared_ptr<MVActivityAlarm> alarm = MVActivityAlarm::createForClient(
        static_cast<uint32_t>(trigger), duration, fSession.silo, fSession.clientName.bundleId,
        fSession.clientName.executable,
        [weak, self, alarmId](MVActivityAlarm& fired, const char* error) {
          // The handlers object lives as long as its session: reached only
          // while the session answers.
          if (!GXDaemonClient::runIfAlive(weak, [&] { self->onActivityAlarm(alarmId, fired, error); })) {
            GXLOG(kCategory, kGXLogWarning, "GXDaemonClient got activity alarm callback after destruction... ignoring\n");
          }
        },
        GXActivityAlarmConcentrator::instance());
    if (!alarm) return;
    if (fActivityAlarms.empty()) fSession.modifySubscription(kActivityAlarmStart, true);
    auto it = fActivityAlarms.find(id);
    if (it != fActivityAlarms.end()) {
      // An id primed again replaces its alarm: the earlier one must not fire
      // under the same id.
      if (it->second) it->second->invalidate();
      it->second = std::move(alarm);
    } else {
      fActivityAlarms.emplace(id, std::move(alarm));
    }
    return;
  }
  auto it = fActivityAlarms.find(id);
  if (it == fActivityAlarms.end()) return;
  GXLOG(kCategory, kGXLogStatus, "Invalidated activity alarm %d with duration %f (internal id %d)\n", trigger,
        duration, id);
  if (it->second) it->second->invalidate();
  fActivityAlarms.erase(it);
  if (fActivityAlarms.empty()) fSession.modifySubscription(kActivityAlarmStart, false);
}

void GXDaemonClientMotionHandlers::onActivityAlarm(int32_t id, MVActivityAlarm& alarm, const char* /*error*/) {
  GXASSERT(fSession.isLockedByCurrentThread());
  auto it = fActivityAlarms.find(id);
  // Only the alarm stored under the id speaks for it.
  if (it == fActivityAlarms.end() || it->second.get() != &alarm) return;
  GXLOG(kCategory, kGXLogStatus, "activity alarm triggered. (internal id %d)\n", id);
  GXNameValuePair payload;
  encodeActivityAlarm(id, static_cast<int>(alarm.trigger()), alarm.duration(), payload);
  fSession.sendMessageWithPayload(kActivityAlarmStart, payload);
  std::shared_ptr<MVActivityAlarm> keep = std::move(it->second);
  fActivityAlarms.erase(it);
  if (fActivityAlarms.empty()) fSession.modifySubscription(kActivityAlarmStart, false);
}

void GXDaemonClientMotionHandlers::handleMessageStepCountUpdate(const MessageRef& message) {
  GXNameValuePair info;
  bool subscribe = false;
  if (readSubscribe(message, info, subscribe)) handleRequestStepCountUpdate(subscribe);
}

void GXDaemonClientMotionHandlers::handleRequestStepCountUpdate(bool subscribe) {
  GXMutexGuard guard(fSession);
  logRequest("StepCountUpdate", subscribe);
  if (!GXStepCountNotifier::isAvailable()) {
    GXLOG(kCategory, kGXLogStatus, "Cannot subscribe to step count updates, step counting is not available\n");
    sendErrorMessage(kStepCountUpdate, kMVErrorServiceUnavailable);
    return;
  }
  if (!isAuthorizedForMotionActivity()) {
    sendErrorMessage(kStepCountUpdate, kMVErrorNotAuthorized);
    return;
  }
  bool counting = false;
  GXStepCountNotifier::doSync(
      [&](GXStepCountNotifier* steps) { counting = steps && steps->isStepCountingAvailable(); });
  if (!counting) {
    GXLOG(kCategory, kGXLogStatus, "Cannot subscribe to step count updates as step counting is not enabled\n");
    return;
  }
  fSession.modifySubscription(kStepCountUpdate, subscribe);
  if (!subscribe) {
    if (fStepCountClient) {
      fStepCountClient->unregisterForNotification(GXStepCountNotifier_Type::kNotificationStepCountUpdate);
    }
    return;
  }
  if (!fStepCountClient) {
    fStepCountClient = GXStepCountNotifier_Type::Client::create(
        [this](int32_t, const GXStepCountNotifier_Type::Notification&,
               const GXStepCountNotifier_Type::NotificationData& data, void*) {
          fSession.assertInSilo();
          onStepCountUpdate(data.entry);
        },
        &fSession, fSession.silo);
  }
  fStepCountClient->registerForNotification(GXStepCountNotifier_Type::kNotificationStepCountUpdate);
}

void GXDaemonClientMotionHandlers::handleMessageGesture(const MessageRef& message) {
  GXNameValuePair info;
  bool subscribe = false;
  if (readSubscribe(message, info, subscribe)) handleRequestGesture(subscribe, info);
}

void GXDaemonClientMotionHandlers::handleRequestGesture(bool subscribe, const GXNameValuePair& info) {
  GXMutexGuard guard(fSession);
  const std::string name = fSession.clientName.description();
  logRequest("Gesture", subscribe);
  fSession.modifySubscription("kGXConnectionMessageGesture", subscribe);
  if (subscribe) {
    int priority = 0;
    if (!info.get("kGXConnectionMessagePriorityKey", priority, -1)) {
      GXLOG_ERROR("Priority not set\n");
      priority = 0;
    }
    GXLOG(kCategory, kGXLogStatus, "Got gesture subscription request, priority = %d, Client = %s\n", priority,
          name.c_str());
    // No ear-gesture detector runs on this device: nothing is ever delivered.
  } else {
    GXLOG(kCategory, kGXLogStatus, "Got gesture unsubscription request, Client = %s\n", name.c_str());
  }
}

void GXDaemonClientMotionHandlers::handleMessageGmm(const MessageRef& message) {
  GXNameValuePair info;
  bool subscribe = false;
  if (readSubscribe(message, info, subscribe)) handleRequestGmm(subscribe);
}

void GXDaemonClientMotionHandlers::handleRequestGmm(bool subscribe) {
  GXMutexGuard guard(fSession);
  logRequest("GMM", subscribe);
  // No access check: the geomagnetic model reveals no motion. No model
  // provider runs here, so nothing is published.
  fSession.modifySubscription("kGXConnectionMessageGmm", subscribe);
}

void GXDaemonClientMotionHandlers::handleMessageGyroBiasEstimation(const MessageRef& message) {
  GXNameValuePair info;
  bool subscribe = false;
  if (readSubscribe(message, info, subscribe)) handleRequestGyroBiasEstimation(subscribe, info);
}

void GXDaemonClientMotionHandlers::handleRequestGyroBiasEstimation(bool subscribe, const GXNameValuePair& info) {
  GXMutexGuard guard(fSession);
  logRequest("GyroBiasEstimation", subscribe);
  fSession.modifySubscription("kGXConnectionMessageGyroBiasEstimation", subscribe);
  if (subscribe) {
    bool building = false;
    if (!info.get("kGXConnectionMessageBuildGYTTKey", building, -1)) {
      GXLOG_ERROR("isBuildingGYTT not set\n");
      building = false;
    }
    GXLOG(kCategory, kGXLogStatus, "Got gyro bias estimation subscription request,isBuildingGYTT,%d\n",
          building ? 1 : 0);
  } else {
    GXLOG(kCategory, kGXLogStatus, "Got gyro bias estimation unsubscription request\n");
  }
}

void GXDaemonClientMotionHandlers::handleMessageOnBodyDetection(const MessageRef& message) {
  GXNameValuePair info;
  bool subscribe = false;
  if (readSubscribe(message, info, subscribe)) handleRequestOnBodyDetection(subscribe);
}

void GXDaemonClientMotionHandlers::handleRequestOnBodyDetection(bool subscribe) {
  GXMutexGuard guard(fSession);
  logRequest("OnBodyDetection", subscribe);
  if (!isEntitledForOnBodyDetection()) return;
  fSession.modifySubscription("kGXConnectionMessageOnBodyDetection", subscribe);
  if (!subscribe) {
    fOnBodyClient.reset();
    return;
  }
  // Where the service is not vended (outside the on-body family) nothing is published.
  if (fOnBodyClient || !GXServiceVendor::isServiceEnabled(GXOnBodyNotifier_Type::kServiceName)) return;
  fOnBodyClient = GXOnBodyNotifier_Type::Client::create(
      [this](int32_t, const GXOnBodyNotifier_Type::Notification&, const GXOnBodyNotifier_Type::NotificationData& data,
             void*) {
        fSession.assertInSilo();
        onOnBodyNotification(data);
      },
      &fSession, fSession.silo);
  fOnBodyClient->registerForNotification(GXOnBodyNotifier_Type::kNotificationOnBodyStatus);
}

void GXDaemonClientMotionHandlers::handleMessageKestrelmetryUpdate(const MessageRef& message) {
  GXNameValuePair info;
  bool subscribe = false;
  if (readSubscribe(message, info, subscribe)) handleRequestKestrelmetryUpdate(subscribe);
}

void GXDaemonClientMotionHandlers::handleRequestKestrelmetryUpdate(bool subscribe) {
  GXMutexGuard guard(fSession);
  logRequest("KestrelmetryUpdate", subscribe);
  MVError code = kMVErrorSuccess;
  if (!checkKestrelmetryAccess(code)) {
    sendErrorMessage(kKestrelmetryUpdate, code);
    return;
  }
  fSession.modifySubscription(kKestrelmetryUpdate, subscribe);
}

void GXDaemonClientMotionHandlers::handleMessageOdometerGpsAvailability(const MessageRef& message) {
  GXNameValuePair info;
  bool subscribe = false;
  if (readSubscribe(message, info, subscribe)) handleRequestOdometerGpsAvailability(subscribe);
}

void GXDaemonClientMotionHandlers::handleRequestOdometerGpsAvailability(bool subscribe) {
  GXMutexGuard guard(fSession);
  if (!GXKestrelmetryNotifier::isAvailable()) return;
  GXLOG(kCategory, kGXLogStatus, "Received OdometerGpsAvailability request,client,%s\n",
        fSession.clientName.description().c_str());
  fSession.modifySubscription("kGXConnectionMessageOdometerGpsAvailability", subscribe);
}

void GXDaemonClientMotionHandlers::handleMessageOdometerUpdate(const MessageRef& message) {
  GXNameValuePair info;
  bool subscribe = false;
  if (readSubscribe(message, info, subscribe)) handleRequestOdometerUpdate(subscribe);
}

void GXDaemonClientMotionHandlers::handleRequestOdometerUpdate(bool subscribe) {
  GXMutexGuard guard(fSession);
  logRequest("OdometerUpdate", subscribe);
  // Distance travelled reveals motion: the consent gates it too.
  if (subscribe && !isAuthorizedForMotionActivity()) {
    sendErrorMessage(kOdometerUpdate, kMVErrorNotAuthorized);
    return;
  }
  fSession.modifySubscription(kOdometerUpdate, subscribe);
  if (!subscribe) {
    if (fOdometerClient) {
      fOdometerClient->unregisterForNotification(GXOdometerNotifier_Type::kNotificationOdometerActive);
      fOdometerClient->unregisterForNotification(GXOdometerNotifier_Type::kNotificationOdometer);
    }
    fOdometerClient.reset();
    return;
  }
  if (!fOdometerClient) {
    fOdometerClient = GXOdometerNotifier_Type::Client::create(
        [this](int32_t, const GXOdometerNotifier_Type::Notification&, const GXOdometerNotifier_Type::NotificationData& d,
               void*) {
          fSession.assertInSilo();
          onOdometerNotification(d.odometer);
        },
        &fSession, fSession.silo);
  }
  // OdometerActive makes the entries be produced; Odometer delivers them.
  fOdometerClient->registerForNotification(GXOdometerNotifier_Type::kNotificationOdometerActive);
  fOdometerClient->registerForNotification(GXOdometerNotifier_Type::kNotificationOdometer);
}

void GXDaemonClientMotionHandlers::handleMessageSedentaryTimerAlarm(const MessageRef& message) {
  GXNameValuePair info;
  bool subscribe = false;
  if (readSubscribe(message, info, subscribe)) handleRequestSedentaryTimerAlarm(subscribe);
}

void GXDaemonClientMotionHandlers::handleRequestSedentaryTimerAlarm(bool subscribe) {
  GXMutexGuard guard(fSession);
  logRequest("SedentaryTimerAlarm", subscribe);
  MVError code = kMVErrorSuccess;
  if (!checkSedentaryTimerAccess(code)) {
    sendErrorMessage(kSedentaryTimerAlarm, code);
    return;
  }
  fSession.modifySubscription(kSedentaryTimerAlarm, subscribe);
  if (!subscribe) {
    fSedentaryTimerClient.reset();
    return;
  }
  if (fSedentaryTimerClient) return;
  fSedentaryTimerClient = GXSedentaryTimerNotifier_Type::Client::create(
      [this](int32_t, const GXSedentaryTimerNotifier_Type::Notification&,
             const GXSedentaryTimerNotifier_Type::NotificationData& alarms, void*) {
        fSession.assertInSilo();
        onSedentaryAlarms(alarms);
      },
      &fSession, fSession.silo);
  fSedentaryTimerClient->registerForNotification(GXSedentaryTimerNotifier_Type::kNotificationSedentaryAlarm);
}

// ---------------------------------------------------------------------------
// Notifications

void GXDaemonClientMotionHandlers::onMotionStateNotification(int32_t notification, const GXMotionActivity& activity) {
  if (notification != GXMotionState_Type::kNotificationActivity) return;
  GXMutexGuard guard(fSession);
  fSession.sendMessageWithObjects(kMotionState, one("MVActivityData", MVActivity(activity).encode()));
}

void GXDaemonClientMotionHandlers::onStepCountUpdate(const GXStepCountEntry& record) {
  GXMutexGuard guard(fSession);
  const std::optional<MVCoding::Uuid> source = record.sourceId ? parseUuid(*record.sourceId) : std::nullopt;
  if (!source) {
    GXLOG_ERROR("Error in step count update\n");
    return;
  }
  const MVPedometerData data = pedometerData(record, *source, 0, fFloorCountingAvailable, fPaceAndCadenceAvailable);
  fSession.sendMessageWithObjects(kStepCountUpdate, one("MVPedometerDataObject", data.encode()));
}

void GXDaemonClientMotionHandlers::onOnBodyNotification(const GXOnBodyNotifier_Type::NotificationData& data) {
  GXMutexGuard guard(fSession);
  const bool overridden = fSession.onBodyStatusOverridden;
  const MVOnBodyStatus status(overridden ? fSession.onBodyStatusOverride : data.onBodyStatus,
                              overridden ? 1 : data.confidence, data.timestamp);
  fSession.sendMessageWithObjects("kGXConnectionMessageOnBodyDetection", one("MVOnBodyStatusData", status.encode()));
  GXLOG(kCategory, kGXLogStatus, "Sent%s onBodyDetection message to %s, %s\n", overridden ? " overridden" : "",
        fSession.clientName.description().c_str(), status.description().c_str());
}

void GXDaemonClientMotionHandlers::onOdometerNotification(const GXOdometerEntry& entry) {
  GXMutexGuard guard(fSession);
  const MVOdometerData data(entry.deltaDistance, std::nullopt, entry.startTime, entry.gpsSpeed, std::nullopt);
  fSession.sendMessageWithObjects(kOdometerUpdate, one("MVOdometerDataObject", data.encode()));
}

void GXDaemonClientMotionHandlers::onMotionActivityNotification(int32_t notification,
                                                                const GXMotionActivity& activity) {
  if (notification != GXMotionState_Type::kNotificationActivity) return;
  GXMutexGuard guard(fSession);
  fSession.sendMessageWithObjects(kMotionActivityUpdate,
                                  one("MVMotionActivityData", MVMotionActivity(activity).encode()));
}

namespace {

ValueRef sedentaryAlarmList(const std::vector<GXSedentaryAlarmData>& records) {
  ValueRef list = Value::array();
  for (const GXSedentaryAlarmData& r : records)
    list->append(MVSedentaryTimerData(r.startTime, r.firedTime, r.alarmType, r.didWake).encode());
  return one("MVSedentaryTimerAlarmData", list);
}

}  // namespace

void GXDaemonClientMotionHandlers::onSedentaryAlarms(const std::vector<GXSedentaryAlarmData>& alarms) {
  GXMutexGuard guard(fSession);
  fSession.sendMessageWithObjects(kSedentaryTimerAlarm, sedentaryAlarmList(alarms));
}

void GXDaemonClientMotionHandlers::onMotionActivityPublication(int32_t notification,
                                                               const std::shared_ptr<GXNotifierData>& publication) {
  fSession.assertInSilo();
  if (notification != GXMotionState_Type::kNotificationActivity || !publication) return;
  GXMutexGuard guard(fSession);
  // The message depends on the publication alone: encoded by the first
  // session a thread serves it to, then shared by the others.
  thread_local std::weak_ptr<GXNotifierData> tPublication;
  thread_local MessageRef tMessage;
  if (!tMessage || tPublication.lock() != publication) {
    const auto& data = *static_cast<const GXMotionState_Type::NotificationData*>(publication->data());
    tMessage = std::make_shared<GXConnectionMessage>(
        kMotionActivityUpdate, one("MVMotionActivityData", MVMotionActivity(data.activity).encode()));
    tPublication = publication;
  }
  fSession.sendMessage(tMessage);
}

// ---------------------------------------------------------------------------
// Queries of recorded data

void GXDaemonClientMotionHandlers::handleMessageMotionActivityQuery(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  if (!GXMotionState::isMotionActivityAvailable()) {
    GXLOG(kCategory, kGXLogStatus, "query for motion activity was received but motion activity is not available\n");
    replyWithError(message, kMVErrorServiceUnavailable);
    return;
  }
  if (!isAuthorizedForMotionActivity()) {
    replyWithError(message, kMVErrorNotAuthorized);
    return;
  }
  ValueRef info = infoOf(message);
  double start = 0, end = 0;
  if (!readDouble(info, "MVMotionActivityStartTime", start) || !readDouble(info, "MVMotionActivityStopTime", end)) {
    GXLOG_ERROR("%s", kWrongParameters);
    replyWithError(message, kMVErrorMissingDictionary);
    return;
  }
  auto transaction = plat::ProcessTransaction::create("GXDaemonClient.MotionActivityQuery");
  std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService(GXMotionState::kServiceName);
  MessageRef request = message;
  GXMotionStateProtocol::QueryReply reply = [request](const std::vector<std::shared_ptr<MVMotionActivity>>& found) {
    ValueRef array = Value::array();
    for (const auto& activity : found) {
      if (activity) array->append(activity->encode());
    }
    request->sendReply(request->getName(), one("MVMotionActivityDataArray", array));
  };
  if (!proxy) {
    reply({});
    return;
  }
  proxy->async(&GXMotionStateProtocol::queryMotionStatesWithStartTime, start, end, hasMotionActivityEntitlement(),
               std::move(reply));
}

void GXDaemonClientMotionHandlers::handleMessageStepCountQuery(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  if (!GXStepCountNotifier::isAvailable()) {
    GXLOG(kCategory, kGXLogStatus, "query for step count was received but step counts were not available\n");
    replyWithError(message, kMVErrorServiceUnavailable);
    return;
  }
  if (!isAuthorizedForMotionActivity()) {
    replyWithError(message, kMVErrorNotAuthorized);
    return;
  }
  ValueRef info = infoOf(message);
  double start = 0, end = 0;
  if (!readDouble(info, "MVPedometerStartTime", start) || !readDouble(info, "MVPedometerStopTime", end)) {
    GXLOG_ERROR("%s", kWrongParameters);
    replyWithError(message, kMVErrorMissingDictionary);
    return;
  }
  if (start > end) {
    replyWithError(message, kMVErrorInvalidParameter);
    return;
  }
  GXStepDistance totals;
  std::optional<std::string> uuid;
  GXStepCountNotifier::doSync([&](GXStepCountNotifier* steps) {
    if (!steps) return;
    if (steps->isStepCountingAvailable()) totals = steps->query(start, end);
    uuid = steps->getDatabaseUUID();
  });
  const std::optional<MVCoding::Uuid> source = uuid ? parseUuid(*uuid) : std::nullopt;
  if (!source) {
    GXLOG_ERROR("Error querying step count data\n");
    replyWithError(message, kMVErrorNotAvailable);
    return;
  }
  GXStepCountEntry entry;
  entry.startTime = end;
  entry.count = static_cast<uint32_t>(totals.steps);
  entry.distance = totals.distance;
  entry.rawDistance = totals.rawDistance;
  entry.floorsAscended = static_cast<uint32_t>(totals.floorsAscended);
  entry.floorsDescended = static_cast<uint32_t>(totals.floorsDescended);
  entry.activeTime = totals.activeTime;
  const MVPedometerData data = pedometerData(entry, *source, start, fFloorCountingAvailable, fPaceAndCadenceAvailable);
  if (message) message->sendReply(message->getName(), one("MVPedometerDataObject", data.encode()));
}

void GXDaemonClientMotionHandlers::handleMessageStepCountRecordQuery(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  if (!isEntitledForKestrelmetry()) {
    replyWithError(message, kMVErrorNotAuthorized);
    return;
  }
  if (!GXStepCountNotifier::isAvailable()) {
    GXLOG(kCategory, kGXLogStatus, "query for step count was received but step counts were not available\n");
    replyWithError(message, kMVErrorServiceUnavailable);
    return;
  }
  if (!isAuthorizedForMotionActivity()) {
    replyWithError(message, kMVErrorNotAuthorized);
    return;
  }
  // The client's last record comes as an archived pedometer value.
  ValueRef info = message ? message->getObject({MVPedometerData::kClassName}) : nullptr;
  if (info && !info->is(plat::Kind::Dictionary)) info = nullptr;
  ValueRef object = info ? info->entry("MVPedometerDataObject") : nullptr;
  if (!object) {
    GXLOG_ERROR("%s", kWrongParameters);
    replyWithError(message, kMVErrorInvalidParameter);
    return;
  }
  // Only what the service needs of the client's last record is read; the
  // rest stays 0.
  std::optional<int64_t> recordId;
  std::optional<double> steps, distance;
  std::optional<MVCoding::Uuid> sourceId;
  if (!object->is(plat::Kind::Dictionary) ||
      !MVCoding::readInteger(*object, MVPedometerData::kRecordIdKey, recordId).ok() ||
      !MVCoding::readNumber(*object, MVPedometerData::kNumberOfStepsKey, steps).ok() ||
      !MVCoding::readNumber(*object, MVPedometerData::kDistanceKey, distance).ok() ||
      !MVCoding::readUuid(*object, MVPedometerData::kSourceIdKey, sourceId).ok()) {
    GXLOG_ERROR("%s", kWrongParameters);
    replyWithError(message, kMVErrorInvalidParameter);
    return;
  }
  GXStepCountEntry since;
  since.recordId = static_cast<int32_t>(recordId.value_or(0));
  since.count = static_cast<uint32_t>(steps.value_or(0));
  since.distance = distance.value_or(0);
  if (sourceId) since.sourceId = std::make_shared<const std::string>(MVCoding::uuidText(*sourceId));
  auto transaction = plat::ProcessTransaction::create("GXDaemonClient.StepCountRecordQuery");
  MVError code = kMVErrorNotAvailable;
  std::vector<GXStepCountEntry> records;
  GXStepCountNotifier::doSync([&](GXStepCountNotifier* steps) {
    if (steps) code = steps->queryStepCountSince(since, records);
  });
  if (code != kMVErrorSuccess) {
    GXLOG_ERROR("Error querying pedometer data, %d\n", static_cast<int>(code));
    replyWithError(message, code);
    return;
  }
  ValueRef array = Value::array();
  for (const GXStepCountEntry& record : records) {
    const std::optional<MVCoding::Uuid> source = record.sourceId ? parseUuid(*record.sourceId) : std::nullopt;
    if (!source) continue;
    array->append(pedometerData(record, *source, 0, fFloorCountingAvailable, fPaceAndCadenceAvailable).encode());
  }
  if (message) message->sendReply(message->getName(), one("MVPedometerDataArray", array));
}

void GXDaemonClientMotionHandlers::handleMessageKestrelmetryQuery(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  MVError code = kMVErrorSuccess;
  if (!checkKestrelmetryAccess(code)) {
    replyWithError(message, code);
    return;
  }
  replyWithError(message, kMVErrorNotAvailable);
}

void GXDaemonClientMotionHandlers::handleMessageSedentaryTimerQuery(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  MVError code = kMVErrorSuccess;
  if (!checkSedentaryTimerAccess(code)) {
    replyWithError(message, code);
    return;
  }
  if (!infoOf(message)) {
    GXLOG(kCategory, kGXLogWarning, "nil dictionary received from client\n");
    replyWithError(message, kMVErrorMissingDictionary);
    return;
  }
  double since = 0;
  readDouble(infoOf(message), "MVSedentaryTimerStartTime", since);
  std::vector<GXSedentaryAlarmData> records;
  code = kMVErrorNotAvailable;
  GXSedentaryTimerNotifier::doSync([&](GXSedentaryTimerNotifier* timer) {
    if (timer) code = timer->querySedentaryAlarmDataSince(since, records);
  });
  if (code != kMVErrorSuccess) {
    replyWithError(message, code);
    return;
  }
  if (message) message->sendReply(message->getName(), sedentaryAlarmList(records));
}

void GXDaemonClientMotionHandlers::handleMessageVehicleConnectionMostRecent(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  // When the client was connected to a vehicle reveals its motion.
  if (!isAuthorizedForMotionActivity()) {
    replyWithError(message, kMVErrorNotAuthorized);
    return;
  }
  double start = 0, end = 0;
  if (!GXVehicleConnectionNotifier::getMostRecentVehicleConnection(start, end)) {
    GXLOG_ERROR("Error querying most recent vehicle connection data\n");
    replyWithError(message, kMVErrorNotAvailable);
    return;
  }
  ValueRef answer = Value::dictionary();
  answer->setEntry("MVVehicleConnectionStartTime", Value::float64(start));
  answer->setEntry("MVVehicleConnectionEndTime", Value::float64(end));
  if (message) message->sendReply(message->getName(), answer);
}

namespace {

// The first checks of every sensor-recorder message, then its request object
// of `requestClass`; none when answered.
ValueRef sensorRecorderRequest(GXDaemonClientMotionHandlers& handlers, const M::MessageRef& message,
                               const char* requestClass) {
  if (!GXSensorRecorderNotifier::isAvailable()) {
    handlers.replyWithNamedError(message, kMVErrorNotAvailable);
    return nullptr;
  }
  if (!handlers.isAuthorizedForMotionActivity()) {
    handlers.replyWithNamedError(message, kMVErrorNotAuthorized);
    return nullptr;
  }
  ValueRef request = message ? message->getObject({requestClass}) : nullptr;
  if (!request || !request->is(plat::Kind::Dictionary)) {
    handlers.replyWithNamedError(message, kMVErrorMissingDictionary);
    return nullptr;
  }
  return request;
}

}  // namespace

// No recorded metadata is kept by the recorder's least form: every meta read
// finds nothing.
void GXDaemonClientMotionHandlers::handleMessageSensorRecorderAccelGetMetaByID(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  if (!sensorRecorderRequest(*this, message, "GXSensorRecorderAccelMetaRequestById")) return;
  replyWithNamedError(message, kMVErrorInvalidParameter);
}

void GXDaemonClientMotionHandlers::handleMessageSensorRecorderAccelGetMetaSinceID(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  if (!sensorRecorderRequest(*this, message, "GXSensorRecorderAccelMetaRequestById")) return;
  replyWithNamedError(message, kMVErrorInvalidParameter);
}

void GXDaemonClientMotionHandlers::handleMessageSensorRecorderAccelGetMetasByDateRange(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  if (!sensorRecorderRequest(*this, message, "GXSensorRecorderAccelMetaRequestByDateRange")) return;
  // Any range finds no record here, as a reversed one does.
  replyWithNamedError(message, kMVErrorInvalidParameter);
}

void GXDaemonClientMotionHandlers::handleMessageSensorRecorderAccelGetDataByID(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  ValueRef request = sensorRecorderRequest(*this, message, "GXSensorRecorderAccelDataRequestById");
  if (!request) return;
  int64_t identifier = 0;
  readInt(request, "identifier", identifier);
  if (!fSensorRecorderBuffer) {
    GXLOG(kCategory, kGXLogStatus, "Allocating mmap buffer.");
    auto region = plat::ipc::SharedMemoryRegion::create(kSensorRecorderBufferSize, "GXDaemonClient.SensorRecorderAccel");
    if (!region.ok()) {
      GXLOG_ERROR("Couldn't map the sensor recorder buffer: %s\n", region.status().message().c_str());
      replyWithNamedError(message, kMVErrorMissingDictionary);
      return;
    }
    fSensorRecorderBuffer = *region;
    fSensorRecorderTransaction = plat::ProcessTransaction::create("GXDaemonClient.SensorRecorderAccel");
  }
  GXLOG(kCategory, kGXLogStatus, "Requesting id, %llu\n", static_cast<unsigned long long>(identifier));
  GXSensorRecorderNotifier::Recorder* recorder = GXSensorRecorderNotifier::recorder();
  if (!recorder || !recorder->getSensorRecordData(static_cast<uint64_t>(identifier),
                                                  fSensorRecorderBuffer->writableBytes(), kSensorRecorderBufferSize)) {
    replyWithNamedError(message, kMVErrorMissingDictionary);
    return;
  }
  if (message) message->sendReplyWithSharedRegion(message->getName(), fSensorRecorderBuffer);
}

void GXDaemonClientMotionHandlers::handleMessageSensorRecorderAccelRecordFor(const MessageRef& message) {
  GXMutexGuard guard(fSession);
  ValueRef request = sensorRecorderRequest(*this, message, "GXSensorRecorderAccelRecordFor");
  if (!request) return;
  double duration = 0;
  readDouble(request, "duration", duration);
  // Answered at once, whatever the recorder then does.
  if (message) message->sendReply(message->getName(), Value::dictionary());
  if (GXSensorRecorderNotifier::Recorder* recorder = GXSensorRecorderNotifier::recorder()) {
    recorder->recordDataFor(duration);
  }
}
