// GXSensorInterfaceEvhid: the sensor interface over the HID event manager
// (GXEvhidManager), the only implementation in the system.
//
// Each data channel registers its decoder for its event type when an interval
// is set (only while its callback is set) and turns the events into typed
// samples: values pass through unchanged, the time stamp (machine time)
// becomes seconds. Intervals become 32-bit properties: "ReportInterval" in µs
// (truncated; a negative interval gives 0, except the gyro's, where only the
// largest double gives 0) and "BatchInterval" = min(interval, 0.1 s) in µs
// when above 0.01 s, else 10000. The gyro's 200 Hz period comes from the
// kernel registry's "gyro" entry ("gyro-interrupt-calibration": version in
// bytes 0-1, at least 1; the period in µs in bytes 4-5), else 0.005 s.
// Coprocessor channels (SPU, AOP, CMA) are absent on these hosts: their
// queries answer false and their commands fail.
//
// All decoders and callbacks run on the motion thread; setters may be called
// from any thread (the manager hops to the motion thread).
//
//   auto* sensors = GXSensorInterfaceEvhid::instance();
//   if (sensors->isGyroAvailable()) { sensors->setGyroCallback(&onGyro, this); sensors->setGyroUpdateInterval(0.01); }
#pragma once

#include <cstdint>

#include "geofixd/Shared/Motion/GXEvhidManager.h"
#include "geofixd/Shared/Motion/GXSensorInterface.h"

class GXSensorInterfaceEvhid : public GXSensorInterface {
 public:
  static GXSensorInterfaceEvhid* instance();
  // Over `manager` (instance() uses GXEvhidManager::instance()).
  explicit GXSensorInterfaceEvhid(GXEvhidManager* manager);
  ~GXSensorInterfaceEvhid() override;

  bool isAccelerometerAvailable() override;
  bool setAccelerometerUpdateInterval(double seconds) override;
  bool setAccelerometerBatchInterval(double seconds) override;
  bool isGyroAvailable() override;
  bool setGyroExtLevelTriggerSync(int32_t value) override;
  bool setGyroUpdateInterval(double seconds) override;
  bool setGyroBatchInterval(double seconds) override;
  bool getGyroTemperature(float& out) override;
  double getGyroSamplePeriod(double requested) override;
  bool isMagnetometerAvailable() override;
  bool setMagnetometerUpdateInterval(double seconds) override;
  bool setMagnetometerBatchInterval(double seconds) override;
  bool resetCompassDAC() override;
  bool isProximityAvailable() override;
  void setProximityCallback(ProximityCallback callback, void* context) override;
  bool isCoverStateAvailable() override;
  void setCoverStateCallback(CoverStateCallback callback, void* context) override;
  bool isConsumerKeyAvailable() override;
  void setConsumerKeyCallback(ConsumerKeyCallback callback, void* context) override;
  bool isTouchAvailable() override;
  void setTouchCallback(TouchCallback callback, void* context) override;
  bool isQuilletAvailable() override;
  void setQuilletEventCallback(DataCallback callback, void* context) override;
  int32_t quilletVersion() override;
  std::string copyQuilletAccelerometerManufacturer() override;
  bool isPressureAvailable() override;
  bool setPressureUpdateInterval(double seconds) override;
  bool setPressureBatchInterval(double seconds) override;
  bool getPressureTemperature(float& out) override;
  bool isGestureServiceAvailable() override;
  void setGestureServiceCallback(DataCallback callback, void* context) override;
  bool sendGestureServiceCommand(const void* bytes, size_t length) override;
  void setDummyServiceCallback(DataCallback callback, void* context) override;
  bool isCoprocessorServiceAvailable() override;
  void setCmaCallbacks(bool withHistory, DataCallback callback, NewServiceCallback newService,
                       HistoryCallback history, void* context) override;
  bool sendCMAServiceCommand(const void* bytes, size_t length) override;
  bool isDeviceMotionServiceAvailable() override;
  void setDeviceMotionServiceCallback(DataCallback callback, void* context) override;
  bool setDeviceMotionServiceInterval(double seconds) override;
  bool isAopAvailable() override;
  bool isDeviceMotionLiteAvailable() override;
  void configureDeviceMotionLite(GXMotionTypeDeviceMotionLiteConfigure value) override;
  void setDeviceMotionLiteHandler(DeviceMotionLiteHandler handler) override;

  // The calibrated 200 Hz period (0.005 s when the registry has none).
  double gyroDt200Hz() const { return gyroDt200Hz_; }
  // "ReportInterval" for an update interval, and "BatchInterval" for a batch interval.
  static int32_t reportIntervalMicroseconds(double seconds);
  static int32_t batchIntervalMicroseconds(double seconds);
  // A device-motion-lite payload of 40 or 24 bytes; any other size gives zeros.
  static GXMotionTypeDeviceMotionLite decodeDeviceMotionLite(const uint8_t* bytes, size_t length, uint64_t timestamp);

 private:
  bool getGyroDt200Hz(double& out);
  bool setBatch(GXEvhidManager::EventType type, double seconds, const char* message);
  void registerType(GXEvhidManager::EventType type);
  void unregisterType(GXEvhidManager::EventType type);
  void updateKeyRegistration();
  bool configureGyro(int32_t triggerSync, double interval);
  bool readTemperature(GXEvhidManager::EventType type, const char* key, float& out);

  static void onAccelerometerEvent(void* context, void* refcon, plat::hid::ServiceClient* sender,
                                   const plat::hid::Event& event);
  static void onGyroEvent(void* context, void* refcon, plat::hid::ServiceClient* sender, const plat::hid::Event& event);
  static void onCompassEvent(void* context, void* refcon, plat::hid::ServiceClient* sender,
                             const plat::hid::Event& event);
  static void onPressureEvent(void* context, void* refcon, plat::hid::ServiceClient* sender,
                              const plat::hid::Event& event);
  static void onProximityEvent(void* context, void* refcon, plat::hid::ServiceClient* sender,
                               const plat::hid::Event& event);
  static void onKeyEvent(void* context, void* refcon, plat::hid::ServiceClient* sender, const plat::hid::Event& event);
  static void onTouchEvent(void* context, void* refcon, plat::hid::ServiceClient* sender,
                           const plat::hid::Event& event);
  static void onVendorEvent(void* context, void* refcon, plat::hid::ServiceClient* sender,
                            const plat::hid::Event& event);
  static void onDeviceMotionLiteEvent(void* context, void* refcon, plat::hid::ServiceClient* sender,
                                      const plat::hid::Event& event);
  static void onReset(void* context);

  GXEvhidManager* manager_;
  int32_t gyroTriggerSync_ = -1;
  double gyroInterval_ = 0;
  double gyroDt200Hz_ = 0.005;
};
