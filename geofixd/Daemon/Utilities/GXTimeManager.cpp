/*
 * Hands GPS time from other silos to the platform's time service and, while baseband time is
 * active, asks the GPS controller for location in short spells. A GPS week and millisecond are
 * kept with the monotonic time of their arrival, and later queries extrapolate from these three.
 * Proactive transfer is a cycle: the state is read, a job registers for location, a delayed block
 * ends the registration, and the retry timer runs the job again. The lock guards the time
 * operations; the transfer state belongs to the silo.
 */
#include "geofixd/Daemon/Utilities/GXTimeManager.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/GPS/GXGpsController_Type.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPersistentTimer.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "platform/timeservice/TimeService.h"

namespace {
constexpr const char* kRetryTimerIdentifier = "GXTimeManager::fBBRetryTimer";
constexpr double kSecondsPerWeek = 604800.0;
// The last GPS times sent to the time service, one per entry point; read and
// written under the lock of the process's one manager.
double gLastSentGpsTimeInternal = 0;
// Separate from the week-based value, so a time sent through one entry point does not hold back
// the other.
double gLastSentGpsTimeMilliseconds = 0;
}  // namespace

GXTimeManager::GXTimeManager(std::shared_ptr<GXSilo> silo)
    : GXNotifier("GXTimeManager", silo) {
  fSilo->assertInside();
  GXDaemonSettings::instance()->get("EnableProactiveBBTimeTransfer", fProactiveBBTimeTransferEnabled, -1);
  GXLOG("Generic", kGXLogStatus, "EnableProactiveBBTimeTransfer,%d\n", fProactiveBBTimeTransferEnabled);
  fLastBBTimeActiveAttempt = -1.0;
  if (!fProactiveBBTimeTransferEnabled) return;
  // Arrives on the main run loop: handed over synchronously to the silo.
  fObserver = plat::timeservice::observeBasebandTimeActive([weak = fWeak.weak()] {
    std::shared_ptr<GXSilo> target = weak.silo();
    if (!target) return;
    target->assertOutside();
    // The weak pointer is resolved inside the silo, so a manager destroyed before this block runs
    // is found null and the notification is dropped.
    target->sync([&] {
      if (GXTimeManager* self = weak.get()) self->updateBBTimeActive();
    });
  });
  updateBBTimeActive();
}

// The order matters: shutdown stops the timer and the observer, invalidating the factory makes
// pending delayed blocks find no manager, and only then does the client they use go away.
GXTimeManager::~GXTimeManager() {
  shutdown();
  fWeak.invalidate();
  fBBRetryTimer.reset();
  fGpsClient.reset();
}

void GXTimeManager::doSync(Block block) {
  if (!GXServiceVendor::isServiceEnabled("GXTimeManager")) {
    if (block) block(nullptr);
    return;
  }
  if (auto proxy = GXServiceVendor::proxyForService("GXTimeManager"))
    proxy->syncget(&GXTimeManagerProtocol::syncgetDoSync, GXTimeManagerProtocol::Block(std::move(block)));
}

// Later calls return at the flag. It is set first, so updateBBTimeActive can no longer arm the
// timer. The GPS client stays alive, because an open registration is ended later by its delayed
// block.
void GXTimeManager::shutdown() {
  if (fShutDown) return;
  fShutDown = true;
  if (fProactiveBBTimeTransferEnabled) stopBBTimeActive();
  if (fObserver) {
    plat::timeservice::stopObserving(fObserver);
    fObserver = 0;
  }
  GXNotifier::shutdown();
}

std::string GXTimeManager::notificationName(const GXTimeManager_Type::Notification& notification) {
  return std::to_string(static_cast<int>(notification));
}

bool GXTimeManager::getReferenceTimeUnlocked(double& time, double& uncertainty) {
  std::optional<plat::timeservice::Reference> reference = plat::timeservice::referenceTime();
  if (!reference) return false;
  time = reference->time;
  uncertainty = reference->uncertainty;
  return true;
}

bool GXTimeManager::getReferenceTime(double& time, double& uncertainty) {
  GXMutexGuard lock(fMutex);
  return getReferenceTimeUnlocked(time, uncertainty);
}

bool GXTimeManager::getReferenceTime(double& time) {
  double uncertainty = 0;
  return getReferenceTime(time, uncertainty);
}

double GXTimeManager::getCurrentMachTime() { return GXCommonGetMachAbsoluteTimeSeconds(); }

void GXTimeManager::setReferenceUnreliable() {
  GXMutexGuard lock(fMutex);
  plat::timeservice::setReferenceUnreliable();
}

