// The motion family of session messages over a real channel (GXSessionTest):
// every message's answer form and code, the consent decision, subscriptions
// and activity alarms. Each test runs in a process of its own, so the
// process-wide motion parts a test turns on stay its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "geofixd/Daemon/Core/GXDaemonClientMotionHandlers.h"
#include "geofixd/Daemon/Core/GXMotionRecordCodecs.h"
#include "geofixd/Daemon/Core/testing/GXSessionTest.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionState.h"
#include "geofixd/Daemon/Providers/Motion/ActivityAlarm/GXActivityAlarmConcentrator.h"
#include "geofixd/Daemon/Providers/Motion/ActivityAlarm/MVActivityAlarm.h"
#include "geofixd/Daemon/Providers/Motion/SensorRecorder/GXSensorRecorderNotifier.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/Motion/MVActivity.h"
#include "geofixd/Shared/Motion/MVMotionActivity.h"
#include "geofixd/Shared/Motion/testing/GXSensorStandInFixture.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/consent/ConsentRegistry.h"
#include "platform/ipc/SharedMemoryRegion.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using ::testing::HasSubstr;

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// How an answer travels back.
enum class Form { kReply, kErrorReply, kNamedError, kOneOff, kNone };

struct Case {
  const char* name;
  ValueRef info;     // none: no info at all
  Form form;
  const char* key;   // the answer's key
  int64_t value;     // its value (booleans as 0 and 1)
};

ValueRef dict(Value::Dict entries = {}) { return Value::dictionary(std::move(entries)); }
ValueRef subscribe(bool on = true) { return dict({{"kGXConnectionMessageSubscribeKey", Value::boolean(on)}}); }
ValueRef number(double v) { return Value::float64(v); }

const char* const kAllEntitlements[] = {
    "com.zarvo.geofixd.activity",       "com.zarvo.geofixd.sedentary_timer",   "com.zarvo.geofixd.userprofile",
    "com.zarvo.geofixd.kestrelmetry",   "com.zarvo.geofixd.on_body_detection", "com.zarvo.geofixd.sorrel_provider",
    "com.zarvo.geofixd.rebuild_gytt",   "com.zarvo.geofixd.vehicle_data",      "com.zarvo.geofixd.configure",
};

class MotionSessionTest : public GXSessionTest {
 protected:
  const char* service() const override { return "com.zarvo.geofixd.motion-test"; }

  MessagePtr message(const char* name, const ValueRef& info) {
    return info ? std::make_shared<GXConnectionMessage>(name, info) : std::make_shared<GXConnectionMessage>(name);
  }

  // Sent as a client sends it: with a reply request, answered or not.
  MessagePtr request(const char* name, const ValueRef& info) {
    std::optional<MessagePtr> reply = client_->sendMessageWithReplyAndWait(message(name, info), 60.0);
    return reply ? *reply : nullptr;
  }

  // Every message sent before has been handled and its answers received.
  void settle() {
    EXPECT_NE(request("kGXConnectionMessageMotionActivityAvailable", nullptr), nullptr);
    callerQueue_->sync([] {});
  }

  // The messages received so far under `name`.
  std::vector<MessagePtr> received(const std::string& name) {
    std::vector<MessagePtr> out;
    while (auto m = inbox_->pop(std::chrono::milliseconds(0))) {
      if ((*m)->getName() == name) out.push_back(*m);
    }
    return out;
  }

  static int64_t valueOf(const MessagePtr& m, const char* key) {
    if (!m) return -1;
    ValueRef object = m->getObject();
    ValueRef v = object ? object->entry(key) : nullptr;
    if (!v) return -2;
    if (v->is(plat::Kind::Boolean)) return v->boolValue() ? 1 : 0;
    int64_t out = -3;
    v->numberAs(out);
    return out;
  }

