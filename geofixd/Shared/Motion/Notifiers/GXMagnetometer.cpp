#include "geofixd/Shared/Motion/Notifiers/GXMagnetometer.h"

#include "geofixd/Shared/GXBinaryLog.h"
#include "geofixd/Shared/GXLogFiles.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/Motion/Compass/GXMagnetometerCoexistenceNotifier.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/Motion/GXSensorInterfaceEvhid.h"

GXMagnetometer* GXMagnetometer::instance() {
  static GXMagnetometer* const magnetometer = [] {
    GXSensorInterface* sensors = GXSensorInterfaceEvhid::instance();
    return sensors->isMagnetometerAvailable() ? new GXMagnetometer(sensors) : nullptr;
  }();
  return magnetometer;
}

GXMagnetometer::GXMagnetometer(GXSensorInterface* sensors)
    : GXMotionNotifier("GXMagnetometer", 1, false), sensors_(sensors) {
  GXMotionCore::getSettings()->get("LogMagnetometer", logSamples_, -1);
  logAsText_ = GXMotionCore::shouldLogSensorAscii();
}

GXMagnetometer::~GXMagnetometer() {
  GXMotionCore::runSync([this] {
    sensors_->setMagnetometerUpdateInterval(0);
    sensors_->setMagnetometerCallback(nullptr, nullptr);
  });
  if (offsetDispatcher_) GXMagnetometerCoexistenceNotifier::instance()->removeDispatcher(0, offsetDispatcher_.get());
}

double GXMagnetometer::minimumUpdateIntervalChanged(int notification, double& interval) {
  if (notification != 0) return unrecognizedNotification();
  sensors_->setMagnetometerCallback(&onMagnetometerData, this);
  sensors_->setMagnetometerUpdateInterval(interval);
  sensors_->setMagnetometerBatchInterval(interval);
  if (interval > 0 && !offsetDispatcher_) {
    offsetX_ = offsetY_ = offsetZ_ = 0;
    offsetDispatcher_ = std::make_unique<CallbackDispatcher<GXMotionTypeVector3>>(&onOffset, this);
    GXMagnetometerCoexistenceNotifier::instance()->addDispatcher(0, offsetDispatcher_.get(), -1);
  } else if (interval <= 0 && offsetDispatcher_) {
    GXMagnetometerCoexistenceNotifier::instance()->removeDispatcher(0, offsetDispatcher_.get());
    offsetDispatcher_.reset();
  }
  return interval;
}

bool GXMagnetometer::resetDAC() { return sensors_->resetCompassDAC(); }

void GXMagnetometer::onOffset(const GXMotionTypeVector3& offset, void* info) {
  auto* self = static_cast<GXMagnetometer*>(info);
  GXLOG("Motion", kGXLogStatus, "Received magnetometer offset (%f, %f, %f)\n", double(offset.x), double(offset.y),
        double(offset.z));
  self->offsetX_ = offset.x;
  self->offsetY_ = offset.y;
  self->offsetZ_ = offset.z;
}

void GXMagnetometer::onMagnetometerData(void* info, const GXMotionTypeMagneticField& field,
                                        const GXMotionTypeTimestamp* timestamp) {
  auto* self = static_cast<GXMagnetometer*>(info);
  Sample sample{*timestamp, field};
  sample.field.x -= self->offsetX_;
  sample.field.y -= self->offsetY_;
  sample.field.z -= self->offsetZ_;
  if (self->logSamples_ && GXLogIsEnabled("SENSOR", kGXLogStatus)) {
    if (self->logAsText_) {
      GXLOG("SENSOR", kGXLogStatus, "Type,%s,x,%20.20f,y,%20.20f,z,%20.20f,timestamp,%20.20f\n", "Magnetometer",
            double(field.x), double(field.y), double(field.z), sample.timestamp);
    } else {
      GXBinaryLog::Magnetometer record;
      record.time = GXLogNow();
      record.timestamp = sample.timestamp;
      record.x = field.x;
      record.y = field.y;
      record.z = field.z;
      GXBinaryLog::instance()->write(record);
    }
  }
  self->notifyClients(0, &sample, sizeof sample);
}
