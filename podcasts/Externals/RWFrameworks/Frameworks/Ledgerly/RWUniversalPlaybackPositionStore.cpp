/*
 * Runs playback-position syncs one at a time, started by a caller, by a refresh timer on the main
 * run loop or by leaving the active state. A sync loads the bag context, passes a row of checks
 * and hands over to a sync handler, whose answer finishes the task; the task's finished handler
 * then tells those waiting and sets the next timer date. The serial queue guards the mutable
 * state: public calls enter it with sync, callbacks post to it with async, and the onQueue methods
 * expect to be on it already.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWUniversalPlaybackPositionStore.h"

#include <cfloat>
#include <limits>

#include "platform/clock/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/store/StoreAccount.h"
#include "platform/store/StoreURLBag.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWAsynchronousTask.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWPreferences.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWUPPBagContext.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWUniversalPlaybackPositionSyncHandler.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

using Store = RWUniversalPlaybackPositionStore;
using E = RWKeyValueStoreError;

namespace {
double now() { return plat::Clock::referenceNow(); }

// On the tasks' completion queue, never the store's: a completion may call the store.
void invokeCompletions(RWAsynchronousTask& task) {
  task.invokeTaskCompletionBlocksWithBlock(
      [](const RWAsynchronousTask::Completion& c, const plat::ValueRef& r, const RWKeyValueStoreError::Ref& e) {
        c(r, e);
      });
}
}  // namespace

// Built in two steps because weak_from_this() is empty until a shared_ptr owns the object, so the
// constructor could not arm the timer or register the observers.
std::shared_ptr<Store> Store::create(double initialUpdateDelay, bool isActive) {
  std::shared_ptr<Store> self(new Store(initialUpdateDelay, isActive));
  self->start();
  return self;
}

Store::RWUniversalPlaybackPositionStore(double initialUpdateDelay, bool isActive)
    : queue_(plat::SerialQueue::create("QZUniversalPlaybackPositionStore.queue")), isActive_(isActive) {
  autorefreshRate_ = effectiveAutorefreshRate();
  // With the default of -1 the first sync waits a whole refresh interval. A delay of 5 puts it 5 s
  // away and sets initialAutosyncNeeded_, which keeps a newly loaded bag interval from moving that
  // first date.
  const double delay = initialUpdateDelay <= 0 ? autorefreshRate_ : initialUpdateDelay;
  initialAutosyncNeeded_ = initialUpdateDelay > 0;
  dateToFireNextTimer_ = now() + delay;
}

void Store::start() {
  queue_->sync([&] {
    if (isActive_) onQueueScheduleTimer();
  });
  // The observers hold the store weakly, so being registered does not keep it alive.
  std::weak_ptr<Store> weak = weak_from_this();
  auto& centre = plat::LocalNotificationCenter::shared();
  accountsObserver_ = centre.addObserver(plat::kStoreAccountsChangedNotification,
                                         [weak](const std::string&, const plat::ValueRef&) {
                                           if (auto self = weak.lock()) self->updateForStoreAccountsChange();
                                         });
  prefsObserver_ = centre.addObserver(RWPreferences::kDidChangeNotification,
                                      [weak](const std::string&, const plat::ValueRef&) {
                                        if (auto self = weak.lock()) self->updateAutorefreshRateSettingAndRestartTimer(true);
                                      });
}

// No queue hop is needed: blocks posted to the queue that touch the store hold it by shared_ptr,
// so none can be waiting or running once this starts.
Store::~RWUniversalPlaybackPositionStore() {
  auto& centre = plat::LocalNotificationCenter::shared();
  centre.removeObserver(accountsObserver_);
  centre.removeObserver(prefsObserver_);
  if (synchronizeTask_) synchronizeTask_->invalidate();
  if (bagLookupTask_) bagLookupTask_->invalidate();
  if (timer_) timer_->invalidate();
}

void Store::setDataSource(std::weak_ptr<QZUniversalPlaybackPositionDataSource> dataSource) {
  queue_->sync([&] { dataSource_ = std::move(dataSource); });
}

void Store::setCanRequestStoreSignIn(bool value) {
  queue_->sync([&] { canRequestStoreSignIn_ = value; });
}

// Nothing is rearmed here; the new options count from the next becomeActive or resignActive.
void Store::setAutomaticSynchronizeOptions(uint64_t options) {
  queue_->sync([&] { automaticSynchronizeOptions_ = options; });
}

void Store::setHasLocalChangesToSync(bool value) {
  queue_->sync([&] { hasLocalChangesToSync_ = value; });
}

bool Store::hasLocalChangesToSync() {
  bool out = false;
  queue_->sync([&] { out = hasLocalChangesToSync_; });
  return out;
}

void Store::setBag(std::shared_ptr<plat::StoreURLBag> bag) {
  queue_->sync([&] { bag_ = std::move(bag); });
}

void Store::setSyncCheck(std::function<bool()> check) {
  queue_->sync([&] { syncCheck_ = std::move(check); });
}

double Store::autorefreshRate() {
  double out = 0;
  queue_->sync([&] { out = autorefreshRate_; });
  return out;
}

double Store::dateToFireNextTimer() {
  double out = 0;
  queue_->sync([&] { out = dateToFireNextTimer_; });
  return out;
}

bool Store::refreshTimerActive() {
  bool out = false;
  queue_->sync([&] { out = refreshTimerActive_; });
  return out;
}

RWKeyValueStoreError::Ref Store::lastSyncError() {
  RWKeyValueStoreError::Ref out;
  queue_->sync([&] { out = lastSyncError_; });
  return out;
}

double Store::effectiveAutorefreshRate() {
  const float defaultMinutes = 1800.0f / 60.0f;
  float minutes = defaultMinutes;
  auto stored = RWPreferences::ledgerlyPreferences().objectForKey("AutoSyncRateInMinutes");
  double d = 0;
  // A stored value that is not a number is passed over silently, while an unusable number is
  // logged. NaN fails d > 0, and the upper bound is tested before the cast because converting a
  // double beyond float's range is undefined.
  if (stored && stored->is(plat::Kind::Number) && stored->numberAs(d)) {
    // No positive number of minutes is no setting: an interval of 0 or less would start a sync as each one ends.
    // Judged as read, a 32-bit float: a positive value too small for one reads 0.
    if (d > 0 && d <= std::numeric_limits<float>::max() && static_cast<float>(d) > 0)
      minutes = static_cast<float>(d);
    else
      RW_LOG("[Ledgerly] ERROR: AutoSyncRateInMinutes is no positive number of minutes; the default applies");
  }
  // 30 is exact as a float, so a stored 30 looks the same as no setting and gives way to the bag:
  // with a bag interval of 600 both yield 600, while a stored 15 yields 900. A bag interval of 0
  // falls through to 30 * 60 = 1800.
  if (minutes == defaultMinutes && bagSpecifiedPollingInterval_ > FLT_EPSILON) return bagSpecifiedPollingInterval_;
  return static_cast<double>(minutes) * 60;
}

// The rate is stored even when restart is false, so the timer armed after the next sync uses it.
void Store::updateAutorefreshRateSettingAndRestartTimer(bool restart) {
  queue_->sync([&] {
    autorefreshRate_ = effectiveAutorefreshRate();
    if (restart) onQueueStartNewTimer(autorefreshRate_);
  });
}

// The flag allows one armed timer at a time; to move the date, the old timer must be suspended
// first, as onQueueStartNewTimer does.
void Store::onQueueScheduleTimer() {
  if (refreshTimerActive_) return;
  refreshTimerActive_ = true;
  std::weak_ptr<Store> weak = weak_from_this();
  // Armed for its date: one already passed fires at once.
  // A fired timer is done with (the next refresh makes its own): invalidated,
  // the main loop lets go of it instead of holding one per refresh.
  timer_ = plat::RunLoopTimer::create(dateToFireNextTimer_, 0, [weak](plat::RunLoopTimer& fired) {
    fired.invalidate();
    if (auto self = weak.lock()) self->timerFired();
  });
  plat::RunLoop::main().addTimer(timer_);
}

// Leaves dateToFireNextTimer_ as it is, so a later resume arms for the same date. onQueueStopTimer
// is the variant that forgets the date.
void Store::onQueueSuspendTimer() {
  if (!refreshTimerActive_) return;
  if (timer_) {
    timer_->invalidate();
    plat::RunLoop::main().removeTimer(timer_);
  }
  timer_.reset();
  refreshTimerActive_ = false;
}

// A date of kDistantFuture, which onQueueSynchronize sets as it begins, means there is nothing to
// resume, so a sign-in at that point arms no timer.
void Store::onQueueResumeTimer() {
  if (isActive_ && !refreshTimerActive_ && dateToFireNextTimer_ != kDistantFuture) onQueueScheduleTimer();
}

void Store::onQueueStopTimer() {
  dateToFireNextTimer_ = kDistantFuture;
  onQueueSuspendTimer();
}

// The date is recorded even while the store is inactive; only the arming is left out. At reference
// time 1000 an interval of 1800 gives 2800.
void Store::onQueueStartNewTimer(double interval) {
  onQueueStopTimer();
  dateToFireNextTimer_ = now() + interval;
  onQueueResumeTimer();
}

// Called on the main run loop, so the work is posted to the queue that owns the state. With the
// flag cleared first, the stop inside onQueueSynchronize finds no active timer to take down.
void Store::timerFired() {
  auto self = shared_from_this();
  queue_->async([self] {
    self->refreshTimerActive_ = false;
    self->timer_.reset();
    self->initialAutosyncNeeded_ = false;
    self->onQueueSynchronize(nullptr);
  });
}

// Returns once the sync has been started or joined, not when it has ended.
void Store::synchronizeImmediatelyWithCompletionBlock(std::function<void()> completion) {
  queue_->sync([&] { onQueueSynchronize(std::move(completion)); });
}

void Store::onQueueSynchronize(std::function<void()> completion) {
  auto wrap = [completion](const plat::ValueRef&, const RWKeyValueStoreError::Ref&) {
    if (completion) completion();
  };
  // The task stays set until its finished handler runs, so a request in between just adds its
  // completion and starts no second bag load or exchange.
  if (synchronizeTask_) {
    synchronizeTask_->addTaskCompletionBlock(wrap);
    return;
  }
  // No automatic sync should come due during this one; the finished handler sets the next date.
  onQueueStopTimer();
  auto task = RWAsynchronousTask::create(queue_, kTaskTimeoutSeconds, "QZUPPStore Synchronize");
  synchronizeTask_ = task;
  std::weak_ptr<Store> weak = weak_from_this();
  // The task's own handlers refer to it weakly, since a strong reference would make the task own
  // itself.
  std::weak_ptr<RWAsynchronousTask> weakTask = task;
  task->setExpirationHandler([weak, weakTask] {
    auto self = weak.lock();
    auto t = weakTask.lock();
    if (!self || !t || !self->syncHandler_) return;
    // The kind of call-off decides which error the sync ends with. The task is not finished here;
    // that is left to the completion given to the sync handler.
    if (t->cancelType() == RWAsynchronousTask::kTimedOut)
      self->syncHandler_->timeout();
    else
      self->syncHandler_->cancel();
  });
  task->setFinishedHandler([weak, weakTask] {
    auto self = weak.lock();
    auto t = weakTask.lock();
    if (!self || !t) return;
    // Started before the fields below are updated, yet a completion that calls the store waits for
    // the queue and so finds them already set.
    invokeCompletions(*t);
    const bool succeeded = t->result() && t->result()->is(plat::Kind::Boolean) && t->result()->boolValue();
    // Success clears the flag; a failed sync leaves it set, so the changes remain to be sent.
    if (self->hasLocalChangesToSync_) self->hasLocalChangesToSync_ = !succeeded;
    self->lastSyncError_ = t->error();
    self->syncHandler_.reset();
    self->synchronizeTask_.reset();
    // The interval counts from the end of the sync, not from its start. t still holds the task
    // here, although synchronizeTask_ has let go of it.
    self->onQueueStartNewTimer(self->autorefreshRate_);
  });
  task->addTaskCompletionBlock(wrap);
  onQueueLoadBagContext([weak, task](std::shared_ptr<RWUPPBagContext> context, RWKeyValueStoreError::Ref error) {
    auto self = weak.lock();
    if (!self) return;
    self->queue_->async([self, task, context, error] {
      // Each early exit still finishes the task, with false and a reason, so those waiting are
      // answered and the next timer date is set.
      auto fail = [&](RWKeyValueStoreError::Ref e) { task->finishTaskOperationWithResult(plat::Value::boolean(false), e); };
      if (error) return fail(error);
      // Reached with neither context nor error when the bag lookup expired, because its expiration
      // handler finishes without setting either.
      if (!context) return fail(E::keyValueStoreError(E::kKeyBagLoadFailure, "", nullptr, nullptr));
      if (context->UPPDisabled()) return fail(E::keyValueStoreError(E::kKeyBagKillSwitch, "", nullptr, nullptr));
      auto dataSource = self->dataSource_.lock();
      if (!dataSource) return fail(E::keyValueStoreDisabledError(nullptr, nullptr));
      // Asked last, after the bag's round trip: an account switched meanwhile is seen.
      if (self->syncCheck_ && !self->syncCheck_()) return fail(E::keyValueStoreDisabledError(nullptr, nullptr));
      // Begun only now, so the 20 s limit covers the exchange and not the bag load, which has a
      // task and a limit of its own.
      task->beginTaskOperation();
      self->syncHandler_ = RWUniversalPlaybackPositionSyncHandler::create(dataSource, *context);
      self->syncHandler_->setCanRequestStoreSignIn(self->canRequestStoreSignIn_);
      self->syncHandler_->synchronizeWithCompletionHandler(
          [self, task](bool success, const RWKeyValueStoreError::Ref& e) {
            // Finishing runs the finished handler, which changes state owned by the queue, so the
            // answer is brought back there first.
            self->queue_->async(
                [task, success, e] { task->finishTaskOperationWithResult(plat::Value::boolean(success), e); });
          });
    });
  });
}

// Callers that arrive during a lookup share it through bagCompletions_, and each gets the same
// context and error.
void Store::onQueueLoadBagContext(
    std::function<void(std::shared_ptr<RWUPPBagContext>, RWKeyValueStoreError::Ref)> done) {
  std::weak_ptr<Store> weak = weak_from_this();
  auto wrapper = [weak, done](std::shared_ptr<RWUPPBagContext> context, RWKeyValueStoreError::Ref error) {
    // Sent to the main queue because updateSettingsFromLoadedBagContext enters the store's queue
    // with sync and so must not start on it. A failed load goes this way too, with a null context.
    if (auto self = weak.lock())
      plat::SerialQueue::main()->async([self, context] { self->updateSettingsFromLoadedBagContext(context); });
    if (done) done(std::move(context), std::move(error));
  };
  if (!plat::StoreAccountStore::defaultStore().activeAccount() && !canRequestStoreSignIn_) {
    auto error = E::keyValueStoreError(E::kNoStoreAccount, "", nullptr, nullptr);
    // The answer goes out on a separate queue, since this method runs on the store's queue and the
    // caller's completion may call the store.
    plat::SerialQueue::create("QZUniversalPlaybackPositionStore.noAccount")->async([wrapper, error] {
      wrapper(nullptr, error);
    });
    return;
  }
  bagCompletions_.push_back(wrapper);
  if (bagLookupTask_) return;
  auto task = RWAsynchronousTask::create(queue_, kTaskTimeoutSeconds, "QZUPPStore Load Bag");
  bagLookupTask_ = task;
  auto self = shared_from_this();
  std::weak_ptr<RWAsynchronousTask> weakTask = task;
  task->setExpirationHandler([weakTask] {
    if (auto t = weakTask.lock()) t->finishTaskOperationWithResult(nullptr, nullptr);
  });
  task->setFinishedHandler([weak, weakTask] {
    auto self = weak.lock();
    auto t = weakTask.lock();
    if (!self || !t) return;
    // The waiting completions and the results are moved out and the lookup cleared before anyone
    // is told, so the next request starts a fresh lookup with nothing left over.
    auto completions = std::move(self->bagCompletions_);
    self->bagCompletions_.clear();
    auto context = std::move(self->loadedContext_);
    auto error = self->bagError_;
    self->loadedContext_.reset();
    self->bagError_.reset();
    self->bagLookupTask_.reset();
    // Handed to the task, so they run off the store's queue too.
    for (auto& c : completions)
      t->addTaskCompletionBlock(
          [c, context, error](const plat::ValueRef&, const RWKeyValueStoreError::Ref&) { c(context, error); });
    invokeCompletions(*t);
  });
  task->beginTaskOperation();
  auto bag = bag_ ? bag_ : plat::StoreURLBag::defaultBag().shared_from_this();
  RWUPPBagContext::loadBagContextFromURLBag(bag, [weak, task](std::shared_ptr<RWUPPBagContext> context,
                                                              plat::Status status) {
    auto self = weak.lock();
    if (!self) return;
    self->queue_->async([self, task, context, status] {
      // A bag that arrives after its lookup expired is dropped here; stored, it would turn up as
      // the result of a later lookup.
      if (self->bagLookupTask_ != task) return;
      self->loadedContext_ = context;
      if (!status.ok())
        self->bagError_ = E::keyValueStoreError(E::kKeyBagLoadFailure, status.toString(), nullptr, nullptr);
      task->finishTaskOperationWithResult(nullptr, nullptr);
    });
  });
}

void Store::updateSettingsFromLoadedBagContext(const std::shared_ptr<RWUPPBagContext>& context) {
  bool restart = false;
  queue_->sync([&] {
    bagSpecifiedPollingInterval_ = context ? context->pollingInterval() : 0;
    // With the default rate of 1800, a bag interval of 600 gives 600 != 1800 and restarts the
    // timer. An equal rate leaves the running timer's date alone, and so does an initial delay
    // still pending.
    restart = !initialAutosyncNeeded_ && effectiveAutorefreshRate() != autorefreshRate_;
  });
  // Called after the block above has returned, because it enters the queue with sync itself and
  // nesting the two would deadlock.
  updateAutorefreshRateSettingAndRestartTimer(restart);
}

// Signing out suspends the timer but keeps its date, so signing in again resumes the old schedule
// instead of starting a new interval.
void Store::updateForStoreAccountsChange() {
  const bool signedIn = plat::StoreAccountStore::defaultStore().activeAccount().has_value();
  auto self = shared_from_this();
  queue_->async([self, signedIn] {
    if (signedIn)
      self->onQueueResumeTimer();
    else
      self->onQueueSuspendTimer();
  });
}

void Store::onQueueUpdateTimerForActiveChanges() {
  if (isActive_ && (automaticSynchronizeOptions_ & kSynchronizeOnBecomeActive))
    onQueueStartNewTimer(2);
  else
    onQueueSuspendTimer();
}

// A repeated call while active does nothing, so it cannot push the 2 s date further away.
void Store::becomeActive() {
  queue_->sync([&] {
    if (isActive_) return;
    isActive_ = true;
    onQueueUpdateTimerForActiveChanges();
  });
}

void Store::resignActive() {
  queue_->sync([&] {
    if (!isActive_) return;
    isActive_ = false;
    onQueueUpdateTimerForActiveChanges();
    // The sync runs although the timer has just been suspended. When it ends, isActive_ is false,
    // so the next date is recorded but no timer is armed.
    if (hasLocalChangesToSync_ && (automaticSynchronizeOptions_ & kSynchronizeLocalChangesOnResignActive)) {
      initialAutosyncNeeded_ = false;
      onQueueSynchronize([] {});
    }
  });
}

// A null completion returns before any bag is loaded. Otherwise the answer is true only for a
// context that loaded without error and is not disabled; the data source and the sync check are
// not consulted.
void Store::checkForAvailabilityWithCompletionBlock(std::function<void(bool)> completion) {
  if (!completion) return;
  queue_->sync([&] {
    onQueueLoadBagContext([completion](std::shared_ptr<RWUPPBagContext> context, RWKeyValueStoreError::Ref error) {
      completion(context && !error && !context->UPPDisabled());
    });
  });
}
