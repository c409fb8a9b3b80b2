/*
 * Produces made-up step reports from a timer on a private serial queue. The constructor reads the
 * settings once and arms the timer, which stays suspended until enableStepCounting or
 * setStepCountUpdateHandler resumes it. Each tick advances the counters under fMutex and then
 * calls the handler on the queue.
 */
#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountAutoIncrement.h"

#include <chrono>
#include <vector>

#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/TimerSource.h"

namespace {
constexpr const char* kStepCounting = "QuilletStepCounting";
}  // namespace

GXStepCountAutoIncrement::GXStepCountAutoIncrement() {
  auto settings = GXMotionCore::getSettings();
  double rate = 1.0;
  settings->get("StepCountingAutoIncrementRate", rate, -1);
  uint32_t start = 0;
  settings->get("StepCountingAutoIncrementStartingCount", start, -1);
  fCount = start;
  // The same setting is read twice, as first count and as tick limit; without it the limit keeps
  // its large default.
  settings->get("StepCountingAutoIncrementStartingCount", fRestartLimit, -1);
  fTime = GXCommonGetCurrentReferenceTime();
  // Truncated to whole nanoseconds.
  fPeriod = rate <= 1.0 ? 1500000000 : static_cast<int64_t>(kTickSeconds / rate * 1e9);
  fQueue = plat::SerialQueue::create("GXStepCountAutoIncrement");
  fTimer = plat::TimerSource::create(fQueue);
  fTimer->setEventHandler([this] { onTick(); });
  fTimer->setTimer(plat::Clock::now(), std::chrono::nanoseconds(fPeriod), std::chrono::seconds(1));
}

GXStepCountAutoIncrement::~GXStepCountAutoIncrement() {
  // The event handler holds a plain this pointer, so the timer is cancelled and the queue drained
  // before members go. fMutex must not be held during the drain, since onTick takes it.
  fTimer->cancel();
  // A tick already started finishes before the counter goes.
  fQueue->sync([] {});
  std::lock_guard<std::mutex> lock(fMutex);
  fHandler = nullptr;
}

void GXStepCountAutoIncrement::enableStepCounting(int32_t on) {
  GXMotionCore::getSettings()->set(kStepCounting, on != 0);
  std::lock_guard<std::mutex> lock(fMutex);
  // fSuspended keeps resume and suspend calls paired, so repeated calls with the same value do not
  // touch the timer. Arming it again from now makes the first tick due at once.
  if (on != 0 && fSuspended) {
    fTimer->setTimer(plat::Clock::now(), std::chrono::nanoseconds(fPeriod), std::chrono::seconds(1));
    fTimer->resume();
    fSuspended = false;
  } else if (on == 0 && !fSuspended) {
    fTimer->suspend();
    fSuspended = true;
  }
}

bool GXStepCountAutoIncrement::isStepCountingEnabled() {
  bool enabled = false;
  GXMotionCore::getSettings()->get(kStepCounting, enabled, -1);
  return enabled;
}

void GXStepCountAutoIncrement::setStepCountUpdateHandler(UpdateHandler handler) {
  const bool enabled = isStepCountingEnabled();
  std::lock_guard<std::mutex> lock(fMutex);
  fHandler = std::move(handler);
  if (enabled && fSuspended) {
    fTimer->setTimer(plat::Clock::now(), std::chrono::nanoseconds(fPeriod), std::chrono::seconds(1));
    fTimer->resume();
    fSuspended = false;
  }
}

bool GXStepCountAutoIncrement::suspended() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fSuspended;
}

void GXStepCountAutoIncrement::onTick() {
  UpdateHandler handler;
  auto list = std::make_shared<std::vector<GXStepCountEntry>>(1);
  {
    std::lock_guard<std::mutex> lock(fMutex);
    fTime += kTickSeconds;
    // The floors are tested on the count before the step, so a first tick from 0 raises both.
    const uint32_t n = fCount;
    if (n % 5 == 0) ++fFloorsAscended;
    if (n % 11 == 0) ++fFloorsDescended;
    fCount = n + 1;
    GXStepCountEntry& e = list->front();
    e.timestamp = 0;
    e.startTime = fTime;
    e.count = fCount;
    e.distance = kStepLength;
    e.rawDistance = kStepLength;
    e.floorsAscended = static_cast<uint32_t>(fFloorsAscended);
    e.floorsDescended = static_cast<uint32_t>(fFloorsDescended);
    const int32_t t = fTicks;
    fTicks = t + 1;
    // fTicks starts at 0, so a limit of 10 is met on the eleventh tick. That report still carries
    // the old count (21 when starting from 10) and the next one carries 1; floors and time run on.
    if (t == fRestartLimit) {
      fCount = 0;
      fTicks = 0;
    }
    handler = fHandler;
  }
  // Called without the lock, so a handler may call back into this object without blocking on
  // fMutex. The list is new for each tick, so the receiver can keep it.
  if (handler) handler(GXStepCountVector(std::move(list)));
}