// The caller holds the lock. Distance counts in both directions: after 1000 was sent, 1600 is
// dropped while 1601 and 399 are submitted. A dropped time leaves lastSent alone, so small steps
// add up until they pass the limit.
void GXTimeManager::sendGpsTime(double absoluteTime, double& lastSent) {
  if (std::fabs(absoluteTime - lastSent) <= kGpsTimeSpacing) return;
  lastSent = absoluteTime;
  GXLOG("Generic", kGXLogStatus, "sending GPS time %.2f to the time service\n", absoluteTime);
  plat::timeservice::submitSourceTime(plat::timeservice::Source::kGps, absoluteTime, kGpsTimeUncertainty);
}

void GXTimeManager::setGpsTime(uint64_t millisecondsSince1970) {
  GXMutexGuard lock(fMutex);
  // Shifts from 1970 to the start of 2001: 1700000000000 becomes 721692800. The kept GPS week is
  // not changed.
  const double t = static_cast<double>(millisecondsSince1970) / 1000.0 - 978307200.0;
  sendGpsTime(t, gLastSentGpsTimeMilliseconds);
}

void GXTimeManager::setGpsTime(int32_t week, int32_t millisecondOfWeek) {
  setGpsTimeInternal(week, millisecondOfWeek, true);
}

// Replaces week, millisecond and monotonic time under one lock, so getGpsTime does not mix two
// updates. The lock must be recursive, as syncGpsTimeFromReferenceTime calls this while holding
// it.
void GXTimeManager::setGpsTimeInternal(int32_t week, int32_t millisecondOfWeek, bool send) {
  GXMutexGuard lock(fMutex);
  fGpsWeek = week;
  fGpsMillisecondOfWeek = millisecondOfWeek;
  fGpsTimeMachTime = getCurrentMachTime();
  if (!send) return;
  sendGpsTime(GXCommonAbsoluteTimeFromGpsWeek(week, millisecondOfWeek), gLastSentGpsTimeInternal);
}

void GXTimeManager::syncGpsTimeFromReferenceTime() {
  GXMutexGuard lock(fMutex);
  double t = 0, uncertainty = 0;
  if (!getReferenceTimeUnlocked(t, uncertainty)) t = GXCommonGetCurrentReferenceTime();
  uint32_t week = 0, ms = 0;
  GXCommonGpsWeekFromAbsoluteTime(week, ms, t);
  // Not sent, because this time came from the time service or the current clock, not from GPS.
  setGpsTimeInternal(static_cast<int32_t>(week), static_cast<int32_t>(ms), false);
}

void GXTimeManager::getGpsTime(double machTime, int32_t& week, int32_t& millisecondOfWeek) {
  GXMutexGuard lock(fMutex);
  const double elapsed = machTime - fGpsTimeMachTime;
  // Rounding down keeps the rest from going negative for a time before the kept one: -1 s elapsed
  // gives -1 week and a rest of 604799 s.
  const double weeks = std::floor(elapsed / kSecondsPerWeek);
  const double rest = elapsed - weeks * kSecondsPerWeek;
  // The rest added to a time late in its week passes the week's end: that
  // part belongs to the next week.
  constexpr int64_t kMillisecondsPerWeek = 604800000;
  int64_t total = int64_t{fGpsMillisecondOfWeek} + std::llround(rest * 1000.0);
  int64_t carried = static_cast<int64_t>(weeks) + total / kMillisecondsPerWeek;
  total %= kMillisecondsPerWeek;
  // Reached when the kept millisecond is negative: -1000 with no rest becomes 604799000 in the
  // week before.
  if (total < 0) {
    total += kMillisecondsPerWeek;
    --carried;
  }
  week = fGpsWeek + static_cast<int32_t>(carried);
  millisecondOfWeek = static_cast<int32_t>(total);
}

void GXTimeManager::getGpsTime(int32_t& week, int32_t& millisecondOfWeek) {
  getGpsTime(getCurrentMachTime(), week, millisecondOfWeek);
}

int GXTimeManager::getGpsMillisecondOfSecond(double machTime) {
  int32_t week = 0, ms = 0;
  getGpsTime(machTime, week, ms);
  return static_cast<int>(((ms % 1000) + 1000) % 1000);
}

int GXTimeManager::getGpsMillisecondOfSecond() { return getGpsMillisecondOfSecond(getCurrentMachTime()); }

void GXTimeManager::updateBBTimeActive() {
  fSilo->assertInside();
  if (fShutDown) return;
  // Reads the current state, so repeated notifications change nothing: starting returns when the
  // retry timer exists, stopping when it does not.
  if (plat::timeservice::basebandTimeActive()) startBBTimeActive();
  else stopBBTimeActive();
}

