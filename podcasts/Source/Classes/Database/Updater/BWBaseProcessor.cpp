/*
 * Runs a processor's work on one serial queue. start makes the queue and queues startUp, which
 * builds the observer and, where a subclass asks for them, the refresh timer and the defaults
 * notifier. Observer reports are copied into queued blocks, so resultsChanged takes its turn with
 * the other work there. mutex_ guards the four shared pointers; the accessors copy one out under
 * the lock and callers use it after release. workQueue_ doubles as the running flag, so work
 * offered without it is dropped.
 */
#include "podcasts/Source/Classes/Database/Updater/BWBaseProcessor.h"

#include <chrono>
#include <mutex>
#include <set>

#include "platform/clock/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/TimerSource.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Database/FRC/BWUuidQueryObserver.h"
#include "podcasts/Source/Classes/Utility/BWDefaultsChangeNotifier.h"

namespace {
// The started processors; reached from any thread until exit, never destroyed.
struct Started {
  std::mutex mutex;
  std::set<BWBaseProcessor*> processors;
};
Started& started() {
  static auto* s = new Started;
  return *s;
}
}  // namespace

BWBaseProcessor::BWBaseProcessor() = default;

std::string BWBaseProcessor::entityName() const {
  throw ProgrammingError("entityName must be implemented by subclasses");
}

BWBaseProcessor::PredicateRef BWBaseProcessor::predicate() const {
  throw ProgrammingError("Predicate must be implemented by subclasses");
}

void BWBaseProcessor::resultsChanged(const std::set<std::string>&, const std::set<std::string>&) {
  throw ProgrammingError("resulstChanged must be implemented by subclasses");
}

std::shared_ptr<BWBaseQueryObserver> BWBaseProcessor::createQueryObserver() {
  auto observer = BWBaseQueryObserver::create<BWUuidQueryObserver>(entityName(), predicate());
  // Processors live for the process, so the handler may hold this one.
  observer->addResultsChangedHandler(
      [this](const std::optional<std::set<std::string>>& left, const std::set<std::string>& entered) {
        // An absent left set becomes an empty one, and both sets are copied into the block, since
        // it runs after this handler's reference parameters are gone.
        std::set<std::string> deleted = left.value_or(std::set<std::string>());
        enqueueWorkBlock([this, deleted, entered] { resultsChanged(deleted, entered); });
      });
  return observer;
}

void BWBaseProcessor::updatePredicate() {
  // Before startUp has stored an observer this does nothing; createQueryObserver asks for
  // predicate() itself.
  if (auto observer = queryObserver()) observer->setPredicate(predicate());
}

void BWBaseProcessor::start() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    // The queue has to be in place before enqueueWorkBlock below, which would otherwise drop
    // startUp. A second start without a stop between would replace the queue and queue another
    // startUp.
    workQueue_ = plat::SerialQueue::create(className() + "SerialQueue");
  }
  {
    std::lock_guard<std::mutex> g(started().mutex);
    started().processors.insert(this);
  }
  enqueueWorkBlock([this] { startUp(); });
}

void BWBaseProcessor::stopAllForTesting() {
  std::set<BWBaseProcessor*> processors;
  {
    std::lock_guard<std::mutex> g(started().mutex);
    // The swap empties the registry under the lock, and the stops then run without it, so a slow
    // stop does not hold up a start elsewhere.
    processors.swap(started().processors);
  }
  for (BWBaseProcessor* p : processors) p->stopForTesting();
}

void BWBaseProcessor::stopForTesting() {
  std::shared_ptr<plat::SerialQueue> queue = workQueue();
  if (!queue) return;
  // The start-up and every report queued so far run first; the observer is
  // then silent, and what it hands on afterwards finds no queue.
  queue->sync([] {});
  std::shared_ptr<BWBaseQueryObserver> observer;
  std::shared_ptr<plat::TimerSource> timer;
  std::shared_ptr<BWDefaultsChangeNotifier> notifier;
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Moved out under the lock but cancelled and cleaned up after it: blocks still on the queue
    // call queryObserver() and workQueue(), which take the same mutex.
    observer = std::move(queryObserver_);
    timer = std::move(timer_);
    notifier = std::move(defaultsNotifier_);
  }
  if (timer) timer->cancel();
  if (observer) observer->cleanup();
  // Reports or refreshes queued between the first drain and the cleanup finish here, before the
  // queue is given up.
  queue->sync([] {});
  std::lock_guard<std::mutex> g(mutex_);
  workQueue_.reset();
}

void BWBaseProcessor::startUp() {
  auto observer = createQueryObserver();
  // Stored before observing begins, and before updatePredicate below, which reaches the observer
  // through queryObserver().
  setQueryObserver(observer);
  observer->startObserving();
  const double d = updatePredicateDuration();
  if (d != 0) {
    auto timer = plat::TimerSource::create(workQueue());
    timer->setEventHandler([this] { updatePredicate(); });
    // Seconds to nanoseconds: 3600 gives 3,600,000,000,000. The first tick is one whole period
    // away because the refresh below covers the present moment.
    const auto period = std::chrono::nanoseconds(static_cast<int64_t>(d * 1e9));
    timer->setTimer(plat::Clock::now() + period, period, std::chrono::nanoseconds(0));
    timer->resume();
    {
      // The scope ends the lock before updatePredicate, whose queryObserver() locks the same
      // non-recursive mutex.
      std::lock_guard<std::mutex> g(mutex_);
      timer_ = timer;
    }
    // The first refresh is now.
    updatePredicate();
  }
  std::vector<std::string> keys = defaultPropertiesThatAffectPredicate();
  if (!keys.empty()) {
    auto notifier = BWDefaultsChangeNotifier::create();
    notifier->setProperties(std::set<std::string>(keys.begin(), keys.end()));
    notifier->addCallback([this](const std::string&, const plat::ValueRef&, const plat::ValueRef&) {
      // Queued rather than run in the callback, so this refresh keeps its turn with the timer's
      // and with resultsChanged.
      enqueueWorkBlock([this] { updatePredicate(); });
    });
    std::lock_guard<std::mutex> g(mutex_);
    defaultsNotifier_ = notifier;
  }
}

bool BWBaseProcessor::isRunning() const {
  std::lock_guard<std::mutex> g(mutex_);
  return workQueue_ != nullptr;
}

void BWBaseProcessor::enqueueWorkBlock(std::function<void()> block) {
  std::shared_ptr<plat::SerialQueue> queue = workQueue();
  if (!queue) {
    RW_LOG("Attempting to enqueue work before processor has been started.");
    return;
  }
  queue->async(std::move(block));
}

void BWBaseProcessor::results(const std::function<void(const Objects&)>& block) const {
  auto observer = queryObserver();
  // The block is called even without an observer, with an empty list, so callers need no separate
  // case.
  if (!observer) return block({});
  observer->results([&](const std::optional<BWBaseQueryObserver::Objects>& objects) { block(objects.value_or(Objects())); });
}

std::shared_ptr<BWBaseQueryObserver> BWBaseProcessor::queryObserver() const {
  std::lock_guard<std::mutex> g(mutex_);
  return queryObserver_;
}

void BWBaseProcessor::setQueryObserver(std::shared_ptr<BWBaseQueryObserver> observer) {
  std::lock_guard<std::mutex> g(mutex_);
  queryObserver_ = std::move(observer);
}

std::shared_ptr<plat::SerialQueue> BWBaseProcessor::workQueue() const {
  std::lock_guard<std::mutex> g(mutex_);
  return workQueue_;
}
