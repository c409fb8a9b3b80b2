/*
 * Implements the silo operations by handing each block to the serial queue in queue_, after
 * dealing with the caller's open AsyncBatch where order matters. async may leave its block with
 * that batch, while sync and afterIntervalAsync release the batch first, so their block comes
 * behind what the thread sent earlier. sync also refuses the two waits that could never end, and
 * the side checks log the silo's name before they assert. Timers made here are tied to the silo
 * and to a scheduler built on it.
 */
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "geofixd/Daemon/Intersilo/GXDispatchTimerScheduler.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloAssert.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "platform/dispatch/DispatchDiagnostics.h"
#include "platform/dispatch/SerialQueue.h"

namespace {

// The dispatch layer's warnings (a pool nearly all blocked, a sync that
// would wait for itself) go to the daemon's log.
void routeDispatchDiagnostics() {
  // A function-local static is initialised once even when silos are constructed on several
  // threads, so the handler is installed a single time per process.
  static const bool routed = [] {
    plat::setDispatchDiagnosticHandler([](const std::string& line) {
      GXLOG("Generic", kGXLogWarning, "%s\n", line.c_str());
    });
    return true;
  }();
  (void)routed;
}

}  // namespace

GXDispatchSilo::GXDispatchSilo(std::string identifier, std::shared_ptr<plat::SerialQueue> queue)
    : GXSilo(std::move(identifier)), queue_(std::move(queue)) {
  routeDispatchDiagnostics();
}

GXDispatchSilo::~GXDispatchSilo() = default;

std::shared_ptr<GXDispatchSilo> GXDispatchSilo::create(const std::string& identifier) {
  return std::make_shared<GXDispatchSilo>(identifier, plat::SerialQueue::create(identifier));
}

std::shared_ptr<GXDispatchSilo> GXDispatchSilo::createWithUnderlyingQueue(std::shared_ptr<plat::SerialQueue> queue) {
  // The label is copied out before queue is moved from in the next statement. The queue must not
  // be null, as it is dereferenced here.
  std::string label = queue->label();
  return std::make_shared<GXDispatchSilo>(std::move(label), std::move(queue));
}

std::shared_ptr<GXDispatchSilo> GXDispatchSilo::createMain() {
  return std::make_shared<GXDispatchSilo>("MainSilo", plat::SerialQueue::main());
}

std::string GXDispatchSilo::debugDescription() const { return "GXDispatchSilo: " + queue_->label(); }

bool GXDispatchSilo::isInside() const { return queue_->isCurrent(); }

void GXDispatchSilo::assertInside() const {
  if (queue_->isCurrent()) return;
  GXLOG_ERROR("%s: not running inside the silo\n", debugDescription().c_str());
  GXASSERT(false);
}

void GXDispatchSilo::assertOutside() const {
  if (!queue_->isCurrent()) return;
  GXLOG_ERROR("%s: running inside the silo\n", debugDescription().c_str());
  GXASSERT(false);
}

void GXDispatchSilo::async(std::function<void()> block) {
  // True means the batch has kept the block and will queue it later; going on to the queue as well
  // would run it twice.
  if (AsyncBatch::hold(*this, block)) return;
  queue_->async(std::move(block));
}

void GXDispatchSilo::runHereOrAsync(std::function<void()> block) { queue_->runHereOrAsync(std::move(block)); }

void GXDispatchSilo::asyncAfterCurrentTask(std::function<void()> block) {
  // The first call gets the block without std::move, so it is still there to queue when that call
  // returns false.
  if (!queue_->asyncAfterCurrentTask(block)) queue_->async(std::move(block));
}

void GXDispatchSilo::sync(const std::function<void()>& block) {
  AsyncBatch::release();
  if (queue_->isCurrent()) {
    // Waiting for a task of one's own silo would never end.
    GXLOG_ERROR("%s: synchronous call into its own silo\n", debugDescription().c_str());
    std::fprintf(stderr, "%s: synchronous call into its own silo would wait for itself\n",
                 debugDescription().c_str());
    GXASSERT(false);
  }
  // A null result means this thread may wait; otherwise it is the thread's name for the message.
  if (const char* thread = threadNeverWaits()) {
    // Its callers wait on that thread; were it to wait here, a silo task
    // waiting on it would never end.
    GXLOG_ERROR("%s: synchronous call into %s\n", thread, debugDescription().c_str());
    std::fprintf(stderr, "%s: synchronous call into %s; that thread never waits on a silo\n", thread,
                 debugDescription().c_str());
    GXASSERT(false);
  }
  queue_->sync(block);
}

void GXDispatchSilo::afterIntervalAsync(double seconds, std::function<void()> block) {
  // Without this, a block with zero delay could overtake tasks the batch still holds.
  AsyncBatch::release();
  // Whole nanoseconds, fraction dropped; non-finite or huge delays saturate.
  double ns = seconds * 1e9;
  std::chrono::nanoseconds delay = std::chrono::nanoseconds::zero();
  // Written as a negation so that NaN, which fails every comparison, also ends up with no delay.
  if (!(ns > 0)) {
    delay = std::chrono::nanoseconds::zero();
  } else if (ns >= 9.2e18) {
    // A double beyond the int64_t range (about 9.22e18) must not be cast. 1e10 seconds gives 1e19
    // ns and lands here; half the maximum, about 146 years, leaves room to add a current time
    // without overflow.
    delay = std::chrono::nanoseconds::max() / 2;
  } else {
    delay = std::chrono::nanoseconds(static_cast<int64_t>(ns));
  }
  queue_->after(delay, std::move(block));
}

std::shared_ptr<GXTimer> GXDispatchSilo::newTimer() {
  // shared_from_this needs a shared_ptr to own the silo already, as the create functions arrange;
  // a silo on the stack can't make timers.
  std::shared_ptr<GXDispatchSilo> self = std::static_pointer_cast<GXDispatchSilo>(shared_from_this());
  return GXTimer::createInSilo(self, std::make_unique<GXDispatchTimerScheduler>(self));
}
