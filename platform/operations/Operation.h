// plat::Operation: a unit of work for a plat::OperationQueue, with the
// states ready, executing and finished, a cancelled flag, a priority and
// observers of its state changes.
//
// A plain operation overrides main(): start() (called by the queue on one of
// its workers) runs main() unless the operation was cancelled, then the
// operation is finished. An operation that manages its own states answers
// isConcurrent() true, overrides start(), isExecuting() and isFinished(), and
// announces each change with willChangeValueForKey / didChangeValueForKey
// on the keys "isExecuting" and "isFinished": the queue removes it when it
// hears "isFinished" changed to true. Observers run on the announcing
// thread, outside any lock of the operation.
//
// Thread-safe; operations are owned through shared_ptr.
//
//   class Work : public plat::Operation { void main() override { ... } };
//   queue->addOperation(std::make_shared<Work>());
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

namespace plat {

class Operation : public std::enable_shared_from_this<Operation> {
 public:
  enum class QueuePriority : int { kVeryLow = -8, kLow = -4, kNormal = 0, kHigh = 4, kVeryHigh = 8 };
  // (operation, key, prior): prior is true for the will-change announcement.
  using StateObserver = std::function<void(Operation& operation, std::string_view key, bool prior)>;
  using ObserverToken = uint64_t;

  Operation() = default;
  virtual ~Operation();
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  virtual void start();
  virtual void main() {}
  // Sets the cancelled flag; a subclass may end its work early.
  virtual void cancel();
  virtual bool isExecuting() const { return executing_; }
  virtual bool isFinished() const { return finished_; }
  virtual bool isConcurrent() const { return false; }
  bool isCancelled() const { return cancelled_; }
  bool isReady() const { return true; }

  void setQueuePriority(QueuePriority priority) { priority_ = priority; }
  QueuePriority queuePriority() const { return priority_; }

  ObserverToken addStateObserver(StateObserver observer);
  void removeStateObserver(ObserverToken token);

  void willChangeValueForKey(std::string_view key);
  void didChangeValueForKey(std::string_view key);

 private:
  friend class OperationQueue;
  void announce(std::string_view key, bool prior);

  std::atomic<bool> cancelled_{false};
  std::atomic<bool> executing_{false};
  std::atomic<bool> finished_{false};
  // Taken by the one queue the operation was added to.
  std::atomic<bool> queued_{false};
  std::atomic<QueuePriority> priority_{QueuePriority::kNormal};
  std::mutex observersMutex_;
  ObserverToken nextToken_ = 1;
  std::map<ObserverToken, std::shared_ptr<StateObserver>> observers_;
};

}  // namespace plat
