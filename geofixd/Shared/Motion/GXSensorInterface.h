// GXSensorInterface: the one abstraction through which motion code reaches
// the device's sensors. For each sensor: whether it exists, one data callback
// with a context, update and batch intervals; also the motion coprocessor's
// channels and a few hardware queries.
//
// Every operation here does nothing and answers false, 0 or null;
// GXSensorInterfaceEvhid implements them over the HID event manager. Every
// interval operation of a data channel does nothing and answers false while
// the channel's callback is null, so a notifier sets the callback first.
// Callbacks run on the motion thread; the callback fields are read there
// without a lock.
//
//   GXSensorInterface* sensors = GXSensorInterfaceEvhid::instance();
//   sensors->setAccelerometerCallback(&onAccel, this);
//   sensors->setAccelerometerUpdateInterval(0.01);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "geofixd/Shared/Motion/GXMotionTypes.h"

struct GXMotionTypeDeviceMotionLite {
  double quaternionW = 0, quaternionX = 0, quaternionY = 0, quaternionZ = 0;
  float filtered[6] = {0, 0, 0, 0, 0, 0};
  int32_t raw[6] = {0, 0, 0, 0, 0, 0};
  uint64_t timestamp = 0;  // machine time, not converted
};

using GXMotionTypeDeviceMotionLiteConfigure = int32_t;

class GXSensorInterface {
 public:
  using AccelerometerCallback = void (*)(void* context, const GXMotionTypeAcceleration& acceleration,
                                         const GXMotionTypeTimestamp* timestamp);
  using GyroCallback = void (*)(void* context, const GXMotionTypeRotationRate& rate,
                                const GXMotionTypeTimestamp* timestamp, uint32_t flags);
  using MagnetometerCallback = void (*)(void* context, const GXMotionTypeMagneticField& field,
                                        const GXMotionTypeTimestamp* timestamp);
  using PressureCallback = void (*)(void* context, const GXMotionTypePressure& pressure,
                                    const GXMotionTypeTimestamp* timestamp);
  using ProximityCallback = void (*)(void* context, uint32_t mask, const GXMotionTypeTimestamp* timestamp);
  using CoverStateCallback = void (*)(void* context, bool open, const GXMotionTypeTimestamp* timestamp);
  using ConsumerKeyCallback = void (*)(void* context, uint64_t usage, bool down, GXMotionTypeTimestamp timestamp);
  using TouchCallback = void (*)(void* context, uint64_t touch, float x, float y, GXMotionTypeTimestamp timestamp);
  using DataCallback = void (*)(void* context, const uint8_t* bytes, uint64_t length,
                                const GXMotionTypeTimestamp* timestamp);
  using NewServiceCallback = void (*)(void* context);
  using HistoryCallback = void (*)(void* context, bool begin);
  using DeviceMotionLiteHandler = std::function<void(const GXMotionTypeDeviceMotionLite&)>;

  GXSensorInterface() = default;
  GXSensorInterface(const GXSensorInterface&) = delete;
  GXSensorInterface& operator=(const GXSensorInterface&) = delete;

  void setAccelerometerCallback(AccelerometerCallback callback, void* context) {
    accelerometer_ = {callback, context};
  }
  void setGyroCallback(GyroCallback callback, void* context) { gyro_ = {callback, context}; }
  void setMagnetometerCallback(MagnetometerCallback callback, void* context) { magnetometer_ = {callback, context}; }
  void setPressureCallback(PressureCallback callback, void* context) { pressure_ = {callback, context}; }

