#include "geofixd/Shared/Motion/GXSensorInterfaceEvhid.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

constexpr const char* kCategory = "Motion";
using Type = GXEvhidManager::EventType;

plat::ValueRef int32Value(int32_t v) { return plat::Value::int32(v); }

double seconds(const plat::hid::Event& e) { return GXCommonMachTimeToSeconds(e.timestamp); }

}  // namespace

GXSensorInterfaceEvhid* GXSensorInterfaceEvhid::instance() {
  static GXSensorInterfaceEvhid* const sensors = new GXSensorInterfaceEvhid(GXEvhidManager::instance());
  return sensors;
}

GXSensorInterfaceEvhid::GXSensorInterfaceEvhid(GXEvhidManager* manager) : manager_(manager) {
  manager_->setResetCallback(&GXSensorInterfaceEvhid::onReset, this);
  if (isGyroAvailable()) {
    double period = 0;
    if (getGyroDt200Hz(period)) gyroDt200Hz_ = period;
    else GXLOG_ERROR("Could not get ideal gyro update interval, assuming %f s\n", 0.005);
  }
}

GXSensorInterfaceEvhid::~GXSensorInterfaceEvhid() {
  setAccelerometerUpdateInterval(0);
  setAccelerometerBatchInterval(0);
  configureGyro(gyroTriggerSync_, 0);
  setMagnetometerUpdateInterval(0);
  setMagnetometerBatchInterval(0);
  for (Type t : {GXEvhidManager::kEventTypeAccelerometer, GXEvhidManager::kEventTypeGyro,
                 GXEvhidManager::kEventTypeCompass, GXEvhidManager::kEventTypeAtmosphericPressure})
    unregisterType(t);
  manager_->setResetCallback(nullptr, nullptr);
}

int32_t GXSensorInterfaceEvhid::reportIntervalMicroseconds(double s) {
  if (!(s >= 0)) return 0;
  const double us = std::trunc(s * 1e6);
  return us >= std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(us);
}

int32_t GXSensorInterfaceEvhid::batchIntervalMicroseconds(double s) {
  const double capped = std::min(s, 0.1);
  return capped > 0.01 ? static_cast<int32_t>(std::trunc(capped * 1e6)) : 10000;
}

void GXSensorInterfaceEvhid::registerType(Type type) {
  GXEvhidManager::OnEvhidEvent decoder = nullptr;
  switch (type) {
    case GXEvhidManager::kEventTypeAccelerometer: decoder = &onAccelerometerEvent; break;
    case GXEvhidManager::kEventTypeGyro: decoder = &onGyroEvent; break;
    case GXEvhidManager::kEventTypeCompass: decoder = &onCompassEvent; break;
    case GXEvhidManager::kEventTypeAtmosphericPressure: decoder = &onPressureEvent; break;
    case GXEvhidManager::kEventTypeProximity: decoder = &onProximityEvent; break;
    case GXEvhidManager::kEventTypeKeyboard: decoder = &onKeyEvent; break;
    case GXEvhidManager::kEventTypeDigitizer: decoder = &onTouchEvent; break;
    case GXEvhidManager::kEventTypeDeviceMotionLite: decoder = &onDeviceMotionLiteEvent; break;
    default: decoder = &onVendorEvent; break;
  }
  manager_->setEventCallback(type, decoder, this);
}

void GXSensorInterfaceEvhid::unregisterType(Type type) { manager_->setEventCallback(type, nullptr, nullptr); }

bool GXSensorInterfaceEvhid::setBatch(Type type, double s, const char* message) {
  const int32_t us = batchIntervalMicroseconds(s);
  GXLOG(kCategory, kGXLogStatus, message, us);
  manager_->setEventProperty(type, "BatchInterval", int32Value(us));
  registerType(type);
  return true;
}

// ---- accelerometer ----

bool GXSensorInterfaceEvhid::isAccelerometerAvailable() {
  return manager_->isEventTypeAvailable(GXEvhidManager::kEventTypeAccelerometer);
}

bool GXSensorInterfaceEvhid::setAccelerometerUpdateInterval(double s) {
  if (!accelerometer_.callback) return false;
  manager_->setEventProperty(GXEvhidManager::kEventTypeAccelerometer, "ReportInterval",
                             int32Value(reportIntervalMicroseconds(s)));
  registerType(GXEvhidManager::kEventTypeAccelerometer);
  return true;
}

