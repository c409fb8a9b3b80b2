// GXEvhidManager: the process's one client of the HID event system
// (plat::hid::EventSystemClient), which every motion sensor reaches the
// daemon through.
//
// It keeps a table of the event types the daemon cares about, each with its
// service's usage pair, the callback for its events, the service found for
// it, the properties to set on that service and, for coprocessor channels,
// the driver interface. Matching is restricted to the entries that have a
// callback (all services once proximity has one); services are re-found when
// they appear; refused properties are retried on a timer (0.25 s five times,
// 2.5 s five times, then given up with an ERROR until a round succeeds).
//
// Guarantees:
// - All state lives on the motion thread (GXMotionCore): the client and the
//   retry timer are scheduled on its run loop and every public operation
//   called elsewhere hops there first (runSync, or runAsync for the callback
//   setters).
// - The table is filled once, when the client is first made. Entries follow
//   the device's provider mask (accelerometer 0x80, gyro 0x40, compass 0x20)
//   and the coprocessor and pressure probes of the kernel registry.
// - The sensors come from the backend the settings choose: "SensorSource"
//   ("recording", the default, or "iio") and "SensorRecording" (the
//   profile's platform path). An event type is available only when the
//   table holds it and the backend has a service with its usage pair: the
//   stand-in invents no sensor.
// - No coprocessor exists here: its probes answer absent and its driver
//   interfaces fail to open with the ERROR lines of a missing plug-in.
//
//   GXEvhidManager::instance()->setEventCallback(GXEvhidManager::kEventTypeAccelerometer, &onAccel, this);
//   GXEvhidManager::instance()->setEventProperty(GXEvhidManager::kEventTypeAccelerometer, "ReportInterval",
//                                                plat::Value::int32(10000));
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/hid/DriverInterface.h"
#include "platform/hid/EventSystemClient.h"
#include "platform/hid/HidEvent.h"
#include "platform/hid/ServiceClient.h"
#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

namespace plat {
class RunLoopTimer;
}

class GXEvhidManager {
 public:
  enum EventType : int32_t {
    kEventTypeNull = 0,
    kEventTypeVendorDefined = 1,
    kEventTypeKeyboard = 3,
    kEventTypeDigitizer = 11,
    kEventTypeAccelerometer = 13,
    kEventTypeProximity = 14,
    kEventTypeGyro = 20,
    kEventTypeCompass = 21,
    kEventTypeAtmosphericPressure = 31,
    kEventTypeCma = 37,
    kEventTypeDummyService = 38,
    kEventTypeGestureService = 39,
    kEventTypeDeviceMotionService = 40,
    kEventTypeDeviceMotionLite = 41,
  };

  using OnEvhidEvent = void (*)(void* context, void* refcon, plat::hid::ServiceClient* sender,
                                const plat::hid::Event& event);
  using OnEvhidNewService = void (*)(EventType type, void* context);
  using ResetCallback = void (*)(void* context);
  using HistoryCallback = void (*)(bool begin, void* context);
  using ClientFactory = std::function<plat::StatusOr<std::unique_ptr<plat::hid::EventSystemClient>>()>;

  struct EventInfo {
    struct Property {
      plat::ValueRef value;
      bool dirty = false;
    };
    int32_t usagePage = -1;
    int32_t usage = -1;
    OnEvhidEvent eventCallback = nullptr;
    void* eventContext = nullptr;
    OnEvhidNewService newServiceCallback = nullptr;
    void* newServiceContext = nullptr;
    std::shared_ptr<plat::hid::ServiceClient> service;
    std::map<std::string, Property> properties;
    std::shared_ptr<plat::hid::DriverInterface> driverInterface;
    bool driverInterfaceWanted = false;
  };

  static GXEvhidManager* instance();
  // A manager over the clients `makeClient` makes (instance() makes them from
  // the settings).
  explicit GXEvhidManager(ClientFactory makeClient);
  ~GXEvhidManager();
  GXEvhidManager(const GXEvhidManager&) = delete;
  GXEvhidManager& operator=(const GXEvhidManager&) = delete;

  void initializeHidIfNecessary();
  void setEventCallback(EventType type, OnEvhidEvent callback, void* context);
  void setEventProperty(EventType type, const std::string& key, plat::ValueRef value);
  void setEvhidNewServiceCallback(EventType type, OnEvhidNewService callback, void* context);
  void setResetCallback(ResetCallback callback, void* context);
  void setHistoricalEventsCallback(HistoryCallback callback, void* context);
  void requestHidDriverInterface(EventType type, bool wanted);
  void openHidDriverInterface(EventType type);
  void closeHidDriverInterface(EventType type);
  std::shared_ptr<plat::hid::ServiceClient> getHidServiceClient(EventType type);
  std::shared_ptr<plat::hid::DriverInterface> getHidDriverInterface(EventType type);
  void refreshHidServiceRefs();
  // A copy of the service's property, or null.
  plat::ValueRef copyProperty(EventType type, const std::string& key);
  bool setEventPropertyEvhid(EventType type, const std::string& key, const plat::ValueRef& value);
  bool isEventTypeAvailable(EventType type);
  bool isSPUAvailable();
  bool isAOPAvailable();
  bool isCmaAvailable();
  bool isPressureServiceAvailable();
  bool isCoprocessorAvailable() { return isSPUAvailable() || isAOPAvailable(); }
  bool isBluetoothSensorsAvailable();
  bool sendCMAServiceCommand(const void* bytes, size_t length);
  void fetchHistoricalEvents(EventType type);
  static EventType getMotionEventType(const plat::hid::Event& event);

  void onEvent(void* refcon, plat::hid::ServiceClient* sender, const plat::hid::Event& event);
  void onEventSystemReset();
  void onServiceRegistration(void* refcon, const std::shared_ptr<plat::hid::ServiceClient>& service);
  void applyAllDirtyEventProperties();
  void dumpProperties();

  // The registry of the client's backend (empty without a client).
  const plat::hid::Registry& registry();
  plat::hid::EventSystemClient* clientForTesting();
  int retryCountForTesting();
  // The retry timer's next fire date (plat::RunLoopTimer::kNever when idle).
  double retryFireDateForTesting();

 private:
  enum Tri : int32_t { kUnknown = 0, kPresent = 1, kAbsent = 2 };

  void setMatchingForEventMap();
  EventInfo* entry(int32_t type);
  std::shared_ptr<plat::hid::ServiceClient> serviceOf(EventInfo& info);
  bool probe(int32_t& cache, const std::function<bool()>& find);

  ClientFactory makeClient_;
  std::map<int32_t, EventInfo> table_;
  std::unique_ptr<plat::hid::EventSystemClient> client_;
  int32_t entryCount_ = 0;
  int32_t retryCount_ = 0;
  ResetCallback resetCallback_ = nullptr;
  void* resetContext_ = nullptr;
  HistoryCallback historyCallback_ = nullptr;
  void* historyContext_ = nullptr;
  EventInfo* currentHistoryEntry_ = nullptr;
  int32_t cma_ = kUnknown;
  int32_t pressure_ = kUnknown;
  int32_t spu_ = kUnknown;
  int32_t aop_ = kUnknown;
  std::shared_ptr<plat::RunLoopTimer> retryTimer_;
};
