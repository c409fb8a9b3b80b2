/*
 * Decides from accelerometer batches whether the device is on a body, publishes each decision, and
 * drops to a slower single-sample feed once the decision holds steady. At full rate, deliverBatch
 * leads to onAccelerometerData, which runs the detector and may call throttle; at the slow rate,
 * deliverThrottled leads to onThrottledAccelerometerData, which may call wake to go back.
 * fThrottled records which dispatcher is in use. Detection follows the clients' registrations or,
 * with fEnablePmOnBodyDetection set, the daemon's sleep and wake; the force argument separates the
 * two.
 */
#include "geofixd/Daemon/Providers/Motion/OnBody/GXOnBodyNotifier6.h"

#include <algorithm>
#include <utility>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"

namespace {

constexpr const char* kCategory = "Generic";

// Bounds each axis, so the squared magnitude used for waking cannot exceed 3 x 16 = 48.
float clampAxis(float v) { return std::clamp(v, -4.f, 4.f); }

// Truncates: 1.5 seconds become 1500000. The time must not be negative, since the result is
// unsigned.
uint64_t microseconds(double seconds) { return static_cast<uint64_t>(seconds * 1000000.0); }

}  // namespace

GXOnBodyNotifier6::GXOnBodyNotifier6(std::shared_ptr<GXSilo> silo)
    : GXOnBodyNotifier6(std::move(silo), GXAccelerometer::instance()) {}

GXOnBodyNotifier6::GXOnBodyNotifier6(std::shared_ptr<GXSilo> silo, GXAccelerometer* accelerometer)
    : GXOnBodyNotifier(std::move(silo)), fAccelerometer(accelerometer) {
  fAccelerometerProcessor.addConsumer(&fDetector);
  // The built-in set configures the detector; its wake threshold is not taken.
  fDetector.setParameters(GXOnBodyNotifier_Type::Params());
  GXLOG(kCategory, kGXLogStatus, "configuration: wake threshold = %f\n", static_cast<double>(fWakeThreshold));
  fDetector.printParameters();
  GXMotionCore::getSettings()->get("EnablePmOnBodyDetection", fEnablePmOnBodyDetection, -1);
  GXMotionCore::getSettings()->get("ForceNoThrottlingOnBody", fForceNoThrottling, -1);
  if (fEnablePmOnBodyDetection) {
    GXMutexGuard guard(fMutex);
    // Forced, because an unforced start returns at once while the flag is set. Detection then runs
    // without any client. The lock is taken because the helper asserts it.
    startOnBodyDetectionHelper(true);
    GXLOG(kCategory, kGXLogStatus, "Registering with daemon status\n");
    fDaemonStatusClient = GXDaemonStatus_Type::Client::create(
        [this](int32_t client, const GXDaemonStatus_Type::Notification& n,
               const GXDaemonStatus_Type::NotificationData& d, void*) { onDaemonStatusNotification(client, n, d); },
        this, fSilo);
    fDaemonStatusClient->registerForNotification(GXDaemonStatus_Type::kNotificationSleep);
    fDaemonStatusClient->registerForNotification(GXDaemonStatus_Type::kNotificationWake);
  }
}

GXOnBodyNotifier6::~GXOnBodyNotifier6() {
  // A notifier destroyed without shutdown still leaves the accelerometer.
  GXMutexGuard guard(fMutex);
  fEnablePmOnBodyDetection = false;
  stopOnBodyDetectionHelper(true);
}

void GXOnBodyNotifier6::shutdown() {
  GXMutexGuard guard(fMutex);
  // The flag has to be cleared before the base shutdown, which stops without force and would
  // otherwise be ignored, leaving the dispatchers in place. The status client goes too, so that a
  // later wake does not start detection again.
  if (fEnablePmOnBodyDetection) {
    fDaemonStatusClient.reset();
    fEnablePmOnBodyDetection = false;
  }
  GXOnBodyNotifier::shutdown();
}

void GXOnBodyNotifier6::startOnBodyDetection() { startOnBodyDetectionHelper(false); }

void GXOnBodyNotifier6::stopOnBodyDetection() { stopOnBodyDetectionHelper(false); }

void GXOnBodyNotifier6::restartDecisions() {
  fSameStatusCount = 0;
  fLastStatus = 3;
  fDetector.reset();
}