bool GXSensorInterfaceEvhid::setAccelerometerBatchInterval(double s) {
  if (!accelerometer_.callback) return false;
  return setBatch(GXEvhidManager::kEventTypeAccelerometer, s, "Setting accel batch interval to: %d us\n");
}

// ---- gyro ----

bool GXSensorInterfaceEvhid::isGyroAvailable() { return manager_->isEventTypeAvailable(GXEvhidManager::kEventTypeGyro); }

bool GXSensorInterfaceEvhid::configureGyro(int32_t triggerSync, double interval) {
  if (!gyro_.callback) return false;
  plat::ValueRef properties = plat::Value::dictionary();
  properties->setEntry("GyroMeasurementRange", int32Value(2000));
  properties->setEntry("GyroXAxisOffset", int32Value(0));
  properties->setEntry("GyroYAxisOffset", int32Value(0));
  properties->setEntry("GyroZAxisOffset", int32Value(0));
  properties->setEntry("GyroFactoryMode", int32Value(0));
  manager_->setEventProperty(GXEvhidManager::kEventTypeGyro, "GyroProperties", properties);
  int32_t us = 0;
  if (interval != std::numeric_limits<double>::max()) {
    const double t = std::trunc(interval * 1e6);
    us = t >= std::numeric_limits<int32_t>::max()   ? std::numeric_limits<int32_t>::max()
         : t <= std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::min()
                                                    : static_cast<int32_t>(t);
  }
  manager_->setEventProperty(GXEvhidManager::kEventTypeGyro, "ReportInterval", int32Value(us));
  if (triggerSync >= 0) {
    manager_->setEventProperty(GXEvhidManager::kEventTypeGyro, "GyroExtLevelTriggerSync",
                               plat::Value::boolean(triggerSync != 0));
    gyroTriggerSync_ = triggerSync;
  }
  gyroInterval_ = interval;
  setGyroBatchInterval(0.015);
  registerType(GXEvhidManager::kEventTypeGyro);
  return true;
}

bool GXSensorInterfaceEvhid::setGyroExtLevelTriggerSync(int32_t value) { return configureGyro(value, gyroInterval_); }

bool GXSensorInterfaceEvhid::setGyroUpdateInterval(double s) { return configureGyro(gyroTriggerSync_, s); }

bool GXSensorInterfaceEvhid::setGyroBatchInterval(double s) {
  if (!gyro_.callback) return false;
  return setBatch(GXEvhidManager::kEventTypeGyro, s, "Setting gyro batch interval to: %d us\n");
}

bool GXSensorInterfaceEvhid::readTemperature(Type type, const char* key, float& out) {
  out = 0;
  plat::ValueRef dict = manager_->copyProperty(type, "ZarvoVoltageDictionary");
  plat::ValueRef v = dict && dict->is(plat::Kind::Dictionary) ? dict->entry(key) : nullptr;
  double centi = 0;
  if (!v || !v->numberAs(centi)) return false;
  out = static_cast<float>(centi) / 100.0f;
  return true;
}

bool GXSensorInterfaceEvhid::getGyroTemperature(float& out) {
  return readTemperature(GXEvhidManager::kEventTypeGyro, "GYRO_TEMP", out);
}

double GXSensorInterfaceEvhid::getGyroSamplePeriod(double r) {
  if (manager_->isCmaAvailable() || manager_->isCoprocessorAvailable()) return gyroDt200Hz_ * r / 0.005;
  if (r > 0.01 || r <= 0) return r;
  return gyroDt200Hz_ * r / 0.005;
}

bool GXSensorInterfaceEvhid::getGyroDt200Hz(double& out) {
  const plat::hid::Registry::Entry* gyro = manager_->registry().findByName("gyro");
  plat::ValueRef v = gyro ? gyro->properties->entry("gyro-interrupt-calibration") : nullptr;
  if (!v || !v->is(plat::Kind::Data)) {
    GXLOG(kCategory, kGXLogWarning, "Cannot get gyro-interrupt-calibration property\n");
    return false;
  }
  const auto& bytes = v->bytes();
  if (bytes.size() < 8) {
    GXLOG(kCategory, kGXLogWarning, "gyro-interrupt-calibration length %lu less than expected length %u\n",
          static_cast<unsigned long>(bytes.size()), 8u);
    return false;
  }
  uint16_t version = 0;
  uint16_t period = 0;
  std::memcpy(&version, bytes.data(), 2);
  std::memcpy(&period, bytes.data() + 4, 2);
  if (version == 0) {
    GXLOG(kCategory, kGXLogWarning, "gyro-interrupt-calibration version (%u) less than expected version (%u)\n",
          static_cast<unsigned>(version), 1u);
    return false;
  }
  out = period * 0.000001;
  return true;
}

