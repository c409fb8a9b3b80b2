#include "geofixd/Shared/Motion/Notifiers/GXPressure.h"

#include <cmath>

#include "geofixd/Shared/GXBinaryLog.h"
#include "geofixd/Shared/GXLogFiles.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/Motion/GXSensorInterfaceEvhid.h"

GXPressure* GXPressure::instance() {
  static GXPressure* const pressure = [] {
    GXSensorInterface* sensors = GXSensorInterfaceEvhid::instance();
    return sensors->isPressureAvailable() ? new GXPressure(sensors) : nullptr;
  }();
  return pressure;
}

GXPressure::GXPressure(GXSensorInterface* sensors) : GXMotionNotifier("GXPressure", 1, false), sensors_(sensors) {
  GXMotionCore::getSettings()->get("LogPressure", logSamples_, -1);
  logAsText_ = GXMotionCore::shouldLogSensorAscii();
}

double GXPressure::minimumUpdateIntervalChanged(int notification, double& interval) {
  if (notification != 0) return unrecognizedNotification();
  GXLOG("Motion", kGXLogStatus, "Setting data update interval to %f\n", interval);
  updateInterval_ = interval;
  applyInterval();
  return interval;
}

void GXPressure::applyInterval() {
  divisor_ = 1;
  if (updateInterval_ > 0 && updateInterval_ < 1.0) {
    const double rounded = std::round(1.0 / updateInterval_);
    divisor_ = rounded < 1 ? 1 : rounded > 1e9 ? 1000000000 : static_cast<int32_t>(rounded);
  }
  counter_ = 0;
  sensors_->setPressureCallback(&onPressureData, this);
  sensors_->setPressureUpdateInterval(updateInterval_);
  sensors_->setPressureBatchInterval(updateInterval_);
}

void GXPressure::onPressureData(void* info, const GXMotionTypePressure& pressure,
                                const GXMotionTypeTimestamp* timestamp) {
  auto* self = static_cast<GXPressure*>(info);
  if (self->updateInterval_ == 0) return;
  const double t = *timestamp;
  if (self->counter_ % self->divisor_ != 0) {
    ++self->counter_;
  } else {
    const bool read = self->sensors_->getPressureTemperature(self->lastTemperature_);
    GXLOG("Motion", kGXLogStatus, "ret=%d\n", read ? 1 : 0);
    self->lastTemperatureTime_ = t;
    self->counter_ = 1;
  }
  const Sample sample{t, pressure.pressure, self->lastTemperature_};
  if (self->logSamples_ && GXLogIsEnabled("SENSOR", kGXLogStatus)) {
    if (self->logAsText_) {
      GXLOG("SENSOR", kGXLogStatus, "Type,%s,pressure,%.6f,temperature,%.3f,timestamp,%f\n", "Pressure",
            double(sample.pressure), double(sample.temperature), t);
    } else {
      GXBinaryLog::Pressure record;
      record.time = GXLogNow();
      record.timestamp = t;
      record.pressure = sample.pressure;
      record.temperature = sample.temperature;
      GXBinaryLog::instance()->write(record);
    }
  }
  self->notifyClients(0, &sample, sizeof sample);
}

GXPressure::~GXPressure() {
  GXMotionCore::runSync([this] {
    sensors_->setPressureUpdateInterval(0);
    sensors_->setPressureCallback(nullptr, nullptr);
  });
}
