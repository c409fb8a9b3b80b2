/*
 * Passes accelerometer samples from the sensor interface to the notifier's clients, logging them
 * on the way if that is switched on. Changing an update or batch interval registers the static
 * callback with this object as its context and hands the interval to the sensor. Each callback
 * then packs the reading and its timestamp into a sample and sends it out as notification 0, the
 * one notification handled here.
 */
#include "geofixd/Shared/Motion/Notifiers/GXAccelerometer.h"

#include "geofixd/Shared/GXBinaryLog.h"
#include "geofixd/Shared/GXLogFiles.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/Motion/GXSensorInterfaceEvhid.h"

GXAccelerometer* GXAccelerometer::instance() {
  // The static is initialised once, even with several threads calling. A null result for a missing
  // accelerometer is kept too and not tried again, so callers must check for it.
  static GXAccelerometer* const accelerometer = [] {
    GXSensorInterface* sensors = GXSensorInterfaceEvhid::instance();
    return sensors->isAccelerometerAvailable() ? new GXAccelerometer(sensors) : nullptr;
  }();
  return accelerometer;
}

GXAccelerometer::GXAccelerometer(GXSensorInterface* sensors)
    : GXMotionNotifier("GXAccelerometer", 1, false), sensors_(sensors) {
  // The logging choices are taken once, at construction; the callback only looks at the stored
  // values.
  GXMotionCore::getSettings()->get("LogAccelerometer", logSamples_, -1);
  logAsText_ = GXMotionCore::shouldLogSensorAscii();
}

double GXAccelerometer::minimumUpdateIntervalChanged(int notification, double& interval) {
  if (notification != 0) return unrecognizedNotification();
  // The callback goes in before the interval, so that samples started by the new interval find a
  // receiver.
  sensors_->setAccelerometerCallback(&onAccelerometerData, this);
  sensors_->setAccelerometerUpdateInterval(interval);
  return interval;
}

double GXAccelerometer::minimumBatchIntervalChanged(int notification, double& interval) {
  if (notification != 0) return unrecognizedNotification();
  sensors_->setAccelerometerCallback(&onAccelerometerData, this);
  sensors_->setAccelerometerBatchInterval(interval);
  return interval;
}

void GXAccelerometer::onAccelerometerData(void* info, const GXMotionTypeAcceleration& a,
                                          const GXMotionTypeTimestamp* timestamp) {
  // info is the pointer registered with the callback, so it must be a live GXAccelerometer.
  auto* self = static_cast<GXAccelerometer*>(info);
  const Sample sample{*timestamp, a};
  if (self->logSamples_ && GXLogIsEnabled("SENSOR", kGXLogStatus)) {
    if (self->logAsText_) {
      GXLOG("SENSOR", kGXLogStatus, "Type,%s,x,%20.20f,y,%20.20f,z,%20.20f,timestamp,%20.20f\n", "Accelerometer",
            double(a.x), double(a.y), double(a.z), sample.timestamp);
    } else {
      GXBinaryLog::Accel record;
      // The record keeps two times: when it was logged and the sample's own timestamp.
      record.time = GXLogNow();
      record.timestamp = sample.timestamp;
      record.x = a.x;
      record.y = a.y;
      record.z = a.z;
      GXBinaryLog::instance()->write(record);
    }
  }
  // This stands outside the logging branch, so clients get the sample whether or not it was
  // logged. The sample lives on the stack, and its address is valid only until this function
  // returns.
  self->notifyClients(0, &sample, sizeof sample);
}

// The process's notifier lives on; one made elsewhere stops its sensor and
// leaves no callback to it behind.
GXAccelerometer::~GXAccelerometer() {
  GXMotionCore::runSync([this] {
    // The interval drops to 0 before the callback is cleared, the reverse of the starting order.
    sensors_->setAccelerometerUpdateInterval(0);
    sensors_->setAccelerometerCallback(nullptr, nullptr);
  });
}
