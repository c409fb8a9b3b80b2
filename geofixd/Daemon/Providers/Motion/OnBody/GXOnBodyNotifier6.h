// GXOnBodyNotifier6: the on-body service on the application processor: the
// on-body detector over 100-samples-per-second accelerometer windows.
//
// States: stopped (no dispatcher); full rate (batches of 256 samples at
// 0.01 s, one decision per 2.56 s, each published); throttled (one sample
// per 0.2 s). Eight repeats of the last status (3 after every start, so the
// undetermined answers of a filling decision filter count) switch to the
// throttled subscription; while throttled every 13th sample republishes the
// last status with confidence 1, and a squared magnitude above the wake
// threshold (1.2 g^2, or the parameters') or a gap above 0.4 s returns to full
// rate with a reset detector; the window keeps its samples. A dispatcher that
// cannot be added leaves the current rate in force.
//
// Settings (motion settings, read by the constructor): "EnablePmOnBodyDetection"
// runs detection from construction on, following sleep and wake instead of
// clients; "ForceNoThrottlingOnBody" never throttles.
//
// feedParams stops detection when started, configures the detector from the
// dictionary (the built-in set when it is unusable), resets it, and starts
// again only when it was started.
//
// Threading: the silo, under the notifier's lock; dispatchers post the samples
// into the silo and are added and removed on the motion thread.
//
//   auto n = std::make_unique<GXOnBodyNotifier6>(silo);   // over GXAccelerometer::instance()
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "geofixd/Daemon/Providers/Motion/OnBody/GXOnBodyNotifier.h"
#include "geofixd/Quillet/MVAccelerometerProcessor.h"
#include "geofixd/Quillet/MVOnBodyDetector.h"
#include "geofixd/Shared/GXDaemonStatus_Type.h"
#include "geofixd/Shared/Motion/Notifiers/GXAccelerometer.h"

class GXOnBodyNotifier6 : public GXOnBodyNotifier {
 public:
  using Sample = GXAccelerometer::Sample;
  static constexpr unsigned kBatchSize = 256;
  static constexpr double kFullRateInterval = 0.01;  // s
  static constexpr double kThrottledInterval = 0.2;  // s
  static constexpr uint16_t kThrottleAfter = 8;
  static constexpr uint16_t kReportEvery = 13;
  static constexpr uint64_t kMaxGap = 400000;  // us

  // In `silo`, over the process's accelerometer.
  explicit GXOnBodyNotifier6(std::shared_ptr<GXSilo> silo);
  // Over `accelerometer` (none: nothing starts, nothing is published).
  GXOnBodyNotifier6(std::shared_ptr<GXSilo> silo, GXAccelerometer* accelerometer);
  ~GXOnBodyNotifier6() override;

  void shutdown() override;
  void feedParams(const plat::ValueRef& dictionary) override;
  void startOnBodyDetection() override;
  void stopOnBodyDetection() override;

  void startOnBodyDetectionHelper(bool force);
  void stopOnBodyDetectionHelper(bool force);
  // In the silo.
  void onAccelerometerData(const Sample* samples, size_t count);
  void onThrottledAccelerometerData(const Sample& sample);
  void onDaemonStatusNotification(int32_t client, const GXDaemonStatus_Type::Notification& notification,
                                  const GXDaemonStatus_Type::NotificationData& data);

  // Inspection, in the silo.
  bool isStarted() const { return fAccelDispatcher != nullptr; }
  bool isThrottled() const { return fThrottled; }
  bool hasThrottledDispatcher() const { return fThrottledDispatcher != nullptr; }
  uint16_t sameStatusCount() const { return fSameStatusCount; }
  int32_t lastStatus() const { return fLastStatus; }
  uint64_t lastSampleTime() const { return fLastSampleTime; }
  float wakeThreshold() const { return fWakeThreshold; }
  bool powerManaged() const { return fEnablePmOnBodyDetection; }
  const MVOnBodyDetector& detector() const { return fDetector; }
  const MVAccelWindow& window() const { return fAccelWindow; }

 private:
  static void deliverBatch(const Sample* samples, size_t count, void* info);
  static void deliverThrottled(const Sample& sample, void* info);
  void restartDecisions();
  void throttle();
  void wake();

  GXAccelerometer* fAccelerometer;
  std::unique_ptr<GXMotionNotifier::SiloBufferDispatcher<Sample>> fAccelDispatcher;
  std::unique_ptr<GXMotionNotifier::SiloDispatcher<Sample>> fThrottledDispatcher;
  std::unique_ptr<GXDaemonStatus_Type::Client> fDaemonStatusClient;
  MVAccelWindow fAccelWindow;
  MVAccelerometerProcessor fAccelerometerProcessor{&fAccelWindow};
  MVOnBodyDetector fDetector;
  float fWakeThreshold = 1.2f;
  uint16_t fSameStatusCount = 0;
  int32_t fLastStatus = 3;
  uint64_t fLastSampleTime = 0;
  bool fEnablePmOnBodyDetection = false;
  bool fForceNoThrottling = false;
  // Which of the two dispatchers is on the accelerometer while started.
  bool fThrottled = false;
};
