/*
 * Moves an operation through executing to finished and reports its changes to the observers
 * through announce(), with cancel() only raising a flag that start() reads once, before main().
 */
#include "platform/operations/Operation.h"

#include <vector>

namespace plat {

Operation::~Operation() = default;

void Operation::start() {
  if (finished_) return;
  if (!cancelled_) {
    willChangeValueForKey("isExecuting");
    executing_ = true;
    didChangeValueForKey("isExecuting");
    main();
  }
  willChangeValueForKey("isFinished");
  willChangeValueForKey("isExecuting");
  executing_ = false;
  // Set before the did-change calls below: the queue's observer ignores "isFinished" unless
  // isFinished() already answers true.
  finished_ = true;
  didChangeValueForKey("isExecuting");
  didChangeValueForKey("isFinished");
}

void Operation::cancel() {
  if (cancelled_.exchange(true)) return;
  willChangeValueForKey("isCancelled");
  didChangeValueForKey("isCancelled");
}

Operation::ObserverToken Operation::addStateObserver(StateObserver observer) {
  std::lock_guard<std::mutex> lock(observersMutex_);
  const ObserverToken token = nextToken_++;
  observers_[token] = std::make_shared<StateObserver>(std::move(observer));
  return token;
}

void Operation::removeStateObserver(ObserverToken token) {
  std::lock_guard<std::mutex> lock(observersMutex_);
  observers_.erase(token);
}

void Operation::willChangeValueForKey(std::string_view key) { announce(key, true); }
void Operation::didChangeValueForKey(std::string_view key) { announce(key, false); }

void Operation::announce(std::string_view key, bool prior) {
  std::vector<std::shared_ptr<StateObserver>> copy;
  {
    std::lock_guard<std::mutex> lock(observersMutex_);
    for (const auto& [token, observer] : observers_) copy.push_back(observer);
  }
  // Called without the lock, since OperationQueue's observer removes itself from within this call
  // and would deadlock on observersMutex_; the copied shared_ptr keeps the function alive
  // meanwhile.
  for (const auto& observer : copy) (*observer)(*this, key, prior);
}

}  // namespace plat
