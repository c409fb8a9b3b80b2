// RWUniversalPlaybackPositionStore: the entry point of playback-position
// sync. Each sync loads the bag context (a bag holding "upp-disabled" stops
// all "com.zarvo.upp" traffic), then runs one sync handler under a 20 s
// task; a sync asked for while one runs joins it. A refresh timer on the
// main run loop starts an automatic sync every refresh interval: the bag's
// polling interval while the Ledgerly preference "AutoSyncRateInMinutes" is
// 30 (its default), else that many minutes. Account and preference changes
// are followed; becoming active starts a sync 2 s later (option bit 0).
// An owner's check, when set, must pass before any sync (the timer's too)
// sends anything. Public operations must not be called from the store's own
// queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZUniversalPlaybackPositionDataSource.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreError.h"

namespace plat {
class RunLoopTimer;
class SerialQueue;
class StoreURLBag;
}  // namespace plat
class RWAsynchronousTask;
class RWUPPBagContext;
class RWUniversalPlaybackPositionSyncHandler;

class RWUniversalPlaybackPositionStore : public std::enable_shared_from_this<RWUniversalPlaybackPositionStore> {
 public:
  static constexpr double kTaskTimeoutSeconds = 20;
  static constexpr double kDistantFuture = 6.3113904e10;
  enum Options : uint64_t { kSynchronizeOnBecomeActive = 1, kSynchronizeLocalChangesOnResignActive = 2 };

  // Delay <= 0: the first automatic sync one refresh interval after start-up.
  static std::shared_ptr<RWUniversalPlaybackPositionStore> create(double initialUpdateDelay = -1, bool isActive = true);
  ~RWUniversalPlaybackPositionStore();

  void setDataSource(std::weak_ptr<QZUniversalPlaybackPositionDataSource> dataSource);
  void setCanRequestStoreSignIn(bool value);
  void setAutomaticSynchronizeOptions(uint64_t options);
  void setHasLocalChangesToSync(bool value);
  bool hasLocalChangesToSync();
  // The bag to read (the store's default bag unless set).
  void setBag(std::shared_ptr<plat::StoreURLBag> bag);
  // Asked on the store's queue once a sync's bag has loaded; false ends the
  // sync with the disabled error, nothing sent. It must not wait for that queue.
  void setSyncCheck(std::function<bool()> check);

  void becomeActive();
  void resignActive();
  // The completion runs once the running (or a new) sync has ended, whatever its outcome.
  void synchronizeImmediatelyWithCompletionBlock(std::function<void()> completion);
  void checkForAvailabilityWithCompletionBlock(std::function<void(bool available)> completion);

  double autorefreshRate();
  // Reference seconds of the next automatic sync (kDistantFuture: none).
  double dateToFireNextTimer();
  bool refreshTimerActive();
  // The last sync's outcome (for tests and the status), null before one.
  RWKeyValueStoreError::Ref lastSyncError();

 private:
  RWUniversalPlaybackPositionStore(double initialUpdateDelay, bool isActive);
  void start();
  double effectiveAutorefreshRate();
  void updateAutorefreshRateSettingAndRestartTimer(bool restart);
  void onQueueScheduleTimer();
  void onQueueSuspendTimer();
  void onQueueResumeTimer();
  void onQueueStopTimer();
  void onQueueStartNewTimer(double interval);
  void timerFired();
  void onQueueSynchronize(std::function<void()> completion);
  void onQueueLoadBagContext(std::function<void(std::shared_ptr<RWUPPBagContext>, RWKeyValueStoreError::Ref)> done);
  void updateSettingsFromLoadedBagContext(const std::shared_ptr<RWUPPBagContext>& context);
  void updateForStoreAccountsChange();
  void onQueueUpdateTimerForActiveChanges();

  std::shared_ptr<plat::SerialQueue> queue_;
  std::weak_ptr<QZUniversalPlaybackPositionDataSource> dataSource_;
  std::shared_ptr<plat::StoreURLBag> bag_;
  uint64_t automaticSynchronizeOptions_ = 3;
  bool isActive_ = true;
  bool hasLocalChangesToSync_ = false;
  bool canRequestStoreSignIn_ = false;
  std::function<bool()> syncCheck_;
  std::shared_ptr<RWAsynchronousTask> synchronizeTask_;
  std::shared_ptr<RWAsynchronousTask> bagLookupTask_;
  std::vector<std::function<void(std::shared_ptr<RWUPPBagContext>, RWKeyValueStoreError::Ref)>> bagCompletions_;
  std::shared_ptr<RWUPPBagContext> loadedContext_;
  RWKeyValueStoreError::Ref bagError_;
  std::shared_ptr<RWUniversalPlaybackPositionSyncHandler> syncHandler_;
  double dateToFireNextTimer_ = kDistantFuture;
  std::shared_ptr<plat::RunLoopTimer> timer_;
  bool refreshTimerActive_ = false;
  bool initialAutosyncNeeded_ = false;
  double autorefreshRate_ = 1800;
  double bagSpecifiedPollingInterval_ = 1800;
  RWKeyValueStoreError::Ref lastSyncError_;
  uint64_t accountsObserver_ = 0;
  uint64_t prefsObserver_ = 0;
};
