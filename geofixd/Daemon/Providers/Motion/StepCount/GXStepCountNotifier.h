// GXStepCountNotifier: the service "GXStepCountNotifier" (silo
// "GXStepCountNotifierSilo") that turns the coprocessor's step reports into
// the step-count history and publishes every stored record (notification 0,
// GXStepCountNotifier_Type).
//
// Road of a report: the coprocessor interface's thread posts the batch to
// the silo; each report is calibrated (GXStepDistanceEstimator), fused with
// the GPS odometer (GXStepDistanceFusion over the "PedestrianOdometer"
// source) into zero or more records, and handed to the aggregator,
// which stores them in GXStepCountRecorderDb. The database posts each stored
// row back (cumulative totals, record id, database identifier): it is
// published and kept as the last record, which a client registering later
// receives at once, and written to the activity log.
//
// Rules:
// - While a workout override of rowing (2071) is active reports are dropped;
//   when it ends the next report re-bases on the last stored count.
// - reset empties the history; the next stored count starts at 0.
// - Settings (read once): "StepCountingDisableAggregation",
//   "StepCountingDisableExpiration", "StepCountingEmulationTimeRate" (above 1
//   it divides every rule age and interval), "StepCountingDetailedLogging"
//   (on when absent) and "StepCountingAggregateTimerInterval" (86400 s).
//
// Threading: everything in the silo under the notifier's recursive lock;
// others reach it through doSync. The coprocessor handlers, the finished
// inserts and the timer reach it through weak handles: once it is gone (or
// shut down) reports are dropped.
//
//   GXStepDistance d;
//   GXStepCountNotifier::doSync([&](GXStepCountNotifier* n) { if (n) d = n->query(start, end); });
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geofixd/Daemon/Core/GXAppMonitor_Type.h"
#include "geofixd/Daemon/IO/GXStepCountInterface.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "geofixd/Daemon/Providers/Motion/GXMotionStateMediator_Type.h"
#include "geofixd/Daemon/Providers/Motion/StepCount/GXExtendedStepCountEntry.h"
#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountNotifier_Type.h"
#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepDistance.h"
#include "geofixd/External/ActivityLogger/ALActivityLog.h"
#include "geofixd/Shared/Motion/MVError.h"

class GXStepCountRecorderDb;
class GXStepDistanceEstimator;
class GXStepDistanceFusion;
struct GXOdometerEntry;
template <typename T>
class GXKestrelSourceFromNotifier;
class GXTimer;
template <class T>
class GXActivityAggregator;

class GXStepCountNotifier
    : public GXNotifier<GXStepCountNotifier_Type::Notification, GXStepCountNotifier_Type::NotificationData, char,
                        char> {
 public:
  using Block = std::function<void(GXStepCountNotifier*)>;

  static constexpr int32_t kTypeRowing = 2071;
  static constexpr double kAggregateTimerInterval = 86400;  // s

  // Inside `silo`; counts with `steps` (none: no reports come).
  GXStepCountNotifier(std::shared_ptr<GXSilo> silo, GXStepCountInterface* steps);
  ~GXStepCountNotifier() override;

  // The service exists, else whether the platform counts steps (hardware
  // group C, not a tablet). From any thread.
  static bool isAvailable();
  // Available and a pressure sensor is present.
  static bool isFloorCountingAvailable();
  // Available and the sensors report pace and cadence (an always-on
  // processor or a coprocessor above version 1).
  static bool isPaceAndCadenceAvailable();
  // Runs `block` on the vended service in its silo and waits; with null when
  // it is not vended. Never from inside its silo.
  static void doSync(const Block& block);

  bool isStepCountingAvailable();
  void enableStepCounting(bool enable);
  // Totals between the times (absolute s); `start` is raised to the oldest
  // record in place.
  GXStepDistance query(double& start, double& end);
  MVError queryStepCountSince(const GXStepCountEntry& known, std::vector<GXStepCountEntry>& records);
  // The history's identifier, or null while it cannot be read.
  std::optional<std::string> getDatabaseUUID();
  void reset();
  // A batch of coprocessor reports, in the silo.
  void update(const GXStepCountVector& reports);

  void onMotionStateMediatorNotification(int32_t client, const GXMotionStateMediator_Type::Notification& notification,
                                         const GXMotionStateMediator_Type::NotificationData& data);
  void onAppMonitorNotification(int32_t client, const GXAppMonitor_Type::Notification& notification,
                                const GXAppMonitor_Type::NotificationData& data);

  void shutdown() override;
  std::string notificationName(const GXStepCountNotifier_Type::Notification& notification) override;
  bool registerForNotificationInternal(const GXStepCountNotifier_Type::Notification& notification) override;
  bool unregisterForNotificationInternal(const GXStepCountNotifier_Type::Notification&) override { return true; }

  // Inspection (in the silo).
  const std::shared_ptr<GXStepCountRecorderDb>& recorderDb() const { return fRecorderDb; }
  const GXActivityAggregator<GXStepCountEntry>& aggregator() const { return *fAggregator; }
  bool hasAggregateTimer() const { return fAggregateTimer != nullptr; }
  double aggregateTimerInterval() const { return fAggregateTimerInterval; }
  bool suspendedForSession() const { return fSuspendedForSession; }
  int32_t overrideActivityType() const { return fOverrideActivityType; }
  const GXStepCountEntry& lastEntry() const { return fLastEntry; }
  // The fusion's "PedestrianOdometer" source.
  GXKestrelSourceFromNotifier<GXOdometerEntry>& odometerSource() { return *fOdometerSource; }
  // The activity-log record of a stored record.
  static ALActivityLog activityLogRecord(const GXStepCountEntry& record);

 private:
  void setUpAggregateOnTimer();
  void setUpdateFinishedHandler();
  void onUpdateFinished(const GXStepCountEntry& record);

  GXStepCountInterface* fSteps;
  std::shared_ptr<GXStepCountRecorderDb> fRecorderDb;
  std::unique_ptr<GXActivityAggregator<GXStepCountEntry>> fAggregator;
  std::unique_ptr<GXStepDistanceEstimator> fDistanceEstimator;
  std::unique_ptr<GXKestrelSourceFromNotifier<GXOdometerEntry>> fOdometerSource;
  std::unique_ptr<GXStepDistanceFusion> fStepDistanceFusion;
  bool fDetailedLogging = false;
  double fAggregateTimerInterval = 0;
  std::shared_ptr<GXTimer> fAggregateTimer;
  GXStepCountEntry fLastEntry;
  bool fSuspendedForSession = false;
  std::unique_ptr<GXMotionStateMediator_Type::Client> fMotionStateMediatorClient;
  std::unique_ptr<GXNotifier<GXAppMonitor_Type::Notification, GXAppMonitor_Type::NotificationData, char,
                             char>::Client>
      fAppMonitorClient;
  int32_t fOverrideActivityType = 0;
  GXWeakFactory<GXStepCountNotifier> fWeak{this, fSilo};  // last member
};

class GXStepCountNotifierProtocol : public virtual GXNotifierServiceProtocol {
 public:
  using Block = GXStepCountNotifier::Block;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  virtual bool syncgetDoSync(Block block) = 0;

  static const GXIntersiloProtocol& protocol();
};

class GXStepCountNotifierClientProtocol : public virtual GXNotifierServiceClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};