  virtual bool isAccelerometerAvailable() { return false; }
  virtual bool setAccelerometerUpdateInterval(double) { return false; }
  virtual bool setAccelerometerBatchInterval(double) { return false; }
  virtual bool isGyroAvailable() { return false; }
  virtual bool setGyroExtLevelTriggerSync(int32_t) { return false; }
  virtual bool setGyroUpdateInterval(double) { return false; }
  virtual bool setGyroBatchInterval(double) { return false; }
  virtual bool getGyroTemperature(float& out) {
    out = 0;
    return false;
  }
  virtual double getGyroSamplePeriod(double) { return 0; }
  virtual bool isMagnetometerAvailable() { return false; }
  virtual bool setMagnetometerUpdateInterval(double) { return false; }
  virtual bool setMagnetometerBatchInterval(double) { return false; }
  virtual bool resetCompassDAC() { return false; }
  virtual bool isProximityAvailable() { return false; }
  virtual void setProximityCallback(ProximityCallback callback, void* context) { proximity_ = {callback, context}; }
  virtual bool isCoverStateAvailable() { return false; }
  virtual void setCoverStateCallback(CoverStateCallback callback, void* context) { cover_ = {callback, context}; }
  virtual bool isConsumerKeyAvailable() { return false; }
  virtual void setConsumerKeyCallback(ConsumerKeyCallback callback, void* context) {
    consumerKey_ = {callback, context};
  }
  virtual bool isTouchAvailable() { return false; }
  virtual void setTouchCallback(TouchCallback callback, void* context) { touch_ = {callback, context}; }
  virtual bool isQuilletAvailable() { return false; }
  virtual void setQuilletEventCallback(DataCallback callback, void* context) { quillet_ = {callback, context}; }
  virtual int32_t quilletVersion() { return 0; }
  // The maker's name, or empty.
  virtual std::string copyQuilletAccelerometerManufacturer() { return {}; }
  virtual bool isPressureAvailable() { return false; }
  virtual bool setPressureUpdateInterval(double) { return false; }
  virtual bool setPressureBatchInterval(double) { return false; }
  virtual bool getPressureTemperature(float& out) {
    out = 0;
    return false;
  }
  virtual bool isGestureServiceAvailable() { return false; }
  virtual void setGestureServiceCallback(DataCallback callback, void* context) { gesture_ = {callback, context}; }
  virtual bool sendGestureServiceCommand(const void*, size_t) { return false; }
  virtual void setDummyServiceCallback(DataCallback callback, void* context) { dummy_ = {callback, context}; }
  virtual bool isCoprocessorServiceAvailable() { return false; }
  virtual void setCmaCallbacks(bool withHistory, DataCallback callback, NewServiceCallback newService,
                               HistoryCallback history, void* context) {
    cma_ = {withHistory, callback, newService, history, context};
  }
  virtual bool sendCMAServiceCommand(const void*, size_t) { return false; }
  virtual bool isDeviceMotionServiceAvailable() { return false; }
  virtual void setDeviceMotionServiceCallback(DataCallback callback, void* context) {
    deviceMotion_ = {callback, context};
  }
  virtual bool setDeviceMotionServiceInterval(double) { return false; }
  virtual bool isAopAvailable() { return false; }
  virtual bool isDeviceMotionLiteAvailable() { return false; }
  virtual void configureDeviceMotionLite(GXMotionTypeDeviceMotionLiteConfigure) {}
  virtual void setDeviceMotionLiteHandler(DeviceMotionLiteHandler handler) { deviceMotionLite_ = std::move(handler); }
  virtual ~GXSensorInterface() = default;

 protected:
  template <class F>
  struct Channel {
    F callback = nullptr;
    void* context = nullptr;
  };
  struct Cma {
    bool withHistory = false;
    DataCallback callback = nullptr;
    NewServiceCallback newService = nullptr;
    HistoryCallback history = nullptr;
    void* context = nullptr;
  };

  Channel<AccelerometerCallback> accelerometer_;
  Channel<GyroCallback> gyro_;
  Channel<MagnetometerCallback> magnetometer_;
  Channel<ProximityCallback> proximity_;
  Channel<CoverStateCallback> cover_;
  Channel<ConsumerKeyCallback> consumerKey_;
  Channel<TouchCallback> touch_;
  Channel<DataCallback> quillet_;
  Channel<PressureCallback> pressure_;
  Channel<DataCallback> gesture_;
  Channel<DataCallback> dummy_;
  Cma cma_;
  Channel<DataCallback> deviceMotion_;
  DeviceMotionLiteHandler deviceMotionLite_;
};