  // Each case on one session: the answer in its form, or none at all.
  void expectAnswers(GXDaemonClient* session, const std::vector<Case>& cases) {
    ASSERT_NE(session, nullptr);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      switch (c.form) {
        case Form::kReply:
        case Form::kErrorReply:
        case Form::kNamedError: {
          MessagePtr reply = request(c.name, c.info);
          ASSERT_NE(reply, nullptr);
          EXPECT_EQ(reply->getName(), c.form == Form::kNamedError ? "kGXConnectionMessageError" : c.name);
          EXPECT_EQ(valueOf(reply, c.key), c.value);
          break;
        }
        case Form::kOneOff: {
          client_->sendMessage(message(c.name, c.info), false);
          MessagePtr m = next(c.name);
          ASSERT_NE(m, nullptr);
          EXPECT_EQ(valueOf(m, c.key), c.value);
          // Marked for the one send only.
          EXPECT_FALSE(ask([&] { return session->isSubscribed(c.name); }));
          break;
        }
        case Form::kNone:
          client_->sendMessage(message(c.name, c.info), false);
          settle();
          EXPECT_TRUE(received(c.name).empty());
          break;
      }
    }
  }

  std::string consentKey() const { return std::string(GXClientManager_Type::kExecutableKeyPrefix) + executable(); }
  static std::string executable() {
    char path[4096] = {};
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
  }
  static plat::consent::ConsentRegistry registry() {
    return plat::consent::ConsentRegistry(plat::consent::ConsentRegistry::defaultPath());
  }
};

const char* kErr = GXDaemonClientMotionHandlers::kErrorKey;
const char* kAvail = "MVAvailable";

ValueRef alarm(int id, int trigger, double duration, bool on = true) {
  ValueRef d = subscribe(on);
  d->setEntry("kMVActivityAlarmId", Value::int64(id));
  d->setEntry("kMVActivityAlarmTrigger", Value::int64(trigger));
  d->setEntry("kMVActivityAlarmDuration", Value::float64(duration));
  return d;
}

ValueRef fusion() {
  return dict({{"MVSidebandSensorFusionEnable", Value::boolean(true)},
               {"MVSidebandSensorFusionLatency", Value::boolean(true)},
               {"MVSidebandSensorFusionSnoop", Value::boolean(false)}});
}

ValueRef sideband(const char* flag, const char* stateKey, int64_t state) {
  return dict({{flag, Value::boolean(true)}, {stateKey, Value::int64(state)}});
}