// ---- magnetometer ----

bool GXSensorInterfaceEvhid::isMagnetometerAvailable() {
  return manager_->isEventTypeAvailable(GXEvhidManager::kEventTypeCompass);
}

bool GXSensorInterfaceEvhid::setMagnetometerUpdateInterval(double s) {
  if (!magnetometer_.callback) return false;
  manager_->setEventProperty(GXEvhidManager::kEventTypeCompass, "ReportInterval",
                             int32Value(reportIntervalMicroseconds(s)));
  registerType(GXEvhidManager::kEventTypeCompass);
  return true;
}

bool GXSensorInterfaceEvhid::setMagnetometerBatchInterval(double s) {
  if (!magnetometer_.callback) return false;
  return setBatch(GXEvhidManager::kEventTypeCompass, s, "Setting magnetometer batch interval to: %d us\n");
}

bool GXSensorInterfaceEvhid::resetCompassDAC() {
  if (!magnetometer_.callback) return false;
  manager_->setEventProperty(GXEvhidManager::kEventTypeCompass, "EVHIDCompasssResetDAC", plat::Value::boolean(true));
  return true;
}

// ---- pressure ----

bool GXSensorInterfaceEvhid::isPressureAvailable() {
  return manager_->isEventTypeAvailable(GXEvhidManager::kEventTypeAtmosphericPressure);
}

bool GXSensorInterfaceEvhid::setPressureUpdateInterval(double s) {
  if (!pressure_.callback) return false;
  manager_->setEventProperty(GXEvhidManager::kEventTypeAtmosphericPressure, "ReportInterval",
                             int32Value(reportIntervalMicroseconds(s)));
  registerType(GXEvhidManager::kEventTypeAtmosphericPressure);
  return true;
}

bool GXSensorInterfaceEvhid::setPressureBatchInterval(double s) {
  if (!pressure_.callback) return false;
  return setBatch(GXEvhidManager::kEventTypeAtmosphericPressure, s, "Setting pressure batch interval to: %d us\n");
}

bool GXSensorInterfaceEvhid::getPressureTemperature(float& out) {
  return readTemperature(GXEvhidManager::kEventTypeAtmosphericPressure, "PRESSURE_TEMP", out);
}

// ---- proximity, keys, touch ----

bool GXSensorInterfaceEvhid::isProximityAvailable() {
  return manager_->isEventTypeAvailable(GXEvhidManager::kEventTypeProximity);
}

void GXSensorInterfaceEvhid::setProximityCallback(ProximityCallback callback, void* context) {
  if (isProximityAvailable()) {
    if (callback) registerType(GXEvhidManager::kEventTypeProximity);
    else unregisterType(GXEvhidManager::kEventTypeProximity);
  }
  proximity_ = {callback, context};
}

bool GXSensorInterfaceEvhid::isCoverStateAvailable() {
  return manager_->isEventTypeAvailable(GXEvhidManager::kEventTypeKeyboard);
}

void GXSensorInterfaceEvhid::setCoverStateCallback(CoverStateCallback callback, void* context) {
  cover_ = {callback, context};
  updateKeyRegistration();
}

bool GXSensorInterfaceEvhid::isConsumerKeyAvailable() {
  return manager_->isEventTypeAvailable(GXEvhidManager::kEventTypeKeyboard);
}

void GXSensorInterfaceEvhid::setConsumerKeyCallback(ConsumerKeyCallback callback, void* context) {
  consumerKey_ = {callback, context};
  updateKeyRegistration();
}

void GXSensorInterfaceEvhid::updateKeyRegistration() {
  if (!manager_->isEventTypeAvailable(GXEvhidManager::kEventTypeKeyboard)) return;
  if (cover_.callback || consumerKey_.callback) registerType(GXEvhidManager::kEventTypeKeyboard);
  else unregisterType(GXEvhidManager::kEventTypeKeyboard);
}

bool GXSensorInterfaceEvhid::isTouchAvailable() {
  return manager_->isEventTypeAvailable(GXEvhidManager::kEventTypeDigitizer);
}

