// GXSedentaryTimerNotifier: the service "GXSedentaryTimerNotifier" (silo
// "GXSedentaryTimerNotifierSilo") behind the system's one sedentary timer.
// A client arms it with a start time, a period and a reminder interval; the
// coprocessor's sedentary alarm interface (or its software emulation) raises
// alarms; each is stored in the sedentary alarm history
// (GXSedentaryAlarmRecorderDb) and, once stored, published to the
// registered clients (notification 0, GXSedentaryTimerNotifier_Type).
//
// Rules:
// - A timer is accepted and alarms recorded only while fitness tracking is
//   on (GXFitnessTrackingNotifier: enabled and paired); an alarm that comes
//   while it is off stops the timer and is dropped. The diagnostic alarms
//   (6, 7) only post "com.zarvo.geofixd.sedentarytimer.testsedentary" and
//   "...testactive".
// - startTimer answers 109 (tracking off), 108 (armed), 107 (a value that is
//   not finite or that the 16-bit configuration cannot carry, checked before
//   any conversion; a reminder not below the period as unsigned numbers; an
//   offset whose magnitude is not below the period), else 100.
// - The timer keeps the key of the client that armed it: a stop from another
//   client answers 108 and leaves it armed; the service's own stop
//   (kServiceClientKey, when tracking is off) always stops. A Final alarm
//   does not disarm.
// - A stored alarm with nobody registered and didWake set posts
//   "com.zarvo.geofixd.sedentarytimer"; the first client to register then
//   receives every alarm since the last publication.
// - Reset alarms play system sound 1403 when "SedentaryTimerHapticFeedback"
//   is on.
// - The history is expired after seven days (divided by
//   "SedentaryTimerEmulationTimeRate" above 1) by a pass that runs at once
//   and then every "SedentaryTimerAggregateInterval" (86400 s).
//
// Threading: everything in the silo, under the notifier's recursive lock;
// clients outside reach it through doSync. The alarm handler, the finished
// inserts and the aggregation timer reach the service through weak handles:
// after the service is gone they do nothing.
//
//   MVError code = kMVErrorNotAvailable;
//   GXSedentaryTimerNotifier::doSync([&](GXSedentaryTimerNotifier* n) { if (n) code = n->startTimer(key, info); });
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/IO/GXSedentaryAlarmInterface.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "geofixd/Daemon/Providers/Motion/FitnessTracking/GXFitnessTrackingNotifier_Type.h"
#include "geofixd/External/ActivityLogger/ALActivityLog.h"
#include "geofixd/Daemon/Providers/Motion/SedentaryTimer/GXSedentaryTimerNotifier_Type.h"
#include "geofixd/Shared/Motion/MVError.h"
#include "platform/value/Value.h"

class GXSedentaryAlarmRecorderDb;
class GXTimer;
template <class T>
class GXActivityAggregator;

enum GXSedentaryAlarmType : int32_t {
  kAlarmTypeReminder = 0,
  kAlarmTypeFinal = 1,
  kAlarmTypeReset = 2,
  kAlarmTypeActiveReminder = 3,
  kAlarmTypeDeskReminder = 4,
  kAlarmTypeDrivingReminder = 5,
  kAlarmTypeTestSedentary = 6,
  kAlarmTypeTestActive = 7,
};

