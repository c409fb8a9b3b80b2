// GXDispatchSilo: the concrete silo, over a serial task queue of the platform.
//
// Every guarantee of GXSilo holds (FIFO, one task at a time, sync aborts
// instead of hanging on itself or on a cycle). Ordinary dispatch silos run on
// the platform's shared worker pool, which grows when its threads block in
// sync waits; the main silo ("MainSilo") runs on the main thread, interleaved
// with the daemon run loop, and only while that thread runs the loop.
// assertInside/assertOutside use the queue's own check and stop the process
// through the assertion path when the caller is on the wrong side.
//
// Example:
//   auto silo = GXDispatchSilo::create("GXTimeManagerSilo");
//   auto timer = silo->newTimer();          // fires in the silo
//   timer->setHandler([] { ... });
//   timer->setNextFireAfterDelay(1.0);
#pragma once

#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXSilo.h"

namespace plat {
class SerialQueue;
}

class GXDispatchSilo final : public GXSilo {
 public:
  // A new serial queue labelled with the identifier, on the shared pool.
  static std::shared_ptr<GXDispatchSilo> create(const std::string& identifier);
  // Wraps an existing queue; the identifier is the queue's label.
  static std::shared_ptr<GXDispatchSilo> createWithUnderlyingQueue(std::shared_ptr<plat::SerialQueue> queue);
  // The main queue under the identifier "MainSilo". GXSilo::main() makes the
  // one process-wide instance; use that.
  static std::shared_ptr<GXDispatchSilo> createMain();

  GXDispatchSilo(std::string identifier, std::shared_ptr<plat::SerialQueue> queue);
  ~GXDispatchSilo() override;

  const std::shared_ptr<plat::SerialQueue>& queue() const { return queue_; }

  // "GXDispatchSilo: <queue label>".
  std::string debugDescription() const override;
  void assertInside() const override;
  void assertOutside() const override;
  bool isInside() const override;
  void async(std::function<void()> block) override;
  // The queue's runHereOrAsync: the main silo always queues.
  void runHereOrAsync(std::function<void()> block) override;
  // The queue's asyncAfterCurrentTask, else async.
  void asyncAfterCurrentTask(std::function<void()> block) override;
  void sync(const std::function<void()>& block) override;
  void afterIntervalAsync(double seconds, std::function<void()> block) override;
  std::shared_ptr<GXTimer> newTimer() override;

 private:
  std::shared_ptr<plat::SerialQueue> queue_;
};
