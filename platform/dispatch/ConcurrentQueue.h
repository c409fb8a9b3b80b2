// plat::ConcurrentQueue: a labelled task queue whose ordinary tasks may run
// side by side, with barriers.
//
// Tasks start in the order they were queued. An ordinary task starts as soon
// as no barrier queued before it is pending or running; a barrier task starts
// only when every task queued before it has finished, and runs alone: no
// task queued after it starts before it has finished. So barriers serialise
// changes against each other and against reads, while reads overlap.
//
// sync() waits for an ordinary task, syncBarrier() for a barrier. Both abort
// when called from a task of this queue (the caller would wait for itself).
//
// Example:
//   auto q = plat::ConcurrentQueue::create("GXServiceVendorQueue");
//   q->sync([&] { found = table.count(name); });          // a read
//   q->syncBarrier([&] { table[name] = service; });       // a change
#pragma once

#include <memory>
#include <string>

#include "platform/dispatch/DispatchQueue.h"

namespace plat {

class ConcurrentQueue final : public DispatchQueue {
 public:
  static std::shared_ptr<ConcurrentQueue> create(std::string label);
  ~ConcurrentQueue() override;

  void async(std::function<void()> task) override;
  void asyncBarrier(std::function<void()> task);
  void syncBarrier(const std::function<void()>& task);

  struct Impl;
  explicit ConcurrentQueue(std::string label);

 private:
  void enqueue(std::function<void()> task, bool barrier);
  std::shared_ptr<Impl> impl_;
};

}  // namespace plat
