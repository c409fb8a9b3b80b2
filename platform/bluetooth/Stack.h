// plat::bluetooth::Stack: the narrow face of a Bluetooth stack that the
// daemon's Bluetooth service uses. Every operation answers the stack's result
// code, 0 for success. Callbacks run on the task queue given at attach.
//
// Handles are opaque numbers, 0 for none. A device handle is valid while the
// stack lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat::bluetooth {

class Proximity;

using Handle = uint64_t;

inline constexpr int kResultOk = 0;
inline constexpr int kResultFailed = 1;
// The module number of the radio itself, and its "on" power state.
inline constexpr int kRadioModule = 1;
inline constexpr int kPowerOn = -1;

class Stack {
 public:
  using TaskQueue = std::function<void(std::function<void()>)>;
  using SessionCallback = std::function<void(Handle session, int event, int result)>;
  using ServiceCallback =
      std::function<void(Handle device, uint32_t mask, int eventType, int specificEvent, int result)>;
  using DiscoveryStatusCallback = std::function<void(Handle agent, int status, Handle device, int result)>;
  using DiscoveryDeviceCallback = std::function<void(Handle agent, int eventType, Handle device, uint32_t value)>;
  using LocalDeviceCallback = std::function<void(Handle localDevice, int event)>;

  virtual ~Stack() = default;

  virtual int attachSession(const std::string& name, TaskQueue queue, SessionCallback callback) = 0;
  virtual int detachSession(Handle session) = 0;
  virtual int createDiscoveryAgent(Handle session, DiscoveryStatusCallback status,
                                   DiscoveryDeviceCallback device, Handle& agent) = 0;
  virtual int startDiscoveryScan(Handle agent, uint32_t a, int32_t b) = 0;
  virtual int registerServiceEventCallback(Handle session, ServiceCallback callback) = 0;
  virtual int defaultLocalDevice(Handle session, Handle& localDevice) = 0;
  virtual int modulePowerState(Handle localDevice, int module, int& state) = 0;
  virtual int connectedDevices(Handle localDevice, std::vector<Handle>& devices, size_t most) = 0;
  virtual int addLocalDeviceCallbacks(Handle localDevice, LocalDeviceCallback callback) = 0;
  virtual int setAFHChannelMap(Handle localDevice, const uint8_t (&map)[10]) = 0;

  virtual int deviceAddress(Handle device, std::string& out) = 0;
  virtual int deviceDefaultName(Handle device, std::string& out) = 0;
  virtual int deviceName(Handle device, std::string& out) = 0;
  virtual int deviceType(Handle device, uint32_t& out) = 0;
  virtual int deviceClass(Handle device, uint32_t& out) = 0;

  // The stack's Bluetooth LE proximity service, or null without one.
  virtual std::shared_ptr<Proximity> proximity() { return nullptr; }
};

}  // namespace plat::bluetooth