void GXSensorInterfaceEvhid::setTouchCallback(TouchCallback callback, void* context) {
  if (isTouchAvailable()) {
    if (callback) registerType(GXEvhidManager::kEventTypeDigitizer);
    else unregisterType(GXEvhidManager::kEventTypeDigitizer);
  }
  touch_ = {callback, context};
}

// ---- coprocessor channels (absent here: every probe answers false) ----

bool GXSensorInterfaceEvhid::isQuilletAvailable() { return manager_->isCmaAvailable(); }

void GXSensorInterfaceEvhid::setQuilletEventCallback(DataCallback callback, void* context) {
  if (callback && isQuilletAvailable()) registerType(GXEvhidManager::kEventTypeVendorDefined);
  quillet_ = {callback, context};
}

int32_t GXSensorInterfaceEvhid::quilletVersion() {
  if (!manager_->isCmaAvailable()) return 0;
  const plat::hid::Registry::Entry* e = manager_->registry().findByClass("ZarvoQuilletProcessor");
  if (!e) {
    GXLOG_ERROR("ZarvoQuilletProcessor service missing.\n");
    return 0;
  }
  plat::ValueRef v = e->properties->entry("quillet-version");
  if (!v) {
    GXLOG_ERROR("Unable to read property quillet-version.\n");
    return 0;
  }
  int64_t n = 0;
  if (!v->is(plat::Kind::Number) || !v->numberAs(n)) {
    GXLOG_ERROR("Property quillet-version is not a number.");
    return 0;
  }
  const int32_t version = static_cast<int32_t>(static_cast<uint32_t>(n) >> 16);
  GXLOG(kCategory, kGXLogStatus, "quilletVersion,%d\n", version);
  return version;
}

std::string GXSensorInterfaceEvhid::copyQuilletAccelerometerManufacturer() {
  if (!manager_->isCmaAvailable()) return {};
  const plat::hid::Registry::Entry* e = manager_->registry().findByClass("ZarvoQuilletAccelerometer");
  if (!e) {
    GXLOG_ERROR("ZarvoQuilletAccelerometer service missing.\n");
    return {};
  }
  plat::ValueRef v = e->properties->entry("manufacturer");
  if (!v) {
    GXLOG_ERROR("Unable to read property manufacturer.\n");
    return {};
  }
  if (!v->is(plat::Kind::String)) {
    GXLOG_ERROR("Property manufacturer is not a string.");
    return {};
  }
  GXLOG(kCategory, kGXLogStatus, "manufacturer,%s\n", v->str().c_str());
  return v->str();
}

bool GXSensorInterfaceEvhid::isGestureServiceAvailable() { return manager_->isSPUAvailable(); }

void GXSensorInterfaceEvhid::setGestureServiceCallback(DataCallback callback, void* context) {
  if (manager_->isSPUAvailable()) {
    if (callback) registerType(GXEvhidManager::kEventTypeGestureService);
    else unregisterType(GXEvhidManager::kEventTypeGestureService);
  }
  gesture_ = {callback, context};
}

bool GXSensorInterfaceEvhid::sendGestureServiceCommand(const void*, size_t) {
  // The gesture service's user-client connection: no host here offers one.
  plat::ValueRef match = plat::Value::dictionary();
  match->setEntry("PrimaryUsagePage", int32Value(0xFF0C));
  match->setEntry("PrimaryUsage", int32Value(3));
  const plat::hid::Registry::Entry* service = nullptr;
  for (const auto& e : manager_->registry().entries())
    if (!service && e.providerClass == "ZarvoSPUHIDDriver" &&
        manager_->registry().findMatching(e.className, match) == &e)
      service = &e;
  if (!service) GXLOG(kCategory, kGXLogStatus, "GestureService missing.");
  else GXLOG_ERROR("Could not open the gesture service: no user-client connection on this host (0x%x)\n", 0);
  GXLOG(kCategory, kGXLogStatus, "Cannot create service.\n");
  return false;
}

