// BWBaseProcessor: the base of the library processors, background workers
// that each watch one library fetch (an entity and a predicate) and react
// when objects enter or leave it.
//
// start makes the processor's serial queue "<Class>SerialQueue" (from then
// on it is running) and, on it, the query observer (over the background
// context), whose first report lists every matching uuid as entered; the
// reports reach resultsChanged on the serial queue. A processor with an
// updatePredicateDuration rebuilds its predicate at once and then every so
// many seconds; one with defaultPropertiesThatAffectPredicate rebuilds it
// when one of those user defaults changes. There is no stop in the
// application; tests stop every started processor before their library goes
// (stopAllForTesting), so no processor work outlives it. Processors are
// started through BWProcessorManager, which starts each once.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/objectgraph/Predicate.h"
#include "podcasts/Source/Classes/Database/FRC/BWBaseQueryObserver.h"
#include "podcasts/Source/Classes/Utility/BWSingleton.h"

namespace plat {
class SerialQueue;
class TimerSource;
}  // namespace plat
class BWDefaultsChangeNotifier;

class BWBaseProcessor : public BWSingleton {
 public:
  // What an abstract hook raises; what() is the message.
  class ProgrammingError : public std::logic_error {
   public:
    using std::logic_error::logic_error;
  };
  using PredicateRef = plat::objectgraph::PredicateRef;
  using Objects = std::vector<plat::objectgraph::ObjectRef>;

  virtual std::string entityName() const;
  virtual PredicateRef predicate() const;
  virtual void resultsChanged(const std::set<std::string>& deletedIds, const std::set<std::string>& insertedIds);
  virtual std::shared_ptr<BWBaseQueryObserver> createQueryObserver();
  virtual double updatePredicateDuration() const { return 0; }
  virtual std::vector<std::string> defaultPropertiesThatAffectPredicate() const { return {}; }
  virtual void updatePredicate();

  virtual void start();
  bool isRunning() const;
  // For tests: every started processor stops observing, its queued work runs
  // to the end, and it counts as not running again.
  static void stopAllForTesting();
  // Dropped, with a log line, before start.
  void enqueueWorkBlock(std::function<void()> block);
  // Synchronously on the observer's context, with its current results.
  void results(const std::function<void(const Objects&)>& block) const;

  std::string className() const { return BWSingleton::className(typeid(*this)); }
  std::shared_ptr<BWBaseQueryObserver> queryObserver() const;
  void setQueryObserver(std::shared_ptr<BWBaseQueryObserver> observer);
  std::shared_ptr<plat::SerialQueue> workQueue() const;

 protected:
  BWBaseProcessor();
  // Stops this one (see stopAllForTesting); subclasses add their own work's end.
  virtual void stopForTesting();

 private:
  void startUp();
  mutable std::mutex mutex_;
  std::shared_ptr<plat::SerialQueue> workQueue_;
  std::shared_ptr<BWBaseQueryObserver> queryObserver_;
  std::shared_ptr<plat::TimerSource> timer_;
  std::shared_ptr<BWDefaultsChangeNotifier> defaultsNotifier_;
};

template <typename Derived>
using BWProcessorOf = BWSingletonOf<Derived, BWBaseProcessor>;