void GXOnBodyNotifier6::startOnBodyDetectionHelper(bool force) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  // While the flag is set, clients registering or leaving change nothing; only forced callers get
  // past.
  if (fEnablePmOnBodyDetection && !force) return;
  if (fAccelerometer != nullptr && !fAccelDispatcher) {
    GXLOG(kCategory, kGXLogStatus, "Registering with GXAccelerometer\n");
    fAccelDispatcher =
        std::make_unique<GXMotionNotifier::SiloBufferDispatcher<Sample>>(&deliverBatch, this, fSilo, kBatchSize);
    fAccelerometer->addDispatcher(0, fAccelDispatcher.get(), kFullRateInterval);
    fThrottled = false;
  }
  if (!fForceNoThrottling && fAccelerometer != nullptr && !fThrottledDispatcher) {
    GXLOG(kCategory, kGXLogStatus, "Registering throttledDispatcher with GXAccelerometer\n");
    // Only made here; throttle() is what attaches it to the accelerometer.
    fThrottledDispatcher = std::make_unique<GXMotionNotifier::SiloDispatcher<Sample>>(&deliverThrottled, this, fSilo);
  }
  restartDecisions();
}

void GXOnBodyNotifier6::stopOnBodyDetectionHelper(bool force) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  if (fEnablePmOnBodyDetection && !force) return;
  if (fAccelerometer != nullptr && fAccelDispatcher) {
    GXLOG(kCategory, kGXLogStatus, "Unregistering with GXAccelerometer\n");
    // Detached before it is destroyed, so the accelerometer is not left with a dangling pointer.
    fAccelerometer->removeDispatcher(0, fAccelDispatcher.get());
    fAccelDispatcher.reset();
  }
  if (!fForceNoThrottling && fAccelerometer != nullptr && fThrottledDispatcher) {
    GXLOG(kCategory, kGXLogStatus, "Unregistering throttleDispatcher with GXAccelerometer\n");
    fAccelerometer->removeDispatcher(0, fThrottledDispatcher.get());
    fThrottledDispatcher.reset();
  }
  fThrottled = false;
}

void GXOnBodyNotifier6::deliverBatch(const Sample* samples, size_t count, void* info) {
  auto* self = static_cast<GXOnBodyNotifier6*>(info);
  self->fSilo->assertInside();
  self->onAccelerometerData(samples, count);
}

void GXOnBodyNotifier6::deliverThrottled(const Sample& sample, void* info) {
  auto* self = static_cast<GXOnBodyNotifier6*>(info);
  self->fSilo->assertInside();
  self->onThrottledAccelerometerData(sample);
}

void GXOnBodyNotifier6::onAccelerometerData(const Sample* samples, size_t count) {
  GXMutexGuard guard(fMutex);
  // On an empty batch, count - 1 below would wrap around and read far outside the array.
  if (count == 0) return;
  for (size_t i = 0; i < count; ++i) {
    fAccelWindow.x.push(clampAxis(samples[i].acceleration.x));
    fAccelWindow.y.push(clampAxis(samples[i].acceleration.y));
    fAccelWindow.z.push(clampAxis(samples[i].acceleration.z));
  }
  const double newest = samples[count - 1].timestamp;
  fAccelWindow.timestamp = microseconds(newest);
  // Must come before processSample: the detector is a consumer of this processor and decides on
  // the features computed here.
  fAccelerometerProcessor.computeFrequencyFeatures();
  const MVOnBodyDetector::Result result = fDetector.processSample();
  // For the log, the odds of the status being reported: status 0 with detector odds of 0.2 is
  // logged as 0.80.
  const float odds = result.status != 0 ? fDetector.odds() : 1.f - fDetector.odds();
  GXLOG(kCategory, kGXLogStatus, "detection @ %llu : low %f high %f status %d confidence %d odds %.2f\n",
        static_cast<unsigned long long>(fAccelWindow.timestamp), static_cast<double>(fDetector.lowPower()),
        static_cast<double>(fDetector.highPower()), result.status, result.confidence, static_cast<double>(odds));
  notifyClientsWithData(GXOnBodyNotifier_Type::kNotificationOnBodyStatus, {result.status, result.confidence, newest},
                        true, -1, false);
  if (fForceNoThrottling) return;
  // The batch that brings a new status stores it and counts 0, so kThrottleAfter equal ones must
  // follow. With a limit of 3, statuses 1, 1, 1, 1 would throttle at the fourth. The count
  // restarts before throttle() because the slow feed reuses it; a failed switch is tried again
  // after another full run.
  if (result.status == fLastStatus) {
    ++fSameStatusCount;
    fLastSampleTime = fAccelWindow.timestamp;
    if (fSameStatusCount >= kThrottleAfter) {
      fSameStatusCount = 0;
      throttle();
    }
  } else {
    fLastStatus = result.status;
    fSameStatusCount = 0;
    fLastSampleTime = fAccelWindow.timestamp;
  }
}

