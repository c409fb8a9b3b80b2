// plat::bluetooth::RecordedStack: a Bluetooth stack that plays a Recording.
//
// Attaching posts session event 0 to the session's queue (or is refused, as
// the recording says). advanceTo(t) delivers, through that queue, the events
// of the timeline up to t seconds: session events to the session (events 1 to
// 3 end it), service events to the service callback, discovery device events
// to the agent and power changes to the local-device callbacks (event 0).
// Service connects (type 0, event 1) and disconnects (type 1, event 12) also
// change the stack's connected list, and power events the module's state,
// also while no session is attached. Each AFH map handed over is kept for
// tests; none reaches hardware. inject() delivers one event at once. The
// proximity side (RecordedProximity) plays the recording's "Proximity"
// timeline on the same advanceTo().
//
// Thread safe: the owner may call from any thread; callbacks run on the queue.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/bluetooth/RecordedProximity.h"
#include "platform/bluetooth/Recording.h"
#include "platform/bluetooth/Stack.h"

namespace plat::bluetooth {

class RecordedStack : public Stack {
 public:
  explicit RecordedStack(Recording recording);

  int attachSession(const std::string& name, TaskQueue queue, SessionCallback callback) override;
  int detachSession(Handle session) override;
  int createDiscoveryAgent(Handle session, DiscoveryStatusCallback status, DiscoveryDeviceCallback device,
                           Handle& agent) override;
  int startDiscoveryScan(Handle agent, uint32_t a, int32_t b) override;
  int registerServiceEventCallback(Handle session, ServiceCallback callback) override;
  int defaultLocalDevice(Handle session, Handle& localDevice) override;
  int modulePowerState(Handle localDevice, int module, int& state) override;
  int connectedDevices(Handle localDevice, std::vector<Handle>& devices, size_t most) override;
  int addLocalDeviceCallbacks(Handle localDevice, LocalDeviceCallback callback) override;
  int setAFHChannelMap(Handle localDevice, const uint8_t (&map)[10]) override;
  int deviceAddress(Handle device, std::string& out) override;
  int deviceDefaultName(Handle device, std::string& out) override;
  int deviceName(Handle device, std::string& out) override;
  int deviceType(Handle device, uint32_t& out) override;
  int deviceClass(Handle device, uint32_t& out) override;
  std::shared_ptr<Proximity> proximity() override { return fProximity; }
  const std::shared_ptr<RecordedProximity>& recordedProximity() const { return fProximity; }

  // Delivers the recorded events with a time up to `t` not delivered yet.
  void advanceTo(double t);
  void inject(const Event& event);

  // For tests: the latest maps handed over and names sessions attached with
  // (at most kKept of each, so a long-running process stays bounded), the
  // discovery scans started.
  static constexpr size_t kKept = 1024;
  std::vector<std::array<uint8_t, 10>> afhMaps() const;
  std::vector<std::string> sessionNames() const;
  int discoveryScans() const;

 private:
  Handle deviceHandle(const Device& device);  // under fMutex
  void deliver(const Event& event);           // under fMutex

  mutable std::mutex fMutex;
  Recording fRecording;
  size_t fNextEvent = 0;
  std::vector<Device> fDevices;  // handle = index + 1
  std::vector<Handle> fConnected;
  int fPower = kPowerOn;
  Handle fSession = 0;
  Handle fNextSession = 0x5e550000;
  TaskQueue fQueue;
  SessionCallback fSessionCallback;
  ServiceCallback fServiceCallback;
  DiscoveryDeviceCallback fDiscoveryCallback;
  std::vector<LocalDeviceCallback> fLocalCallbacks;
  std::deque<std::array<uint8_t, 10>> fAfhMaps;
  std::deque<std::string> fSessionNames;
  int fDiscoveryScans = 0;
  std::shared_ptr<RecordedProximity> fProximity;
};

}  // namespace plat::bluetooth