// A client with no motion entitlement and no consent, on a device without
// motion activity, alarms, step counting, calories, the sedentary timer or
// the sensor recorder.
TEST_F(MotionSessionTest, EveryMessageAnswersAnUnentitledClientInItsForm) {
  const ValueRef range = dict({{"MVMotionActivityStartTime", number(0)}, {"MVMotionActivityStopTime", number(10)}});
  const ValueRef steps = dict({{"MVPedometerStartTime", number(0)}, {"MVPedometerStopTime", number(10)}});
  const ValueRef record = dict({{"MVPedometerDataObject", dict()}});
  const ValueRef any = dict({{"MVKestrelmetryRecordId", Value::int64(1)}});
  const std::vector<Case> cases = {
      {"kGXConnectionMessageMotionActivityAvailable", nullptr, Form::kReply, kAvail, 0},
      {"kGXConnectionMessageActivityAlarmAvailable", nullptr, Form::kReply, kAvail, 0},
      {"kGXConnectionMessageStartStepCountAvailable", nullptr, Form::kReply, kAvail, 0},
      {"kGXConnectionMessageFloorCountAvailable", nullptr, Form::kReply, kAvail, 0},
      {"kGXConnectionMessagePaceAndCadenceAPIAvailable", nullptr, Form::kReply, kAvail, 0},
      {"kGXConnectionMessageKestrelmetryAvailable", nullptr, Form::kReply, kAvail, 0},
      {"kGXConnectionMessageSedentaryTimerIsAvailable", nullptr, Form::kReply, kAvail, 0},
      {"kGXConnectionMessageSensorRecorderAuthorized", nullptr, Form::kReply, "MVAuthorized", 0},
      {"kGXConnectionMessageSensorRecorderAccelAvailable", nullptr, Form::kReply, kAvail, 0},
      {"kGXConnectionMessageHasRunMiniCal", nullptr, Form::kReply, kAvail, 0},
      {"kGXConnectionMessageDeviceHasOriginalCamera", nullptr, Form::kReply, "MVDeviceHasOriginalBackCamera", 0},
      {"kGXConnectionMessageCameraVcmActuatorId", nullptr, Form::kNamedError, kErr, 103},
      {"kGXConnectionMessageCompassCalibrationData", nullptr, Form::kNamedError, kErr, 103},
      // State above 4 answers 4 before anything else is asked.
      {"kGXConnectionMessageSidebandOverride", sideband("MVOverrideSidebandOverride", "MVStateSidebandState", 5),
       Form::kOneOff, "MVOverrideResult", 4},
      // Without the configuration entitlement: a device without support.
      {"kGXConnectionMessageSidebandOverride", sideband("MVOverrideSidebandOverride", "MVStateSidebandState", 1),
       Form::kOneOff, "MVOverrideResult", 2},
      {"kGXConnectionMessageMotionStateSim", sideband("MVMotionStateSim", "MVMotionStateSimState", 7), Form::kOneOff,
       "MVMotionStateSimResult", 2},
      {"kGXConnectionMessageSidebandSensorFusionEnable", fusion(), Form::kReply, "MVSidebandSensorFusionSuccess", 0},
      {"kGXConnectionMessageSidebandSensorFusionEnable",
       dict({{"MVSidebandSensorFusionEnable", Value::boolean(true)},
             {"MVSidebandSensorFusionLatency", Value::boolean(true)}}),
       Form::kNone, nullptr, 0},
      {"kGXConnectionMessageStepCountReset", nullptr, Form::kOneOff, kErr, 104},
      {"kGXConnectionMessageOnBodyDetectionParams", dict(), Form::kNone, nullptr, 0},
      {"kGXConnectionMessageKestrelmetryGetUserProfile", nullptr, Form::kErrorReply, kErr, 105},
      {"kGXConnectionMessageKestrelmetrySetUserProfile", dict(), Form::kErrorReply, kErr, 105},
      {"kGXConnectionMessageKestrelmetrySetSession", dict({{"MVKestrelmetrySessionId", Value::int64(3)}}),
       Form::kErrorReply, kErr, 105},
      {"kGXConnectionMessageKestrelmetryCalibrationPromptsNeeded", nullptr, Form::kErrorReply, kErr, 105},
      {"kGXConnectionMessageKestrelmetryResetCalibration", nullptr, Form::kErrorReply, kErr, 105},
      {"kGXConnectionMessageSedentaryTimerIsArmed", nullptr, Form::kErrorReply, kErr, 110},
      {"kGXConnectionMessageSedentaryTimerStart", dict(), Form::kErrorReply, kErr, 110},
      {"kGXConnectionMessageSedentaryTimerStop", nullptr, Form::kErrorReply, kErr, 110},
      {"kGXConnectionMessageStartMiniCal", nullptr, Form::kNone, nullptr, 0},
      {"kGXConnectionMessageSetUrgentCalFlag", nullptr, Form::kNone, nullptr, 0},
      {"kGXConnectionMessageSorrelData", dict(), Form::kNone, nullptr, 0},
      // Subscriptions.
      {"kGXConnectionMessageMotionState", subscribe(), Form::kOneOff, kErr, 105},
      {"kGXConnectionMessageMotionActivityUpdate", subscribe(), Form::kOneOff, kErr, 104},
      {"kGXConnectionMessageActivityAlarmStart", alarm(1, 2, 60), Form::kNone, nullptr, 0},
      {"kGXConnectionMessageStartStepCountUpdate", subscribe(), Form::kOneOff, kErr, 104},
      {"kGXConnectionMessageGesture", subscribe(), Form::kNone, nullptr, 0},
      {"kGXConnectionMessageGmm", subscribe(), Form::kNone, nullptr, 0},
      {"kGXConnectionMessageGyroBiasEstimation", subscribe(), Form::kNone, nullptr, 0},
      {"kGXConnectionMessageOnBodyDetection", subscribe(), Form::kNone, nullptr, 0},
      {"kGXConnectionMessageKestrelmetryUpdate", subscribe(), Form::kOneOff, kErr, 105},
      {"kGXConnectionMessageOdometerGpsAvailability", subscribe(), Form::kNone, nullptr, 0},
      {"kGXConnectionMessageStartOdometerUpdate", subscribe(), Form::kOneOff, kErr, 105},
      {"kGXConnectionMessageSedentaryTimerAlarm", subscribe(), Form::kOneOff, kErr, 110},
      // Queries.
      {"kGXConnectionMessageMotionActivityQuery", range, Form::kErrorReply, kErr, 104},
      {"kGXConnectionMessageStepCountQuery", steps, Form::kErrorReply, kErr, 104},
      // The calorie entitlement first, though it asks for steps.
      {"kGXConnectionMessageStepCountRecordQuery", record, Form::kErrorReply, kErr, 105},
      {"kGXConnectionMessageKestrelmetryQuery", any, Form::kErrorReply, kErr, 105},
      {"kGXConnectionMessageSedentaryTimerQuery", dict(), Form::kErrorReply, kErr, 110},
      {"kGXConnectionMessageVehicleConnectionMostRecent", nullptr, Form::kErrorReply, kErr, 105},
      {"kGXConnectionMessageSensorRecorderAccelGetMetaByID", dict(), Form::kNamedError, kErr, 109},
      {"kGXConnectionMessageSensorRecorderAccelGetMetaSinceID", dict(), Form::kNamedError, kErr, 109},
      {"kGXConnectionMessageSensorRecorderAccelGetMetasByDateRange", dict(), Form::kNamedError, kErr, 109},
      {"kGXConnectionMessageSensorRecorderAccelGetDataByID", dict(), Form::kNamedError, kErr, 109},
      {"kGXConnectionMessageSensorRecorderAccelRecordFor", dict(), Form::kNamedError, kErr, 109},
  };
  // Every motion name is in the table.
  for (const std::string& name : GXDaemonClientMotionHandlers::messageNames()) {
    EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), [&](const Case& c) { return name == c.name; })) << name;
  }
  GXLogCapture log;
  GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
  expectAnswers(session, cases);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("needs the entitlement com.zarvo.geofixd.configure to use "
                              "kGXConnectionMessageSidebandOverride"));
  EXPECT_THAT(text, HasSubstr("did not pass entitlement/kxp checks."));
  EXPECT_THAT(text, HasSubstr("Wrong parameters were passed!"));
}