void GXTimeManager::startBBTimeActive() {
  if (!fProactiveBBTimeTransferEnabled) {
    GXLOG("Generic", kGXLogStatus, "proactive time is NOT enabled\n");
    return;
  }
  if (!GXPlatformInfo::instance().supportsBasebandApTimeSync() || fBBRetryTimer) return;
  if (!fGpsClient) {
    GXTimeManager* self = this;
    // Made once and reused by later cycles. The callback holds a plain pointer, as the manager
    // owns the client; the delivered locations are ignored.
    fGpsClient = GXGpsController_Type::Client::create(
        [self](int32_t, const GXLocationProvider_Type::Notification&, const GXLocationProvider_Type::NotificationData&,
               void*) { self->fSilo->assertInside(); },
        this, fSilo);
    if (!fGpsClient) {
      GXLOG_ERROR("Not starting proactive time\n");
      return;
    }
  }
  GXLOG("Generic", kGXLogStatus, "Starting proactive time\n");
  startBBTimeActiveJob();
}

void GXTimeManager::armRetryTimer(double fireDate, double proportion) {
  fBBRetryFireDate = fireDate;
  fBBRetryEarlyFireProportion = proportion;
  fBBRetryTimer = std::make_unique<GXPersistentTimer>(
      kRetryTimerIdentifier,
      [](GXPersistentTimer& timer, void* context) { static_cast<GXTimeManager*>(context)->onBBTimeActiveRetry(timer); },
      this, fSilo, true, fireDate, kGXPersistentTimerNever, proportion);
}

void GXTimeManager::startBBTimeActiveJob() {
  GXASSERT(fGpsClient != nullptr);
  const double now = GXCommonGetCurrentReferenceTime();
  const double last = fLastBBTimeActiveAttempt;
  // An attempt less than 905 s old defers the job. A last attempt 1800 s or more in the future
  // shows a clock set far back; waiting for it would stall the transfer, so the job runs. The
  // initial -1 means no attempt yet.
  if (last > 0 && last - now < 1800 && now < last + kBBMinimumInterval + 5) {
    GXLOG("Generic", kGXLogStatus,
          "Deferring proactive time, last attempt was at %f, which is less than minimum interval %f ago\n", last,
          kBBMinimumInterval);
    // The proportion puts the earliest firing 900 s after the last attempt: at 200 s, 1000 s
    // remain and 700 / 1000 = 0.7 of them must pass. The check above keeps the divisor above 295.
    armRetryTimer(last + kBBRetryInterval, (last - now + kBBMinimumInterval) / (last - now + kBBRetryInterval));
    return;
  }
  GXLocationProvider_Type::RegInfo info;
  info.desiredAccuracy = -1;
  info.operatingMode = 10;
  fGpsClient->registerForNotification(GXLocationProvider_Type::kNotificationLocation, info);
  fLastBBTimeActiveAttempt = now;
  // 0.75 of 1200 s is 900 s, the minimum interval.
  armRetryTimer(now + kBBRetryInterval, 0.75);
  GXGpsController_Type::Client* registered = fGpsClient.get();
  fSilo->afterIntervalAsync(kBBRegistrationSeconds, [weak = fWeak.weak(), registered] {
    // A manager that shut down still ends its registration; one destroyed
    // took its client with it.
    GXTimeManager* self = weak.get();
    if (!self) return;
    if (self->fGpsClient.get() != registered) return;
    GXLOG("Generic", kGXLogStatus, "%s proactive time\n", self->fBBRetryTimer ? "Pausing" : "Stopped");
    self->fGpsClient->unregisterForNotification(GXLocationProvider_Type::kNotificationLocation);
  });
}

// The job checks the interval again, so a retry less than 905 s after the last attempt arms a new
// timer instead of registering.
void GXTimeManager::onBBTimeActiveRetry(GXPersistentTimer& timer) {
  GXASSERT(&timer == fBBRetryTimer.get());
  GXLOG("Generic", kGXLogStatus, "Resuming proactive time\n");
  startBBTimeActiveJob();
}

// Ends the retries only: an open registration runs until its delayed block, and the last attempt's
// time is kept, so a quick restart is deferred.
void GXTimeManager::stopBBTimeActive() {
  if (!fBBRetryTimer) return;
  GXLOG("Generic", kGXLogStatus, "Stopping proactive time\n");
  fBBRetryTimer->invalidate();
  fBBRetryTimer.reset();
}

// Built on the first call and never destroyed, so references to it stay valid during process exit.
const GXIntersiloProtocol& GXTimeManagerProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXTimeManagerProtocol")
                                                                     .adopts(GXNotifierServiceProtocol::protocol())
                                                                     .GX_INTERSILO_OP(GXTimeManagerProtocol, doAsync)
                                                                     .GX_INTERSILO_OP(GXTimeManagerProtocol, doAsyncWithReply)
                                                                     .GX_INTERSILO_OP(GXTimeManagerProtocol, syncgetDoSync)
                                                                     .build());
  return p;
}

const GXIntersiloProtocol& GXTimeManagerClientProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(
      GXIntersiloProtocol::Builder("GXTimeManagerClientProtocol").adopts(GXNotifierServiceClientProtocol::protocol()).build());
  return p;
}
