// GXMotionState: the motion state service: what the user is doing now and
// what took most of the last 30 seconds.
//
// A notifier vended as "GXMotionState" in "GXMotionStateSilo"
// (GXMotionStateAdapter). This class holds what its two variants share; the
// adapter makes one of them once per process: GXMotionState7 with a motion
// coprocessor (or its emulation), else the least GXMotionState6.
// - Notifications 0, 1 and 2 carry the current activity, published together
//   whenever a variant sets a new one; 3 carries the dominant activity.
// - The first client of a notification receives the current (or, for 3, the
//   dominant) activity at once unless the current activity is unknown.
// - While a client is registered for 3 the activities seen are kept, and the
//   dominant one is computed over the last 30 seconds: the type with the
//   longest summed span (ties go to the larger type value), its confidence
//   raised to high when any entry of the type was high; unknown below 30
//   seconds of history. When the current activity could still take over, a
//   timer re-runs the computation after half the difference between the two
//   longest spans (at least 1 s).
// - With the setting "DisableMotionStateNotify" nothing is ever published.
//
// Threading: everything in the service's silo under the notifier's mutex.
//
//   auto client = GXMotionState_Type::Client::create(&onActivity, this, silo);
//   client->registerForNotification(GXMotionState_Type::kNotificationDominantActivity);
//   GXMotionState::doSync([&](GXMotionState* s) { if (s) s->getMotionActivity(activity); });
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionActivity.h"
#include "geofixd/Daemon/Providers/Motion/GXMotionState_Type.h"

class GXTimer;
class MVMotionActivity;

class GXMotionState : public GXNotifier<GXMotionState_Type::Notification, GXMotionState_Type::NotificationData,
                                        char, char> {
 public:
  static constexpr const char* kServiceName = GXMotionState_Type::kServiceName;
  static constexpr double kDominantWindow = 30.0;
  using Block = std::function<void(GXMotionState*)>;
  using Notification = GXMotionState_Type::Notification;

  explicit GXMotionState(std::shared_ptr<GXSilo> silo);
  ~GXMotionState() override;

  // True when the coprocessor variant runs, else the platform's answer.
  static bool isMotionActivityAvailable();
  // Set once by the adapter, before any reader runs.
  static void setCoprocessorVariantCreated(bool created);
  // Runs `block` with the vended service in its silo and waits; null when it
  // does not run. Never from the service's own silo.
  static void doSync(const Block& block);

  void shutdown() override;
  virtual void getMotionActivity(GXMotionActivity& activity);
  // The recorded activities with start <= startTime <= end, appended in
  // order; the number appended. Nothing is recorded here.
  virtual size_t queryMotionStates(bool isFromInternalClient, double start, double end,
                                   std::vector<GXMotionActivity>& activities);
  virtual void issueUnknownNotifications();

  // Inspection, in the silo.
  const GXMotionActivity& dominantActivity() const { return fDominantActivity; }
  const std::deque<GXMotionActivity>& dominantHistory() const { return fDominantHistory; }
  bool dominantMonitoring() const { return fDominantMonitoring; }
  bool disableNotify() const { return fDisableNotify; }
  // Seconds until the re-evaluation; negative when none is armed.
  double dominantTimerDelay() const;

 protected:
  std::string notificationName(const Notification& notification) override;
  bool registerForNotificationInternal(const Notification& notification) override;
  bool unregisterForNotificationInternal(const Notification& notification) override;

  void setMotionActivity(const GXMotionActivity& activity);
  void publishMotionActivity();
  void publishDominantActivity();
  void notifyNewClient(const Notification& notification);
  void addToDominantHistory(const GXMotionActivity& activity);
  void processDominantActivity();

  GXMotionActivity fCurrentActivity = GXMotionActivity::getInit();
  bool fLogMotionStateReplay = false;
  bool fDisableNotify = false;
  bool fDominantMonitoring = false;
  GXMotionActivity fDominantActivity = GXMotionActivity::getInit();
  std::deque<GXMotionActivity> fDominantHistory;
  std::shared_ptr<GXTimer> fDominantTimer;

 private:
  void publish(Notification notification, const GXMotionActivity& activity);
  void dropDominantTimer();
};

// What the vendor's proxy for "GXMotionState" carries (GXMotionStateAdapter).
class GXMotionStateProtocol : public virtual GXNotifierServiceProtocol {
 public:
  using Block = GXMotionState::Block;
  using QueryReply = std::function<void(const std::vector<std::shared_ptr<MVMotionActivity>>&)>;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  virtual bool syncgetDoSync(Block block) = 0;
  // The recorded activities as client value objects, oldest first (empty
  // when none); the reply runs in the caller's silo.
  virtual void queryMotionStatesWithStartTime(double start, double end, bool isFromInternalClient,
                                              QueryReply reply) = 0;

  static const GXIntersiloProtocol& protocol();
};

class GXMotionStateClientProtocol : public virtual GXNotifierServiceClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};