// The same device, a client holding every motion entitlement: the services'
// absence answers now.
TEST_F(MotionSessionTest, AnEntitledClientHearsWhatTheDeviceLacks) {
  std::map<std::string, bool> all;
  for (const char* e : kAllEntitlements) all[e] = true;
  grant(all);
  const ValueRef any = dict({{"MVKestrelmetryRecordId", Value::int64(1)}});
  const std::vector<Case> cases = {
      {"kGXConnectionMessageKestrelmetryAvailable", nullptr, Form::kReply, kAvail, 0},
      {"kGXConnectionMessageSensorRecorderAuthorized", nullptr, Form::kReply, "MVAuthorized", 1},
      {"kGXConnectionMessageSidebandOverride", sideband("MVOverrideSidebandOverride", "MVStateSidebandState", 4),
       Form::kOneOff, "MVOverrideResult", 2},
      {"kGXConnectionMessageSidebandSensorFusionEnable", fusion(), Form::kReply, "MVSidebandSensorFusionSuccess", 0},
      // Disabling needs no handle and succeeds.
      {"kGXConnectionMessageSidebandSensorFusionEnable",
       dict({{"MVSidebandSensorFusionEnable", Value::boolean(false)},
             {"MVSidebandSensorFusionLatency", Value::boolean(false)},
             {"MVSidebandSensorFusionSnoop", Value::boolean(false)}}),
       Form::kReply, "MVSidebandSensorFusionSuccess", 1},
      {"kGXConnectionMessageStepCountReset", nullptr, Form::kOneOff, kErr, 104},
      {"kGXConnectionMessageKestrelmetryGetUserProfile", nullptr, Form::kErrorReply, kErr, 104},
      {"kGXConnectionMessageKestrelmetrySetSession", dict({{"MVKestrelmetrySessionId", Value::int64(3)}}),
       Form::kErrorReply, kErr, 104},
      {"kGXConnectionMessageKestrelmetryCalibrationPromptsNeeded", nullptr, Form::kReply, "MVReturnCode", 1},
      {"kGXConnectionMessageKestrelmetryResetCalibration", nullptr, Form::kReply, "MVReturnCode", 1},
      {"kGXConnectionMessageSedentaryTimerIsArmed", nullptr, Form::kErrorReply, kErr, 109},
      {"kGXConnectionMessageSedentaryTimerQuery", dict(), Form::kErrorReply, kErr, 109},
      {"kGXConnectionMessageKestrelmetryUpdate", subscribe(), Form::kOneOff, kErr, 104},
      {"kGXConnectionMessageSedentaryTimerAlarm", subscribe(), Form::kOneOff, kErr, 109},
      {"kGXConnectionMessageStepCountRecordQuery", dict({{"MVPedometerDataObject", dict()}}), Form::kErrorReply, kErr,
       104},
      {"kGXConnectionMessageKestrelmetryQuery", any, Form::kErrorReply, kErr, 104},
      {"kGXConnectionMessageVehicleConnectionMostRecent", nullptr, Form::kErrorReply, kErr, 109},
      {"kGXConnectionMessageSensorRecorderAccelRecordFor", dict(), Form::kNamedError, kErr, 109},
  };
  GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
  expectAnswers(session, cases);
  // The entitlement authorized without asking the registry.
  EXPECT_TRUE(registry().pendingRequests().empty());
}

