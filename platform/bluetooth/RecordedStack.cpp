/*
 * Answers the Bluetooth stack interface from a Recording. A client attaches a session, uses its
 * handle to register callbacks or make a discovery agent, and then receives what advanceTo() and
 * inject() pass to deliver(). Callbacks belong to the current session and go when it ends, while
 * devices, the connected list and the power state carry over to the next one. fMutex guards this
 * state; callbacks are posted to the session's queue with it held, so they must run later.
 */
#include "platform/bluetooth/RecordedStack.h"

#include <algorithm>

namespace plat::bluetooth {
namespace {
// One fixed handle for every session, so it stays usable after a detach.
constexpr Handle kLocalDevice = 0x10ca1;
// An agent's handle is its session's plus this offset: session 0x5e550001 has agent 0x5e550a6f.
// Checking an agent thus needs no table.
constexpr Handle kAgentOffset = 0xa6e;
}  // namespace

// The proximity part is read from fRecording, not from the moved parameter; that works because
// fRecording is declared before fProximity and so is initialized first.
RecordedStack::RecordedStack(Recording recording)
    : fRecording(std::move(recording)), fProximity(std::make_shared<RecordedProximity>(fRecording.proximity)) {
  fPower = fRecording.modulePower;
  for (const Device& d : fRecording.connected) fConnected.push_back(deviceHandle(d));
}

// A known address keeps its handle while the stored record is replaced whole, so a field missing
// from the newer record reads as absent. A device without an address cannot be recognized again
// and gets a new handle each time. Handles start at 1, leaving 0 for "none", and records are not
// removed, so a handle stays valid.
Handle RecordedStack::deviceHandle(const Device& device) {
  if (device.address) {
    for (size_t i = 0; i < fDevices.size(); ++i)
      if (fDevices[i].address == device.address) {
        fDevices[i] = device;
        return i + 1;
      }
  }
  fDevices.push_back(device);
  return fDevices.size();
}

int RecordedStack::attachSession(const std::string& name, TaskQueue queue, SessionCallback callback) {
  std::lock_guard<std::mutex> lock(fMutex);
  // Logged before the checks, so refused attempts appear in sessionNames() as well.
  fSessionNames.push_back(name);
  if (fSessionNames.size() > kKept) fSessionNames.pop_front();
  if (fRecording.attachRefused || !queue || !callback) return kResultFailed;
  // Attaching over a live session replaces it: the old handle stops being accepted and its
  // callbacks are dropped below. The counter only goes up, so a stale handle does not match the
  // new session.
  fSession = ++fNextSession;
  fQueue = std::move(queue);
  fSessionCallback = std::move(callback);
  fServiceCallback = nullptr;
  fDiscoveryCallback = nullptr;
  fLocalCallbacks.clear();
  const Handle session = fSession;
  fQueue([cb = fSessionCallback, session] { cb(session, 0, kResultOk); });
  return kResultOk;
}

int RecordedStack::detachSession(Handle session) {
  std::lock_guard<std::mutex> lock(fMutex);
  if (session == 0 || session != fSession) return kResultFailed;
  // The queue and session callback stay stored, but deliver() posts nothing while fSession is 0.
  // Tasks posted earlier own copies of their callbacks and still run.
  fSession = 0;
  fServiceCallback = nullptr;
  fDiscoveryCallback = nullptr;
  fLocalCallbacks.clear();
  return kResultOk;
}

// The status callback is not used. A session has one discovery callback, so a second call replaces
// it and returns the same agent handle.
int RecordedStack::createDiscoveryAgent(Handle session, DiscoveryStatusCallback, DiscoveryDeviceCallback device,
                                        Handle& agent) {
  std::lock_guard<std::mutex> lock(fMutex);
  if (session == 0 || session != fSession) return kResultFailed;
  fDiscoveryCallback = std::move(device);
  agent = session + kAgentOffset;
  return kResultOk;
}

int RecordedStack::startDiscoveryScan(Handle agent, uint32_t, int32_t) {
  std::lock_guard<std::mutex> lock(fMutex);
  if (fSession == 0 || agent != fSession + kAgentOffset) return kResultFailed;
  // Only counted: discovered devices come from the timeline, whether or not a scan was started.
  ++fDiscoveryScans;
  return kResultOk;
}

int RecordedStack::registerServiceEventCallback(Handle session, ServiceCallback callback) {
  std::lock_guard<std::mutex> lock(fMutex);
  if (session == 0 || session != fSession) return kResultFailed;
  fServiceCallback = std::move(callback);
  return kResultOk;
}

int RecordedStack::defaultLocalDevice(Handle session, Handle& localDevice) {
  std::lock_guard<std::mutex> lock(fMutex);
  if (session == 0 || session != fSession) return kResultFailed;
  localDevice = kLocalDevice;
  return kResultOk;
}

int RecordedStack::modulePowerState(Handle localDevice, int module, int& state) {
  std::lock_guard<std::mutex> lock(fMutex);
  if (localDevice != kLocalDevice || module != kRadioModule) return kResultFailed;
  state = fPower;
  return kResultOk;
}

int RecordedStack::connectedDevices(Handle localDevice, std::vector<Handle>& devices, size_t most) {
  std::lock_guard<std::mutex> lock(fMutex);
  if (localDevice != kLocalDevice) return kResultFailed;
  // Oldest connection first, cut to `most`: with three connected and `most` 2, the first two are
  // returned.
  devices.assign(fConnected.begin(), fConnected.begin() + std::min(most, fConnected.size()));
  return kResultOk;
}

int RecordedStack::addLocalDeviceCallbacks(Handle localDevice, LocalDeviceCallback callback) {
  std::lock_guard<std::mutex> lock(fMutex);
  // Needs a session, unlike the other local-device calls, because these callbacks are cleared when
  // a session ends.
  if (localDevice != kLocalDevice || fSession == 0 || !callback) return kResultFailed;
  fLocalCallbacks.push_back(std::move(callback));
  return kResultOk;
}

int RecordedStack::setAFHChannelMap(Handle localDevice, const uint8_t (&map)[10]) {
  std::lock_guard<std::mutex> lock(fMutex);
  if (localDevice != kLocalDevice) return kResultFailed;
  std::array<uint8_t, 10> kept;
  std::copy(std::begin(map), std::end(map), kept.begin());
  // Kept even when the recorded result returned below is a failure.
  fAfhMaps.push_back(kept);
  if (fAfhMaps.size() > kKept) fAfhMaps.pop_front();
  return fRecording.afhResult;
}

namespace {
template <typename T>
int readField(const std::vector<Device>& devices, Handle device, std::optional<T> Device::*field, T& out) {
  // Handle 1 is devices[0], so 0 and anything above size() are rejected before indexing. An absent
  // field fails the same way, and `out` is then left untouched.
  if (device == 0 || device > devices.size()) return kResultFailed;
  const std::optional<T>& v = devices[device - 1].*field;
  if (!v) return kResultFailed;
  out = *v;
  return kResultOk;
}
}  // namespace

int RecordedStack::deviceAddress(Handle device, std::string& out) {
  std::lock_guard<std::mutex> lock(fMutex);
  return readField(fDevices, device, &Device::address, out);
}
int RecordedStack::deviceDefaultName(Handle device, std::string& out) {
  std::lock_guard<std::mutex> lock(fMutex);
  return readField(fDevices, device, &Device::defaultName, out);
}
int RecordedStack::deviceName(Handle device, std::string& out) {
  std::lock_guard<std::mutex> lock(fMutex);
  return readField(fDevices, device, &Device::name, out);
}
int RecordedStack::deviceType(Handle device, uint32_t& out) {
  std::lock_guard<std::mutex> lock(fMutex);
  return readField(fDevices, device, &Device::deviceType, out);
}
int RecordedStack::deviceClass(Handle device, uint32_t& out) {
  std::lock_guard<std::mutex> lock(fMutex);
  return readField(fDevices, device, &Device::deviceClass, out);
}

void RecordedStack::deliver(const Event& e) {
  // The module's power and the connected devices change whether or not a
  // session is there to hear of it: a session attached later reads them.
  if (e.kind == Event::Kind::Power) fPower = e.power;
  Handle device = 0;
  if (e.kind == Event::Kind::Service) {
    device = deviceHandle(e.device);
    if (e.eventType == 0 && e.event == 1) {
      // The search keeps a repeated connect from listing a device twice.
      if (std::find(fConnected.begin(), fConnected.end(), device) == fConnected.end()) fConnected.push_back(device);
    } else if (e.eventType == 1 && e.event == 12) {
      fConnected.erase(std::remove(fConnected.begin(), fConnected.end(), device), fConnected.end());
    }
  }
  // The event is still used up: one that falls while no session is attached is not replayed to a
  // later session.
  if (fSession == 0 || !fQueue) return;
  // Saved first because events 1 to 3 zero fSession below, and both the session callback and the
  // agent handle need the old value.
  const Handle session = fSession;
  switch (e.kind) {
    case Event::Kind::Session: {
      if (e.session >= 1 && e.session <= 3) {
        // State is cleared before the post, so when the callback runs the old handle is already
        // refused and the client can attach again.
        fSession = 0;
        fServiceCallback = nullptr;
        fDiscoveryCallback = nullptr;
        fLocalCallbacks.clear();
      }
      fQueue([cb = fSessionCallback, session, event = e.session] { cb(session, event, kResultOk); });
      break;
    }
    case Event::Kind::Service: {
      if (fServiceCallback)
        fQueue([cb = fServiceCallback, device, e] { cb(device, e.mask, e.eventType, e.event, e.result); });
      break;
    }
    case Event::Kind::Discovery: {
      // Reached only with a session, so unlike a service event, a discovery without one gives the
      // device no handle.
      device = deviceHandle(e.device);
      if (fDiscoveryCallback)
        fQueue([cb = fDiscoveryCallback, agent = session + kAgentOffset, device, e] {
          cb(agent, e.eventType, device, e.value);
        });
      break;
    }
    case Event::Kind::Power: {
      // The callback carries no power value; fPower was set above, so a client that asks
      // modulePowerState() from it does not read the old one.
      for (const LocalDeviceCallback& cb : fLocalCallbacks) fQueue([cb] { cb(kLocalDevice, 0); });
      break;
    }
  }
}

void RecordedStack::advanceTo(double t) {
  {
    std::lock_guard<std::mutex> lock(fMutex);
    // Events must be sorted by time, since the loop stops at the first later one. fNextEvent steps
    // past each event, so none is delivered twice.
    while (fNextEvent < fRecording.events.size() && fRecording.events[fNextEvent].time <= t)
      deliver(fRecording.events[fNextEvent++]);
  }
  // Called after fMutex is released; the proximity side locks its own mutex. All stack events up
  // to `t` are therefore posted before the proximity events.
  fProximity->advanceTo(t);
}

void RecordedStack::inject(const Event& event) {
  std::lock_guard<std::mutex> lock(fMutex);
  deliver(event);
}

std::vector<std::array<uint8_t, 10>> RecordedStack::afhMaps() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return {fAfhMaps.begin(), fAfhMaps.end()};
}

std::vector<std::string> RecordedStack::sessionNames() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return {fSessionNames.begin(), fSessionNames.end()};
}

int RecordedStack::discoveryScans() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fDiscoveryScans;
}

}  // namespace plat::bluetooth