void GXSensorInterfaceEvhid::setDummyServiceCallback(DataCallback callback, void* context) {
  if (manager_->isSPUAvailable()) {
    if (callback) {
      registerType(GXEvhidManager::kEventTypeDummyService);
      manager_->setEventProperty(GXEvhidManager::kEventTypeDummyService, "HistoricalBufferDefersQueueStart",
                                 plat::Value::boolean(true));
      manager_->requestHidDriverInterface(GXEvhidManager::kEventTypeDummyService, true);
    } else {
      manager_->requestHidDriverInterface(GXEvhidManager::kEventTypeDummyService, false);
      unregisterType(GXEvhidManager::kEventTypeDummyService);
    }
  }
  dummy_ = {callback, context};
}

bool GXSensorInterfaceEvhid::isCoprocessorServiceAvailable() { return manager_->isCoprocessorAvailable(); }

void GXSensorInterfaceEvhid::setCmaCallbacks(bool withHistory, DataCallback callback, NewServiceCallback newService,
                                             HistoryCallback history, void* context) {
  if (manager_->isCoprocessorAvailable()) {
    if (callback) {
      registerType(GXEvhidManager::kEventTypeCma);
      if (withHistory) {
        manager_->setEventProperty(GXEvhidManager::kEventTypeCma, "HistoricalBufferDefersQueueStart",
                                   plat::Value::boolean(true));
        manager_->requestHidDriverInterface(GXEvhidManager::kEventTypeCma, true);
      }
    } else {
      manager_->requestHidDriverInterface(GXEvhidManager::kEventTypeCma, false);
      unregisterType(GXEvhidManager::kEventTypeCma);
    }
    manager_->setEvhidNewServiceCallback(
        GXEvhidManager::kEventTypeCma,
        newService ? +[](GXEvhidManager::EventType, void* self) {
          auto* me = static_cast<GXSensorInterfaceEvhid*>(self);
          if (me->cma_.newService) me->cma_.newService(me->cma_.context);
        }
                   : nullptr,
        this);
    manager_->setHistoricalEventsCallback(history ? +[](bool begin, void* self) {
      auto* me = static_cast<GXSensorInterfaceEvhid*>(self);
      if (me->cma_.history) me->cma_.history(me->cma_.context, begin);
    }
                                                  : nullptr,
                                          this);
  }
  cma_ = {withHistory, callback, newService, history, context};
}

bool GXSensorInterfaceEvhid::sendCMAServiceCommand(const void* bytes, size_t length) {
  GXLOG(kCategory, kGXLogStatus, "Trying to send CMA command,datalen,%zu\n", length);
  return manager_->sendCMAServiceCommand(bytes, length);
}

bool GXSensorInterfaceEvhid::isDeviceMotionServiceAvailable() { return manager_->isAOPAvailable(); }

void GXSensorInterfaceEvhid::setDeviceMotionServiceCallback(DataCallback callback, void* context) {
  deviceMotion_ = {callback, context};
}

bool GXSensorInterfaceEvhid::setDeviceMotionServiceInterval(double s) {
  if (!deviceMotion_.callback) return false;
  manager_->setEventProperty(GXEvhidManager::kEventTypeDeviceMotionService, "ReportInterval",
                             int32Value(reportIntervalMicroseconds(s)));
  registerType(GXEvhidManager::kEventTypeDeviceMotionService);
  return true;
}

bool GXSensorInterfaceEvhid::isAopAvailable() { return manager_->isAOPAvailable(); }

bool GXSensorInterfaceEvhid::isDeviceMotionLiteAvailable() {
  return manager_ && manager_->isBluetoothSensorsAvailable();
}

void GXSensorInterfaceEvhid::configureDeviceMotionLite(GXMotionTypeDeviceMotionLiteConfigure value) {
  if (!isDeviceMotionLiteAvailable()) return;
  const int32_t code = value == 1 ? 2 : value == 2 ? 1 : 0;
  GXLOG(kCategory, kGXLogStatus, "Setting DeviceMotionLite ReportInterval to %d\n", code);
  manager_->setEventProperty(GXEvhidManager::kEventTypeDeviceMotionLite, "ReportInterval", int32Value(code));
}

void GXSensorInterfaceEvhid::setDeviceMotionLiteHandler(DeviceMotionLiteHandler handler) {
  if (!isDeviceMotionLiteAvailable()) return;
  deviceMotionLite_ = std::move(handler);
  registerType(GXEvhidManager::kEventTypeDeviceMotionLite);
}

