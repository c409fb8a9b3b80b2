// plat::OperationQueue: runs plat::Operations on workers of its own, at most
// `maxConcurrentOperationCount` at a time (the width), the highest priority
// first and, within one priority, in the order they were added.
//
// An operation counts (operationCount, operations) from addOperation until
// it announces "isFinished"; its start() runs on a worker thread of the queue
// (workers are made when needed, up to the width, and end with the queue;
// a worker never touches a queue that is gone). A
// suspended queue starts nothing new; cancelAllOperations cancels every
// operation it holds, the waiting ones before the running ones, so none of
// them starts its work after the call (they finish at once when started).
// The destructor cancels what is left and waits for running operations.
//
// Thread-safe. Owned through shared_ptr.
//
//   auto q = plat::OperationQueue::create("com.zarvo.podcasts.sync");
//   q->setMaxConcurrentOperationCount(1);
//   q->addOperation(op);
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/operations/Operation.h"

namespace plat {

class OperationQueue : public std::enable_shared_from_this<OperationQueue> {
 public:
  static constexpr int kDefaultMaxConcurrentOperationCount = -1;  // the machine's threads

  static std::shared_ptr<OperationQueue> create(std::string name);
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  const std::string& name() const { return name_; }
  void setMaxConcurrentOperationCount(int count);
  int maxConcurrentOperationCount() const;
  void setSuspended(bool suspended);
  bool isSuspended() const;

  // An operation already finished, or already in a queue, is refused (false).
  bool addOperation(const std::shared_ptr<Operation>& operation);
  void cancelAllOperations();
  std::vector<std::shared_ptr<Operation>> operations() const;
  size_t operationCount() const;
  // Not from one of the queue's own operations.
  void waitUntilAllOperationsAreFinished();

  explicit OperationQueue(std::string name);

 private:
  struct State;
  std::string name_;
  std::shared_ptr<State> state_;
};

}  // namespace plat
