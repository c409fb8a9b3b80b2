#include "geofixd/Shared/Motion/Notifiers/GXGyro.h"

#include <algorithm>

#include "geofixd/Shared/GXBinaryLog.h"
#include "geofixd/Shared/GXLogFiles.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/Motion/GXSensorInterfaceEvhid.h"

GXGyro* GXGyro::instance() {
  static GXGyro* const gyro = [] {
    GXSensorInterface* sensors = GXSensorInterfaceEvhid::instance();
    return sensors->isGyroAvailable() ? new GXGyro(sensors) : nullptr;
  }();
  return gyro;
}

GXGyro::GXGyro(GXSensorInterface* sensors) : GXMotionNotifier("GXGyro", 2, false), sensors_(sensors) {
  GXMotionCore::getSettings()->get("LogGyro", logSamples_, -1);
  logAsText_ = GXMotionCore::shouldLogSensorAscii();
}

void GXGyro::applyIntervals() {
  double interval = 0;
  if (dataInterval_ != 0 && (temperatureInterval_ == 0 || temperatureInterval_ >= dataInterval_))
    interval = dataInterval_;
  else if (dataInterval_ == 0 || (temperatureInterval_ != 0 && temperatureInterval_ < dataInterval_))
    interval = temperatureInterval_;
  sensors_->setGyroCallback(&onGyroData, this);
  sensors_->setGyroUpdateInterval(interval);
}

double GXGyro::minimumUpdateIntervalChanged(int notification, double& interval) {
  if (notification == 1) {
    temperatureInterval_ = interval == 0 ? 0 : std::max(interval, 1.0);
    applyIntervals();
    return temperatureInterval_;
  }
  if (notification != 0) return unrecognizedNotification();
  dataInterval_ = interval;
  applyIntervals();
  const double granted = sensors_->getGyroSamplePeriod(dataInterval_);
  if (logSamples_ && GXLogIsEnabled("SENSOR", kGXLogStatus)) {
    if (logAsText_) {
      GXLOG("SENSOR", kGXLogStatus, "Type,%s,dt,%f\n", "GyroDt", granted);
    } else {
      GXBinaryLog::GyroDt record;
      record.time = GXLogNow();
      record.dt = static_cast<float>(granted);
      GXBinaryLog::instance()->write(record);
    }
  }
  return granted;
}

void GXGyro::onGyroData(void* info, const GXMotionTypeRotationRate& rate, const GXMotionTypeTimestamp* timestamp,
                        uint32_t flags) {
  auto* self = static_cast<GXGyro*>(info);
  const double t = *timestamp;
  const bool logging = self->logSamples_ && GXLogIsEnabled("SENSOR", kGXLogStatus);
  if (self->temperatureInterval_ > 0 && t > self->lastTemperatureTime_ + self->temperatureInterval_) {
    float celsius = 0;
    const bool read = self->sensors_->getGyroTemperature(celsius);
    GXLOG("Motion", kGXLogStatus, "ret=%d\n", read ? 1 : 0);
    if (read) {
      if (logging) {
        if (self->logAsText_) {
          GXLOG("SENSOR", kGXLogStatus, "Type,%s,temperature,%f\n", "GyroTemperature", double(celsius));
        } else {
          GXBinaryLog::GyroTemperature record;
          record.time = GXLogNow();
          record.temperature = celsius;
          GXBinaryLog::instance()->write(record);
        }
      }
      const Temperature temperature{t, celsius};
      self->notifyClients(1, &temperature, sizeof temperature);
    }
    self->lastTemperatureTime_ = t;
  }
  const bool bit8 = (flags >> 8) & 1;
  const bool bit9 = (flags >> 9) & 1;
  const Sample sample{t, rate, static_cast<uint16_t>(flags >> 16), bit8 && bit9};
  if (logging) {
    if (self->logAsText_) {
      GXLOG("SENSOR", kGXLogStatus,
            "Type,%s,x,%20.20f,y,%20.20f,z,%20.20f,timestamp,%20.20f,subType,%d,sampleNum%%3,%d,triggerEnabled,%d,"
            "triggerOn,%d\n",
            "Gyro", double(rate.x), double(rate.y), double(rate.z), t, static_cast<int>(flags),
            static_cast<int>(sample.sampleNum % 3), bit8 ? 1 : 0, bit9 ? 1 : 0);
    } else {
      GXBinaryLog::Gyro record;
      record.time = GXLogNow();
      record.timestamp = t;
      record.x = rate.x;
      record.y = rate.y;
      record.z = rate.z;
      record.subType = static_cast<int32_t>(flags);
      record.sampleNum = static_cast<uint8_t>(sample.sampleNum % 3);
      record.triggerEnabled = bit8;
      record.triggerOn = bit9;
      GXBinaryLog::instance()->write(record);
    }
  }
  self->notifyClients(0, &sample, sizeof sample);
}

GXGyro::~GXGyro() {
  GXMotionCore::runSync([this] {
    sensors_->setGyroUpdateInterval(0);
    sensors_->setGyroCallback(nullptr, nullptr);
  });
}