void GXOnBodyNotifier6::throttle() {
  if (fAccelerometer == nullptr || !fThrottledDispatcher || !fAccelDispatcher || fThrottled) return;
  // One hop of the motion thread: no sample falls between the two.
  GXMotionCore::runSync([this] {
    if (!fAccelerometer->addDispatcher(0, fThrottledDispatcher.get(), kThrottledInterval)) {
      GXLOG(kCategory, kGXLogStatus, "Failed to add throttled dispatcher");
      return;
    }
    fAccelerometer->removeDispatcher(0, fAccelDispatcher.get());
    fThrottled = true;
  });
}

void GXOnBodyNotifier6::wake() {
  restartDecisions();
  if (fAccelerometer == nullptr || !fThrottledDispatcher || !fAccelDispatcher || !fThrottled) return;
  // Mirrors throttle(): a failed add leaves the slow feed attached, and a later sample that meets
  // the wake condition tries again.
  GXMotionCore::runSync([this] {
    if (!fAccelerometer->addDispatcher(0, fAccelDispatcher.get(), kFullRateInterval)) {
      GXLOG(kCategory, kGXLogStatus, "Failed to add dispatcher");
      return;
    }
    fAccelerometer->removeDispatcher(0, fThrottledDispatcher.get());
    fThrottled = false;
  });
}

void GXOnBodyNotifier6::onThrottledAccelerometerData(const Sample& sample) {
  GXMutexGuard guard(fMutex);
  // A sample posted before the return to full rate (or a stop) is stale.
  if (!fThrottled) return;
  const float x = clampAxis(sample.acceleration.x);
  const float y = clampAxis(sample.acceleration.y);
  const float z = clampAxis(sample.acceleration.z);
  // No root is taken, so the threshold is a squared value too: (1, 1, 0) gives 2.
  const float m = x * x + y * y + z * z;
  const uint64_t time = microseconds(sample.timestamp);
  GXLOG(kCategory, kGXLogStatus, "throttled @ %llu: accel = [%.2f %.2f %.2f] = %.2f ? %.2f\n",
        static_cast<unsigned long long>(time), static_cast<double>(x), static_cast<double>(y),
        static_cast<double>(z), static_cast<double>(m), static_cast<double>(fWakeThreshold));
  const uint64_t previous = fLastSampleTime;
  fLastSampleTime = time;
  // Adding to previous instead of subtracting keeps an older timestamp from passing for a gap: 90
  // - 100 would wrap to a huge unsigned number.
  if (m > fWakeThreshold || time > previous + kMaxGap) {
    wake();
    return;
  }
  // Each kReportEvery-th quiet sample brings the count back to 0 and repeats the stored status
  // with confidence 1, so clients still hear from the notifier while the detector rests.
  fSameStatusCount = static_cast<uint16_t>((fSameStatusCount + 1) % kReportEvery);
  if (fSameStatusCount == 0) {
    notifyClientsWithData(GXOnBodyNotifier_Type::kNotificationOnBodyStatus, {fLastStatus, 1, sample.timestamp}, true,
                          -1, false);
  }
}

void GXOnBodyNotifier6::onDaemonStatusNotification(int32_t, const GXDaemonStatus_Type::Notification& notification,
                                                   const GXDaemonStatus_Type::NotificationData&) {
  GXMutexGuard guard(fMutex);
  if (notification == GXDaemonStatus_Type::kNotificationWake) {
    GXLOG(kCategory, kGXLogStatus, "kNotificationWake. Turning on on body detector\n");
    // Forced as in the constructor: these notifications are registered for only in the mode where
    // unforced calls return early.
    startOnBodyDetectionHelper(true);
  } else if (notification == GXDaemonStatus_Type::kNotificationSleep) {
    GXLOG(kCategory, kGXLogStatus, "kNotificationSleep. Turning off on body detector\n");
    stopOnBodyDetectionHelper(true);
  }
}

void GXOnBodyNotifier6::feedParams(const plat::ValueRef& dictionary) {
  GXMutexGuard guard(fMutex);
  // True at either rate, since fAccelDispatcher also exists while throttled. Running detection is
  // therefore restarted at the full rate with the new parameters; otherwise they are just stored
  // for the next start.
  const bool started = fAccelDispatcher != nullptr;
  if (started) stopOnBodyDetectionHelper(true);
  const GXOnBodyNotifier_Type::Params p = GXOnBodyNotifier_Type::Params::getParams(dictionary, nullptr);
  fWakeThreshold = p.wakeThreshold;
  fDetector.setParameters(p);
  restartDecisions();
  GXLOG(kCategory, kGXLogStatus, "configuration: wake threshold = %f\n", static_cast<double>(fWakeThreshold));
  fDetector.printParameters();
  if (started) startOnBodyDetectionHelper(true);
}