// Motion activity available (the coprocessor variant runs): the consent
// decides, once per session.
TEST_F(MotionSessionTest, ConsentIsDecidedAtTheFirstRequestAndKeptForTheSession) {
  GXMotionState::setCoprocessorVariantCreated(true);
  GXDaemonClient* first = connect(kGXClientRegistrationResultAllowedAlways);
  ASSERT_NE(first, nullptr);
  expectAnswers(first, {
                           {"kGXConnectionMessageMotionActivityAvailable", nullptr, Form::kReply, kAvail, 1},
                           {"kGXConnectionMessageMotionActivityUpdate", subscribe(), Form::kOneOff, kErr, 105},
                           {"kGXConnectionMessageMotionState", subscribe(), Form::kOneOff, kErr, 105},
                       });
  // Asked once, left pending: the registry never grants by itself.
  EXPECT_EQ(registry().pendingRequests(), std::vector<std::string>{consentKey()});
  EXPECT_EQ(registry().motionAccess(consentKey()), plat::consent::MotionAccess::NotDetermined);

  ASSERT_TRUE(registry().answer(consentKey(), true).ok());
  // Not for this session.
  expectAnswers(first, {{"kGXConnectionMessageMotionActivityUpdate", subscribe(), Form::kOneOff, kErr, 105}});
  EXPECT_EQ(ask([&] { return first->motion().motionAuthorization(); }), 2);

  // A new session of the same client is authorized.
  GXDaemonClient* second = connect(kGXClientRegistrationResultAllowedAlways);
  ASSERT_NE(second, nullptr);
  client_->sendMessage(message("kGXConnectionMessageMotionActivityUpdate", subscribe()), false);
  client_->sendMessage(message("kGXConnectionMessageMotionState", subscribe()), false);
  settle();
  EXPECT_TRUE(received("kGXConnectionMessageMotionActivityUpdate").empty());
  EXPECT_TRUE(ask([&] { return second->isSubscribed("kGXConnectionMessageMotionActivityUpdate"); }));
  EXPECT_TRUE(ask([&] { return second->isSubscribed("kGXConnectionMessageMotionState"); }));

  // The system-wide switch off refuses a granted client.
  ASSERT_TRUE(registry().setMotionEnabled(false).ok());
  GXDaemonClient* third = connect(kGXClientRegistrationResultAllowedAlways);
  expectAnswers(third, {{"kGXConnectionMessageMotionActivityUpdate", subscribe(), Form::kOneOff, kErr, 105}});
}