GXMotionTypeDeviceMotionLite GXSensorInterfaceEvhid::decodeDeviceMotionLite(const uint8_t* bytes, size_t length,
                                                                            uint64_t timestamp) {
  GXMotionTypeDeviceMotionLite out;
  out.timestamp = timestamp;
  if (length == 40) {
    float q[4];
    std::memcpy(q, bytes, sizeof q);
    std::memcpy(out.raw, bytes + 16, sizeof out.raw);
    out.quaternionW = q[3];
    out.quaternionX = q[0];
    out.quaternionY = q[1];
    out.quaternionZ = q[2];
  } else if (length == 24) {
    float v[3];
    int16_t s[6];
    std::memcpy(v, bytes, sizeof v);
    std::memcpy(s, bytes + 12, sizeof s);
    out.quaternionX = v[0];
    out.quaternionY = v[1];
    out.quaternionZ = v[2];
    const double rest = 1.0 - double(v[0]) * v[0] - double(v[1]) * v[1] - double(v[2]) * v[2];
    out.quaternionW = rest > 0 ? std::sqrt(rest) : 0;
    for (int i = 0; i < 6; ++i) out.filtered[i] = static_cast<float>(s[i]) / 1000.0f;
    const int order[6] = {4, 3, 1, 0, 2, 5};
    for (int i = 0; i < 6; ++i) out.raw[i] = s[order[i]];
  } else {
    GXLOG_ERROR("Unhandled size %ld\n", static_cast<long>(length));
  }
  return out;
}

// ---- decoders (motion thread) ----

void GXSensorInterfaceEvhid::onAccelerometerEvent(void* context, void*, plat::hid::ServiceClient*,
                                                  const plat::hid::Event& e) {
  auto* self = static_cast<GXSensorInterfaceEvhid*>(context);
  if (e.type != GXEvhidManager::kEventTypeAccelerometer || e.integerValue(0xD0003) == 1) return;
  if (!self->accelerometer_.callback) return;
  GXMotionTypeAcceleration a;
  a.x = static_cast<float>(e.floatValue(0xD0000));
  a.y = static_cast<float>(e.floatValue(0xD0001));
  a.z = static_cast<float>(e.floatValue(0xD0002));
  const GXMotionTypeTimestamp t = seconds(e);
  self->accelerometer_.callback(self->accelerometer_.context, a, &t);
}

void GXSensorInterfaceEvhid::onGyroEvent(void* context, void*, plat::hid::ServiceClient*, const plat::hid::Event& e) {
  auto* self = static_cast<GXSensorInterfaceEvhid*>(context);
  if (e.type != GXEvhidManager::kEventTypeGyro || !self->gyro_.callback) return;
  GXMotionTypeRotationRate r;
  r.x = static_cast<float>(e.floatValue(0x140000));
  r.y = static_cast<float>(e.floatValue(0x140001));
  r.z = static_cast<float>(e.floatValue(0x140002));
  const GXMotionTypeTimestamp t = seconds(e);
  self->gyro_.callback(self->gyro_.context, r, &t, static_cast<uint32_t>(e.integerValue(0x140004)));
}

void GXSensorInterfaceEvhid::onCompassEvent(void* context, void*, plat::hid::ServiceClient*,
                                            const plat::hid::Event& e) {
  auto* self = static_cast<GXSensorInterfaceEvhid*>(context);
  if (e.type != GXEvhidManager::kEventTypeCompass || !self->magnetometer_.callback) return;
  GXMotionTypeMagneticField m;
  m.x = static_cast<float>(e.floatValue(0x150000));
  m.y = static_cast<float>(e.floatValue(0x150001));
  m.z = static_cast<float>(e.floatValue(0x150002));
  const GXMotionTypeTimestamp t = seconds(e);
  self->magnetometer_.callback(self->magnetometer_.context, m, &t);
}

void GXSensorInterfaceEvhid::onPressureEvent(void* context, void*, plat::hid::ServiceClient*,
                                             const plat::hid::Event& e) {
  auto* self = static_cast<GXSensorInterfaceEvhid*>(context);
  if (e.type != GXEvhidManager::kEventTypeAtmosphericPressure || !self->pressure_.callback) return;
  GXMotionTypePressure p;
  p.pressure = static_cast<float>(e.floatValue(0x1F0000));
  const GXMotionTypeTimestamp t = seconds(e);
  self->pressure_.callback(self->pressure_.context, p, &t);
}

