// GXMotionState6: the motion state service where no motion coprocessor runs
// (or "QuilletActivity" is off): it classifies accelerometer samples on the
// application processor with GXMotionCalc.
//
// - Sensing runs while a client wants notification 0 or 1: at 50 Hz (0.02 s)
//   while any client wants 1, else at 10 Hz (0.1 s); 2 and 3 start nothing.
//   Samples come in batches of 10 through a silo-buffer dispatcher. The
//   inputs (passive locations, Bluetooth connections, daemon status) are
//   registered with the first sensing client and unregistered with the last.
// - A batch is cut at its first step back in time; a batch between 64 and
//   73 Hz is resampled onto a 50 Hz grid that continues across batches (at
//   most one output per input; equal timestamps drop the batch with an
//   error); others pass unchanged. Each sample goes to the classifier, and
//   its activity is published (0, 1 and 2) when it is not similar to the
//   current one or the classifier rejected a GPS speed.
// - A connected car (device types 17 and 22) pushes low-confidence states
//   towards driving; GPS speeds of other clients' fixes and the external
//   power flag go to the classifier.
// - The classifier is reset, and unknown published, when the last sensing
//   client goes, at sleep and wake, and when locations come but no batch did
//   for 12 s; an input gap over 10 s only resets it.
// - No history: range queries answer nothing, and the dominant activity
//   stays unknown.
//
// Threading: the service's silo, under the notifier's mutex.
//
//   auto service = std::make_unique<GXMotionState6>(silo);   // the accelerometer's instance()
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GXLocationProvider_Type.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionCalc.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionState.h"
#include "geofixd/Shared/GXBluetoothService_Type.h"
#include "geofixd/Shared/GXDaemonStatus_Type.h"
#include "geofixd/Shared/Motion/Notifiers/GXAccelerometer.h"

namespace GXLocationController_Type {
class Client;
}

class GXMotionState6 : public GXMotionState {
 public:
  using Sample = GXAccelerometer::Sample;
  using Dispatcher = GXMotionNotifier::SiloBufferDispatcher<Sample>;
  static constexpr unsigned kBatchSize = 10;
  static constexpr double kFineInterval = 0.02;
  static constexpr double kCoarseInterval = 0.1;
  static constexpr double kGridStep = 0.02;
  static constexpr double kBatchGap = 10.0;
  static constexpr double kSensorTimeout = 12.0;

  // Over `accelerometer` (GXAccelerometer::instance() when null; none on a
  // device without one) and the tier files in `modelDirectory` (when
  // empty, the system's support folder under the daemon's root).
  explicit GXMotionState6(std::shared_ptr<GXSilo> silo, GXAccelerometer* accelerometer = nullptr,
                          const std::string& modelDirectory = std::string());
  ~GXMotionState6() override;

  void shutdown() override;
  size_t queryMotionStates(bool isFromInternalClient, double start, double end,
                           std::vector<GXMotionActivity>& activities) override;
  void issueUnknownNotifications() override;

  // In the silo.
  void onAccelerometerData(const Sample* samples, size_t count);
  void onLocationNotification(int32_t notification, const GXLocationProvider_Type::NotificationData& data);
  void onBluetoothNotification(int32_t notification, const GXBluetoothService_Type::NotificationData& data);
  void onDaemonStatusNotification(int32_t notification, const GXDaemonStatus_Type::NotificationData& data);

  // The order check and the resampler: what of `count` samples reaches the
  // classifier, into `out`; false when the batch is dropped.
  bool prepareBatch(const Sample* samples, size_t count, std::vector<Sample>& out);
  // Pushes a state seen in a car towards driving, in place.
  static void overrideContextWithDriving(GXMotionActivity& activity);

  // Inspection, in the silo.
  bool inCar() const { return fInCar; }
  bool sensing() const { return fDispatcher != nullptr; }
  bool inputsSubscribed() const { return fLocationRegistered || fBluetoothRegistered || fDaemonStatusRegistered; }
  double lastBatchTime() const { return fLastBatchTime; }
  double lastOutputTime() const { return fLastOutputTime; }
  const Sample& previousSample() const { return fPreviousSample; }
  GXMotionCalc& classifier() { return fClassifier; }

 protected:
  bool registerForNotificationInternal(const Notification& notification) override;
  bool unregisterForNotificationInternal(const Notification& notification) override;

 private:
  static void onBatch(const Sample* samples, size_t count, void* info);
  void startSensing(double interval);
  void stopSensing();
  void setSensingInterval(double interval);
  void subscribeInputs();
  void unsubscribeInputs();
  void forgetLastData();
  bool hasClientsFor(Notification notification);

  GXAccelerometer* fAccelerometer;
  std::unique_ptr<GXLocationController_Type::Client> fLocationClient;
  std::unique_ptr<GXBluetoothService_Type::Client> fBluetoothClient;
  std::unique_ptr<GXDaemonStatus_Type::Client> fDaemonStatusClient;
  std::unique_ptr<Dispatcher> fDispatcher;
  double fLastBatchTime = -1;
  bool fLocationRegistered = false;
  bool fBluetoothRegistered = false;
  bool fDaemonStatusRegistered = false;
  bool fInCar = false;
  GXMotionCalc fClassifier;
  Sample fPreviousSample{-1, {}};
  double fLastOutputTime = -1;
};