// A published activity reaches a subscribed client as the value object of
// each subscription; an unsubscribed one hears nothing.
TEST_F(MotionSessionTest, PublishedActivitiesReachTheirSubscriptionsAsValueObjects) {
  GXMotionState::setCoprocessorVariantCreated(true);
  grant({{"com.zarvo.geofixd.activity", true}});
  GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
  ASSERT_NE(session, nullptr);
  client_->sendMessage(message("kGXConnectionMessageMotionActivityUpdate", subscribe()), false);
  client_->sendMessage(message("kGXConnectionMessageMotionState", subscribe()), false);
  settle();
  GXMotionActivity walking = GXMotionActivity::getInit();
  walking.type = GXMotionActivity::kTypeWalking;
  walking.confidence = GXMotionActivity::kConfidenceHigh;
  walking.startTime = 700000123.5;
  in([&] {
    session->motion().onMotionActivityNotification(GXMotionState_Type::kNotificationActivity, walking);
    session->motion().onMotionStateNotification(GXMotionState_Type::kNotificationActivity, walking);
    // Only the current activity is delivered.
    session->motion().onMotionActivityNotification(GXMotionState_Type::kNotificationDominantActivity, walking);
  });
  MessagePtr update = next("kGXConnectionMessageMotionActivityUpdate");
  ASSERT_NE(update, nullptr);
  ValueRef object = update->getObject({MVMotionActivity::kClassName});
  ASSERT_NE(object, nullptr);
  auto decoded = MVMotionActivity::decode(*object->entry("MVMotionActivityData"));
  ASSERT_TRUE(decoded.ok());
  EXPECT_TRUE((*decoded)->walking());
  EXPECT_EQ((*decoded)->startDate(), 700000123.5);
  MessagePtr state = next("kGXConnectionMessageMotionState");
  ASSERT_NE(state, nullptr);
  ValueRef stateObject = state->getObject({MVActivity::kClassName});
  ASSERT_NE(stateObject, nullptr);
  auto activity = MVActivity::decode(*stateObject->entry("MVActivityData"));
  ASSERT_TRUE(activity.ok());
  EXPECT_TRUE((*activity)->isWalking());
  settle();
  EXPECT_TRUE(received("kGXConnectionMessageMotionActivityUpdate").empty());

  // Unsubscribed: nothing more.
  client_->sendMessage(message("kGXConnectionMessageMotionActivityUpdate", subscribe(false)), false);
  settle();
  in([&] { session->motion().onMotionActivityNotification(GXMotionState_Type::kNotificationActivity, walking); });
  settle();
  EXPECT_TRUE(received("kGXConnectionMessageMotionActivityUpdate").empty());
}

// Without the subscribe flag a subscription message changes nothing and
// is not answered, even where the flagged one would be refused.
TEST_F(MotionSessionTest, ASubscriptionWithoutItsFlagChangesNothing) {
  grant({{"com.zarvo.geofixd.activity", true}, {"com.zarvo.geofixd.on_body_detection", true}});
  GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
  ASSERT_NE(session, nullptr);
  const char* const names[] = {
      "kGXConnectionMessageMotionState",         "kGXConnectionMessageMotionActivityUpdate",
      "kGXConnectionMessageActivityAlarmStart",  "kGXConnectionMessageStartStepCountUpdate",
      "kGXConnectionMessageGesture",             "kGXConnectionMessageGmm",
      "kGXConnectionMessageGyroBiasEstimation",  "kGXConnectionMessageOnBodyDetection",
      "kGXConnectionMessageKestrelmetryUpdate",  "kGXConnectionMessageOdometerGpsAvailability",
      "kGXConnectionMessageStartOdometerUpdate", "kGXConnectionMessageSedentaryTimerAlarm",
  };
  GXLogCapture log;
  for (const char* name : names) client_->sendMessage(message(name, dict({{"Other", Value::boolean(true)}})), false);
  settle();
  for (const char* name : names) {
    EXPECT_TRUE(received(name).empty()) << name;
    EXPECT_FALSE(ask([&] { return session->isSubscribed(name); })) << name;
  }
  EXPECT_EQ(ask([&] { return session->motion().motionAuthorization(); }), 0);
  size_t missing = 0;
  const std::string text = log.text();
  for (size_t at = text.find("Couldn't get value for key kGXConnectionMessageSubscribeKey"); at != std::string::npos;
       at = text.find("Couldn't get value for key kGXConnectionMessageSubscribeKey", at + 1)) {
    ++missing;
  }
  EXPECT_EQ(missing, std::size(names));
  // The flagged ones that need no service do subscribe.
  client_->sendMessage(message("kGXConnectionMessageGmm", subscribe()), false);
  client_->sendMessage(message("kGXConnectionMessageOnBodyDetection", subscribe()), false);
  settle();
  EXPECT_TRUE(ask([&] { return session->isSubscribed("kGXConnectionMessageGmm"); }));
  EXPECT_TRUE(ask([&] { return session->isSubscribed("kGXConnectionMessageOnBodyDetection"); }));
}