class GXSedentaryTimerNotifier
    : public GXNotifier<GXSedentaryTimerNotifier_Type::Notification, GXSedentaryTimerNotifier_Type::NotificationData,
                        char, char> {
 public:
  using Block = std::function<void(GXSedentaryTimerNotifier*)>;

  static constexpr const char* kServiceClientKey = "com.zarvo.geofixd";
  static constexpr const char* kWakeNotification = "com.zarvo.geofixd.sedentarytimer";
  static constexpr const char* kTestSedentaryNotification = "com.zarvo.geofixd.sedentarytimer.testsedentary";
  static constexpr const char* kTestActiveNotification = "com.zarvo.geofixd.sedentarytimer.testactive";
  static constexpr uint32_t kResetSound = 1403;
  static constexpr double kExpiration = 604800;        // s
  static constexpr double kAggregateInterval = 86400;  // s

  // Inside `silo`; arms `alarms` (none: the device raises no alarms).
  GXSedentaryTimerNotifier(std::shared_ptr<GXSilo> silo, GXSedentaryAlarmInterface* alarms);
  ~GXSedentaryTimerNotifier() override;

  // Whether the service is vended, else whether the device is of hardware
  // group B; computed once, from any thread.
  static bool isAvailable();
  // Runs `block` on the vended service in its silo and waits; with null when
  // it is not vended. Never from inside its silo.
  static void doSync(const Block& block);

  MVError startTimer(const std::string& clientKey, const plat::ValueRef& parameters);
  MVError stopTimer(const std::string& clientKey);
  bool isArmed() const { return fArmed; }
  MVError querySedentaryAlarmDataSince(double since, std::vector<GXSedentaryAlarmData>& records);

  // In the silo: one alarm of the alarm interface (absolute times).
  void onSedentaryAlarm(double startTime, double firedTime, int32_t alarmType, bool didWake);
  void onFitnessTrackingNotification(int32_t client, const GXFitnessTrackingNotifier_Type::Notification& notification,
                                     const GXFitnessTrackingNotifier_Type::NotificationData& data);

  void shutdown() override;
  std::string notificationName(const GXSedentaryTimerNotifier_Type::Notification& notification) override;
  bool registerForNotificationInternal(const GXSedentaryTimerNotifier_Type::Notification& notification) override;
  bool unregisterForNotificationInternal(const GXSedentaryTimerNotifier_Type::Notification&) override {
    return true;
  }

  // Inspection (in the silo).
  bool fitnessTrackingEnabled() const { return fFitnessTrackingEnabled; }
  const std::string& armedBy() const { return fArmedBy; }
  // What the last accepted start handed to the alarm interface.
  const GXSedentaryAlarmInterface::Parameters& configuration() const { return fConfiguration; }
  int32_t activeWindowSize() const { return fActiveWindowSize; }
  int32_t activeThreshold() const { return fActiveThreshold; }
  int32_t stepCountThreshold() const { return fStepCountThreshold; }
  double lastNotifiedTime() const { return fLastNotifiedTime; }
  const std::shared_ptr<GXSedentaryAlarmRecorderDb>& recorderDb() const { return fRecorderDb; }
  const GXActivityAggregator<GXSedentaryAlarmData>& aggregator() const { return *fAggregator; }
  // The aggregation period; 0 when aggregation is off.
  double aggregateInterval() const { return fAggregateInterval; }
  // The activity-log record of a stored alarm.
  static ALActivityLog activityLogRecord(const GXSedentaryAlarmData& record);

 private:
  void setupAggregation();
  void onFinishedInsert(const GXSedentaryAlarmData& record);
  void onSedentaryAlarmRecorded(const GXSedentaryAlarmData& record);
  void sendAlarmsSinceLastNotification();
  bool hasClients();

  bool fDetailedLogging = false;
  bool fFitnessTrackingEnabled = false;
  bool fArmed = false;
  std::string fArmedBy;
  int32_t fActiveWindowSize = 90;
  int32_t fActiveThreshold = 60;
  int32_t fStepCountThreshold = 50;
  bool fEnableHapticFeedback = false;
  GXSedentaryAlarmInterface* fAlarms;
  GXSedentaryAlarmInterface::Parameters fConfiguration{};
  std::unique_ptr<GXFitnessTrackingNotifier_Type::Client> fFitnessTrackingClient;
  std::shared_ptr<GXSedentaryAlarmRecorderDb> fRecorderDb;
  std::unique_ptr<GXActivityAggregator<GXSedentaryAlarmData>> fAggregator;
  double fLastNotifiedTime = 0;
  double fAggregateInterval = 0;
  std::shared_ptr<GXTimer> fAggregateTimer;
  GXWeakFactory<GXSedentaryTimerNotifier> fWeak{this, fSilo};  // last member
};

class GXSedentaryTimerNotifierProtocol : public virtual GXNotifierServiceProtocol {
 public:
  using Block = GXSedentaryTimerNotifier::Block;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  virtual bool syncgetDoSync(Block block) = 0;

  static const GXIntersiloProtocol& protocol();
};

class GXSedentaryTimerNotifierClientProtocol : public virtual GXNotifierServiceClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};