void GXSensorInterfaceEvhid::onProximityEvent(void* context, void*, plat::hid::ServiceClient*,
                                              const plat::hid::Event& e) {
  auto* self = static_cast<GXSensorInterfaceEvhid*>(context);
  if (e.type != GXEvhidManager::kEventTypeProximity || !self->proximity_.callback) return;
  const GXMotionTypeTimestamp t = seconds(e);
  self->proximity_.callback(self->proximity_.context, static_cast<uint32_t>(e.integerValue(0xE0000)), &t);
}

void GXSensorInterfaceEvhid::onKeyEvent(void* context, void*, plat::hid::ServiceClient*, const plat::hid::Event& e) {
  auto* self = static_cast<GXSensorInterfaceEvhid*>(context);
  if (e.type != GXEvhidManager::kEventTypeKeyboard) return;
  const int64_t page = e.integerValue(0x30000);
  const int64_t usage = e.integerValue(0x30001);
  const bool down = e.integerValue(0x30002) != 0;
  const GXMotionTypeTimestamp t = seconds(e);
  if (page == 0xFF && usage == 10) {
    if (self->cover_.callback) self->cover_.callback(self->cover_.context, !down, &t);
  } else if (page == 12) {
    if (self->consumerKey_.callback)
      self->consumerKey_.callback(self->consumerKey_.context, static_cast<uint64_t>(usage), down, t);
  }
}

void GXSensorInterfaceEvhid::onTouchEvent(void* context, void*, plat::hid::ServiceClient*, const plat::hid::Event& e) {
  auto* self = static_cast<GXSensorInterfaceEvhid*>(context);
  if (!self->touch_.callback) return;
  self->touch_.callback(self->touch_.context, static_cast<uint64_t>(e.integerValue(0xB0009)),
                        static_cast<float>(e.floatValue(0xB0000)), static_cast<float>(e.floatValue(0xB0001)),
                        seconds(e));
}

void GXSensorInterfaceEvhid::onVendorEvent(void* context, void*, plat::hid::ServiceClient*,
                                           const plat::hid::Event& e) {
  auto* self = static_cast<GXSensorInterfaceEvhid*>(context);
  const GXMotionTypeTimestamp t = seconds(e);
  const Channel<DataCallback>* channel = nullptr;
  Channel<DataCallback> cma{self->cma_.callback, self->cma_.context};
  switch (GXEvhidManager::getMotionEventType(e)) {
    case GXEvhidManager::kEventTypeVendorDefined:
      if (!self->quillet_.callback) return;
      GXLOG(kCategory, kGXLogStatus, "VendorData,size,%ld,usagePage,%d,usage,%d\n", static_cast<long>(e.vendorData.size()),
            static_cast<int>(e.vendorUsagePage), static_cast<int>(e.vendorUsage));
      channel = &self->quillet_;
      break;
    case GXEvhidManager::kEventTypeGestureService:
      if (!self->gesture_.callback) {
        GXLOG(kCategory, kGXLogStatus, "fGestureServiceCallback NULL\n");
        return;
      }
      channel = &self->gesture_;
      break;
    case GXEvhidManager::kEventTypeDummyService: channel = &self->dummy_; break;
    case GXEvhidManager::kEventTypeCma: channel = &cma; break;
    case GXEvhidManager::kEventTypeDeviceMotionService:
      if (!self->deviceMotion_.callback) {
        GXLOG(kCategory, kGXLogStatus, "DeviceMotionServiceCallback NULL\n");
        return;
      }
      channel = &self->deviceMotion_;
      break;
    default: return;
  }
  if (channel->callback) channel->callback(channel->context, e.vendorData.data(), e.vendorData.size(), &t);
}

void GXSensorInterfaceEvhid::onDeviceMotionLiteEvent(void* context, void*, plat::hid::ServiceClient*,
                                                     const plat::hid::Event& e) {
  auto* self = static_cast<GXSensorInterfaceEvhid*>(context);
  if (!self->deviceMotionLite_) return;
  GXLOG(kCategory, kGXLogStatus, "DeviceMotionLite,VendorData,size,%ld\n", static_cast<long>(e.vendorData.size()));
  self->deviceMotionLite_(decodeDeviceMotionLite(e.vendorData.data(), e.vendorData.size(), e.timestamp));
}

void GXSensorInterfaceEvhid::onReset(void* context) {
  auto* self = static_cast<GXSensorInterfaceEvhid*>(context);
  if (self->cma_.newService) self->cma_.newService(self->cma_.context);
}
