// GXMotionStateMediator: the service "GXMotionStateMediator" (silo
// "GXMotionStateMediatorSilo") through which the fitness services learn what
// the user is doing: every motion state the coprocessor reports, converted,
// steadied (GXCalorieActivityFilter) and published with its calorie features
// as notification 0; while a workout session overrides the activity, the
// session's activity instead. Notification 1 tells when an override is set
// (overrideAction 1) or cleared (0).
//
// It listens to the coprocessor interface's notifications 0 (the current
// state, isBatched false) and 1 (earlier states of a batch, isBatched true)
// as a spectator: it never switches the coprocessor's reports on itself.
//
// One workout session at a time: createOverride answers a GXMotionStateOverride
// (which holds the power assertion "GXMotionStateOverride" for as long as it
// lives) or nothing while another exists. Destroying the override clears the
// override. After shutdown nothing is published.
//
// Everything runs in the mediator's silo, under the notifier's lock; the
// class operations call into it synchronously through the vendor's proxy.
//
//   std::unique_ptr<GXMotionStateOverride> session;
//   GXMotionStateMediator::doSync([&](GXMotionStateMediator* m) { if (m) session = m->createOverride(); });
//   if (session) GXMotionStateMediator::setSessionActivity(8);  // session type
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "geofixd/Daemon/IO/GXMotionCoprocessorInterface.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Daemon/Providers/Motion/GXCalorieActivityFilter.h"
#include "geofixd/Daemon/Providers/Motion/GXMotionStateMediator_Type.h"

class GXMotionStateOverride;

class GXMotionStateMediator
    : public GXNotifier<GXMotionStateMediator_Type::Notification, GXMotionStateMediator_Type::NotificationData, char,
                        char> {
 public:
  using Block = std::function<void(GXMotionStateMediator*)>;
  using Dispatcher = GXMotionNotifier::SiloDispatcher<GXMotionCoprocessorInterface::NotificationData>;

  // Inside `silo`; listens to `coprocessor` (none: hears nothing).
  GXMotionStateMediator(std::shared_ptr<GXSilo> silo, GXMotionCoprocessorInterface* coprocessor);
  // Shuts down first, then frees the dispatchers.
  ~GXMotionStateMediator() override;

  // Runs `block` on the vended mediator in its silo and waits; with null when
  // the service is not vended. Never from inside the mediator's silo.
  static void doSync(const Block& block);
  // Whether the service is enabled, asked once per process.
  static bool isEnabled();
  // Overrides with the activity of a session type (0 to 18); always true.
  static bool setSessionActivity(int64_t sessionType);

  void overrideActivity(int32_t type);
  void clearActivityOverride();
  // Null while a session is open.
  std::unique_ptr<GXMotionStateOverride> createOverride();

  void shutdown() override;
  std::string notificationName(const GXMotionStateMediator_Type::Notification& notification) override;
  bool registerForNotificationInternal(const GXMotionStateMediator_Type::Notification& notification) override;
  bool unregisterForNotificationInternal(const GXMotionStateMediator_Type::Notification& notification) override;

  // In the silo: one coprocessor motion state.
  void onMotionState(const GXMotionCoprocessorInterface::MotionStateUpdate& update, bool isBatched);

  // In the silo (tests).
  bool sessionActive() const { return fSessionActive; }
  const GXCalorieActivityFilter& activityFilter() const { return fActivityFilter; }

 private:
  void removeDispatchers();

  bool fSessionActive = false;
  GXCalorieActivityFilter fActivityFilter;
  GXMotionCoprocessorInterface* fCoprocessor;
  std::unique_ptr<Dispatcher> fCurrentStateDispatcher;
  std::unique_ptr<Dispatcher> fBatchedStateDispatcher;
};

class GXMotionStateMediatorProtocol : public virtual GXNotifierServiceProtocol {
 public:
  using Block = GXMotionStateMediator::Block;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  virtual bool syncgetDoSync(Block block) = 0;

  static const GXIntersiloProtocol& protocol();
};

class GXMotionStateMediatorClientProtocol : public virtual GXNotifierServiceClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};
