// GXTimeManager: geofixd's bridge to the platform's time service
// (platform/timeservice): the reference time, GPS time handed over as a time
// source, and proactive baseband time transfer.
//
// Vended as "GXTimeManager" (GXTimeManagerAdapter) in the silo
// "GXTimeManagerSilo"; other silos call it through GXTimeManager::doSync.
//
// Contract:
// - Everything except the static operations runs in the manager's silo or
//   under the notifier's recursive lock; the reference-time and GPS-time
//   operations take the lock because other silos call them.
// - GPS time reaches the time service only when it lies more than 600 s from
//   the last one sent through the same entry point (uncertainty 0.1 s).
// - Proactive transfer (setting "EnableProactiveBBTimeTransfer", default on;
//   only on devices with the baseband time-sync capability): while the time
//   service reports baseband time active, the GPS controller is asked for
//   location for 7 s, at most once every 900 s, again every 1200 s through the
//   wake-capable persistent timer "GXTimeManager::fBBRetryTimer". Timers read
//   the platform clock.
// - The time service is never asked to set the clock: what it is given is
//   recorded by the platform's stand-in.
//
//   GXTimeManager::doSync([](GXTimeManager* m) {
//     double t = 0;
//     if (m && m->getReferenceTime(t)) use(t);
//   });
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "geofixd/Daemon/Utilities/GXTimeManager_Type.h"

class GXPersistentTimer;
namespace GXGpsController_Type {
class Client;
}

class GXTimeManager
    : public GXNotifier<GXTimeManager_Type::Notification, GXTimeManager_Type::NotificationData, char, char> {
 public:
  using Block = std::function<void(GXTimeManager*)>;

  static constexpr double kGpsTimeSpacing = 600.0;
  static constexpr double kGpsTimeUncertainty = 0.1;
  static constexpr double kBBMinimumInterval = 900.0;
  static constexpr double kBBRetryInterval = 1200.0;
  static constexpr double kBBRegistrationSeconds = 7.0;

  // In the manager's silo.
  explicit GXTimeManager(std::shared_ptr<GXSilo> silo);
  ~GXTimeManager() override;
  // Runs the block synchronously against the vended manager (null when it is
  // not vended).
  static void doSync(Block block);

  void shutdown() override;
  std::string notificationName(const GXTimeManager_Type::Notification& notification) override;
  bool registerForNotificationInternal(const GXTimeManager_Type::Notification&) override { return true; }
  bool unregisterForNotificationInternal(const GXTimeManager_Type::Notification&) override { return true; }

  bool getReferenceTime(double& time);
  bool getReferenceTime(double& time, double& uncertainty);
  // The same without any lock.
  static bool getReferenceTimeUnlocked(double& time, double& uncertainty);
  // The monotonic clock in seconds.
  static double getCurrentMachTime();
  void setReferenceUnreliable();

  void setGpsTime(uint64_t millisecondsSince1970);
  void setGpsTime(int32_t week, int32_t millisecondOfWeek);
  void setGpsTimeInternal(int32_t week, int32_t millisecondOfWeek, bool send);
  void syncGpsTimeFromReferenceTime();
  void getGpsTime(double machTime, int32_t& week, int32_t& millisecondOfWeek);
  void getGpsTime(int32_t& week, int32_t& millisecondOfWeek);
  int getGpsMillisecondOfSecond(double machTime);
  int getGpsMillisecondOfSecond();

  void updateBBTimeActive();
  void startBBTimeActive();
  void stopBBTimeActive();
  void startBBTimeActiveJob();
  void onBBTimeActiveRetry(GXPersistentTimer& timer);

  // Diagnostics: whether the retry timer exists, and the first fire date and
  // minimum early-fire proportion it was made with.
  bool hasBBRetryTimer() const { return fBBRetryTimer != nullptr; }
  double bbRetryFireDate() const { return fBBRetryFireDate; }
  double bbRetryEarlyFireProportion() const { return fBBRetryEarlyFireProportion; }
  double lastBBTimeActiveAttempt() const { return fLastBBTimeActiveAttempt; }
  // Test hook: the wall clock cannot be moved back in a test.
  void setLastBBTimeActiveAttemptForTesting(double time) { fLastBBTimeActiveAttempt = time; }

 private:
  void sendGpsTime(double absoluteTime, double& lastSent);
  void armRetryTimer(double fireDate, double proportion);

  bool fProactiveBBTimeTransferEnabled = true;
  int32_t fGpsWeek = 0;
  int32_t fGpsMillisecondOfWeek = 0;
  double fGpsTimeMachTime = 0;
  std::unique_ptr<GXGpsController_Type::Client> fGpsClient;
  std::unique_ptr<GXPersistentTimer> fBBRetryTimer;
  double fLastBBTimeActiveAttempt = -1.0;
  double fBBRetryFireDate = -1.0;
  double fBBRetryEarlyFireProportion = 0;
  uint64_t fObserver = 0;
  bool fShutDown = false;
  // Last: the time service's observer and delayed blocks find a destroyed
  // manager gone.
  GXWeakFactory<GXTimeManager> fWeak{this, fSilo};
};

class GXTimeManagerProtocol : public virtual GXNotifierServiceProtocol {
 public:
  using Block = GXTimeManager::Block;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  // Runs the block with the manager; answers false.
  virtual bool syncgetDoSync(Block block) = 0;

  static const GXIntersiloProtocol& protocol();
};

class GXTimeManagerClientProtocol : public virtual GXNotifierServiceClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};

namespace GXTimeManager_Type {
class Client : public GXTimeManager::Client {
 public:
  using GXTimeManager::Client::Client;
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
    return std::make_unique<Client>("GXTimeManager", std::move(silo), std::move(callback), context);
  }
};
}  // namespace GXTimeManager_Type