// A recorder that writes a block naming the identifier asked for, and fails
// for identifier 0.
class TestRecorder : public GXSensorRecorderNotifier::Recorder {
 public:
  bool getSensorRecordData(uint64_t identifier, uint8_t* buffer, size_t size) override {
    if (identifier == 0) return false;
    for (size_t i = 0; i < size; ++i) buffer[i] = static_cast<uint8_t>(identifier + i);
    ++reads;
    return true;
  }
  void recordDataFor(double seconds) override { recorded.push_back(seconds); }
  std::atomic<int> reads{0};
  std::vector<double> recorded;
};

ValueRef recorderRequest(const char* className, const char* key, ValueRef value) {
  return dict({{"$class", Value::string(className)}, {key, std::move(value)}});
}

// Data reads travel as one read-only region per session, mapped at the
// first read and reused; a failed read answers 103.
TEST_F(MotionSessionTest, SensorRecorderDataTravelsInTheSessionsOneRegion) {
  TestRecorder recorder;
  GXSensorRecorderNotifier::setRecorder(&recorder);
  grant({{"com.zarvo.geofixd.activity", true}});
  GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
  ASSERT_NE(session, nullptr);
  constexpr const char* kData = "kGXConnectionMessageSensorRecorderAccelGetDataByID";
  constexpr const char* kClass = "GXSensorRecorderAccelDataRequestById";
  EXPECT_EQ(valueOf(request("kGXConnectionMessageSensorRecorderAccelAvailable", nullptr), kAvail), 1);
  EXPECT_EQ(ask([&] { return session->motion().sensorRecorderBuffer() == nullptr; }), true);

  std::shared_ptr<plat::ipc::SharedMemoryRegion> first;
  for (int64_t id : {7, 9}) {
    GXLogCapture log;
    MessagePtr reply = request(kData, recorderRequest(kClass, "identifier", Value::int64(id)));
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->getName(), kData);
    const std::shared_ptr<plat::ipc::SharedMemoryRegion>& region = reply->sharedRegion();
    ASSERT_NE(region, nullptr);
    ASSERT_EQ(region->size(), GXDaemonClientMotionHandlers::kSensorRecorderBufferSize);
    // Read-only on the client's side; the bytes are the recorder's block.
    EXPECT_EQ(region->writableBytes(), nullptr);
    EXPECT_EQ(region->bytes()[0], static_cast<uint8_t>(id));
    EXPECT_EQ(region->bytes()[0x23FFF], static_cast<uint8_t>(id + 0x23FFF));
    const std::string text = log.text();
    EXPECT_EQ(text.find("Allocating mmap buffer.") != std::string::npos, id == 7);
    EXPECT_THAT(text, HasSubstr("Requesting id, " + std::to_string(id)));
    if (!first) first = region;
  }
  // The daemon kept one region and wrote the second block into it: the
  // client's first mapping shows it too.
  EXPECT_EQ(first->bytes()[0], 9);
  EXPECT_TRUE(transactionHeld("GXDaemonClient.SensorRecorderAccel"));

  const std::vector<Case> cases = {
      {kData, recorderRequest(kClass, "identifier", Value::int64(0)), Form::kNamedError, kErr, 103},
      {kData, nullptr, Form::kNamedError, kErr, 103},
      // Another class than the request's is no request.
      {kData, recorderRequest("GXSensorRecorderAccelRecordFor", "identifier", Value::int64(3)), Form::kNamedError,
       kErr, 103},
      {"kGXConnectionMessageSensorRecorderAccelGetMetaByID",
       recorderRequest("GXSensorRecorderAccelMetaRequestById", "identifier", Value::int64(3)), Form::kNamedError, kErr,
       107},
      {"kGXConnectionMessageSensorRecorderAccelGetMetasByDateRange",
       dict({{"$class", Value::string("GXSensorRecorderAccelMetaRequestByDateRange")},
             {"startTime", number(5)}, {"endTime", number(5)}}),
       Form::kNamedError, kErr, 107},
  };
  expectAnswers(session, cases);
  MessagePtr recordFor = request("kGXConnectionMessageSensorRecorderAccelRecordFor",
                                 recorderRequest("GXSensorRecorderAccelRecordFor", "duration", number(30)));
  ASSERT_NE(recordFor, nullptr);
  EXPECT_EQ(recordFor->getObject()->size(), 0u);
  EXPECT_EQ(recorder.reads.load(), 2);
  in([&] { session->shutdown(); });
  EXPECT_FALSE(transactionHeld("GXDaemonClient.SensorRecorderAccel"));
  GXSensorRecorderNotifier::setRecorder(nullptr);
  in([&] { EXPECT_EQ(recorder.recorded, std::vector<double>{30}); });
}

// Activity alarms over the process's emulated coprocessor and its real
// concentrator; a firing is what the concentrator does on a report.
class MotionAlarmTest : public MotionSessionTest {
 protected:
  void SetUp() override {
    GXSensorStandInFixture::useDevice(true);
    GXMotionCore::getSettings()->set("QuilletEmulation", true);
    MotionSessionTest::SetUp();
    concentrator = GXActivityAlarmConcentrator::instance();
  }
  GXActivityAlarmConcentrator* concentrator = nullptr;
};

TEST_F(MotionAlarmTest, AlarmsKeepTheNameWhilePrimedAndAFiredOneIsDeliveredOnce) {
  ASSERT_NE(concentrator, nullptr);
  ASSERT_TRUE(MVActivityAlarm::activityAlarmAvailable());
  GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
  ASSERT_NE(session, nullptr);
  constexpr const char* kName = "kGXConnectionMessageActivityAlarmStart";
  auto subscribed = [&] { return ask([&] { return session->isSubscribed(kName); }); };
  const uint32_t walking = 2;

  client_->sendMessage(message(kName, alarm(1, walking, 60)), false);
  client_->sendMessage(message(kName, alarm(2, walking, 120)), false);
  settle();
  EXPECT_TRUE(subscribed());
  EXPECT_EQ(concentrator->alarmCount(walking), 2u);
  // Invalidating one keeps the name; an id never primed changes nothing.
  client_->sendMessage(message(kName, alarm(1, walking, 60, false)), false);
  client_->sendMessage(message(kName, alarm(9, walking, 60, false)), false);
  settle();
  EXPECT_TRUE(subscribed());
  EXPECT_EQ(concentrator->alarmCount(walking), 1u);
  // Primed again under the same id: the earlier alarm leaves the concentrator.
  client_->sendMessage(message(kName, alarm(2, walking, 90)), false);
  settle();
  EXPECT_EQ(concentrator->alarmCount(walking), 1u);
  EXPECT_EQ(ask([&] { return session->motion().activityAlarmCount(); }), 1u);

  // Walking held for 100 s fires the 90 s alarm: one message, then the name goes.
  concentrator->alarmHandler(walking, 100, false);
  MessagePtr fired = next(kName);
  ASSERT_NE(fired, nullptr);
  GXNameValuePair payload;
  ASSERT_TRUE(fired->getNameValuePair(payload));
  int id = 0, trigger = 0;
  double duration = 0;
  ASSERT_TRUE(decodeActivityAlarm(id, trigger, duration, payload));
  EXPECT_EQ(id, 2);
  EXPECT_EQ(trigger, static_cast<int>(walking));
  EXPECT_EQ(duration, 90);
  settle();
  EXPECT_FALSE(subscribed());
  EXPECT_EQ(concentrator->alarmCount(walking), 0u);
  concentrator->alarmHandler(walking, 200, false);
  settle();
  EXPECT_TRUE(received(kName).empty());
}

// Alarms of a session that ends leave the concentrator with it.
TEST_F(MotionAlarmTest, AnEndedSessionsAlarmsLeaveTheConcentrator) {
  ASSERT_NE(concentrator, nullptr);
  GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
  ASSERT_NE(session, nullptr);
  client_->sendMessage(message("kGXConnectionMessageActivityAlarmStart", alarm(4, 0, 30)), false);
  settle();
  EXPECT_EQ(concentrator->alarmCount(0), 1u);
  in([&] { session->shutdown(); });
  EXPECT_EQ(concentrator->alarmCount(0), 0u);
}

}  // namespace
