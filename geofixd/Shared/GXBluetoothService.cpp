/*
 * Keeps one session with the Bluetooth stack and turns the stack's callbacks into notifications
 * for clients. create() loads a recording and plays it as the stack; the constructor attaches, and
 * session event 0 then sets up the discovery agent and the service callbacks and publishes devices
 * and power. Callbacks enter through the silo and take fMutex, which guards the session, the
 * agent, the power flag and the connected devices. Queries take only the lock. Methods that hold
 * the lock call others that take it again, so it must stay recursive.
 */
#include "geofixd/Shared/GXBluetoothService.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXServiceInstance.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/bluetooth/RecordedStack.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopSource.h"

using GXBluetoothService_Type::Device;
using GXBluetoothService_Type::NotificationData;
using namespace GXBluetoothService_Type;
using BTNotification = GXBluetoothService_Type::Notification;
using plat::bluetooth::Handle;

namespace {
constexpr const char* kCategory = "Bluetooth";
constexpr int kBufferSize = 248;

// Goes through uintptr_t so that a handle can be logged with %p whatever its width. The result is
// a number to print, not an address to read.
void* asPointer(Handle h) { return reinterpret_cast<void*>(static_cast<uintptr_t>(h)); }

// A stack text as the stack's fixed buffer would hold it.
std::string bounded(std::string s) {
  // One byte of the 248 is kept for the terminator of a C string, so 247 bytes pass unchanged and
  // 248 are cut to 247. The cut counts bytes and can fall inside a multibyte character.
  if (s.size() >= static_cast<size_t>(kBufferSize)) s.resize(kBufferSize - 1);
  return s;
}
}  // namespace

GXBluetoothService::GXBluetoothService(std::shared_ptr<GXSilo> silo, std::shared_ptr<plat::bluetooth::Stack> stack,
                                       Clock clock)
    : GXNotifier("GXBluetoothService", silo),
      fStack(std::move(stack)),
      fClock(clock ? std::move(clock) : Clock(&GXCommonGetCurrentReferenceTime)) {
  // Construction has to happen inside the silo, as the stack's callbacks are also delivered there.
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  fStart = fClock();
  // The source is never signalled; its perform step only passes through the
  // silo under the lock.
  const GXWeakPtr<GXBluetoothService> alive = fWeak.weak();
  // The step holds the silo by shared pointer but the service only weakly, so it can run after the
  // service has gone. The weak pointer is looked at inside the silo, not before entering it.
  fDpcSource = plat::RunLoopSource::create([alive, silo = fSilo] {
    silo->assertOutside();
    silo->sync([&] {
      if (auto* self = alive.get()) {
        GXMutexGuard inner(self->fMutex);
      }
    });
  });
  // If the source could not be made, the service still attaches, but updatePowerState() takes a
  // null fDpcSource for a shutdown and returns, so no power state is published.
  if (fDpcSource) plat::RunLoop::main().addSource(fDpcSource);
  else GXLOG_ERROR("could not create dpc source\n");
  // Attaching comes last, when the fields that the session callback works on are set.
  attach();
}

GXBluetoothService::~GXBluetoothService() {
  // Invalidated first, so that a callback or tick that is still queued finds null and returns.
  // After shutdown() the source is already reset and the block below is skipped.
  fWeak.invalidate();
  if (fDpcSource) {
    plat::RunLoop::main().removeSource(fDpcSource);
    fDpcSource->invalidate();
  }
}

// The silo plays no part in the lookup: the one registered instance is returned for any argument.
GXBluetoothService* GXBluetoothService::instance(const std::shared_ptr<GXSilo>& silo) {
  (void)silo;
  return GXServiceInstance<GXBluetoothService>::get();
}

std::unique_ptr<GXBluetoothService> GXBluetoothService::create(const std::shared_ptr<GXSilo>& silo) {
  std::string path;
  GXDaemonSettings::instance()->get("BluetoothRecording", path, -1);
  plat::bluetooth::Recording rec;
  std::string why;
  plat::bluetooth::loadRecording(path, rec, &why);
  // An empty path is the normal case of no recording and gives no warning. A path that was set but
  // could not be loaded is reported, and the service is created all the same.
  if (!why.empty() && !path.empty()) GXLOG(kCategory, kGXLogWarning, "BT: %s\n", why.c_str());
  // Bad entries cost only themselves: each is logged and the rest of the recording is played.
  for (const std::string& p : rec.problems)
    GXLOG(kCategory, kGXLogWarning, "BT: recording entry skipped, %s\n", p.c_str());
  // The stack is shared between the service, which calls it, and the tick, which moves its
  // timeline on.
  auto stack = std::make_shared<plat::bluetooth::RecordedStack>(std::move(rec));
  auto service = std::make_unique<GXBluetoothService>(silo, stack);
  // Monotonic: setting the system time must neither play the timeline ahead
  // nor hold it back.
  service->scheduleStackTick(std::move(stack), GXCommonGetMachAbsoluteTimeSeconds());
  return service;
}

void GXBluetoothService::scheduleStackTick(std::shared_ptr<plat::bluetooth::RecordedStack> stack, double start) {
  // The recording's timeline, played once a second in the silo while the
  // service lives.
  fSilo->afterIntervalAsync(1.0, [weak = fWeak.weak(), stack = std::move(stack), start]() mutable {
    GXBluetoothService* self = weak.get();
    // Returning without a new booking ends the chain and releases the tick's hold on the stack.
    if (self == nullptr) return;
    // The position is measured from the fixed start and not summed up from the intervals, so late
    // ticks do not add up to a drift. With a start of 100, a tick that runs at 103.2 plays
    // everything up to 3.2 seconds.
    stack->advanceTo(GXCommonGetMachAbsoluteTimeSeconds() - start);
    self->scheduleStackTick(std::move(stack), start);
  });
}

// The block goes through the service's proxy. Without a proxy it is dropped silently, so a caller
// cannot conclude from the return that it ran.
void GXBluetoothService::doSync(Block block) {
  if (auto proxy = GXServiceVendor::proxyForService("GXBluetoothService"))
    proxy->syncget(&GXBluetoothServiceProtocol::syncgetDoSync, GXBluetoothServiceProtocol::Block(std::move(block)));
}

std::string GXBluetoothService::notificationName(const BTNotification& n) { return std::to_string(static_cast<int>(n)); }

void GXBluetoothService::shutdown() {
  GXMutexGuard guard(fMutex);
  GXNotifier::shutdown();
  // Resetting the source makes a second call skip this part, and the null pointer tells
  // updatePowerState() to do nothing from here on.
  if (fDpcSource) {
    plat::RunLoop::main().removeSource(fDpcSource);
    fDpcSource->invalidate();
    fDpcSource.reset();
  }
  // The agent belongs to the session, so both handles are cleared together, and scan() and the AFH
  // calls refuse from then on.
  if (fSession) {
    fStack->detachSession(fSession);
    fSession = 0;
    fAgent = 0;
  }
}

void GXBluetoothService::attach() {
  char name[64];
  // The process id and the object's address keep session names of different processes and
  // instances apart. snprintf cuts the name at 63 characters.
  snprintf(name, sizeof(name), "com.zarvo.geofixd-%d-%p\n", static_cast<int>(getpid()), static_cast<void*>(this));
  GXLOG(kCategory, kGXLogStatus, "attach to bluetooth server with session name %s\n", name);
  const GXWeakPtr<GXBluetoothService> alive = fWeak.weak();
  // The stack is told to run its callbacks through the silo. The assertInside() checks at the top
  // of the callbacks rely on this.
  auto queue = [silo = fSilo](std::function<void()> task) { silo->async(std::move(task)); };
  auto callback = [alive](Handle session, int event, int result) {
    if (auto* self = alive.get()) self->onBluetoothSession(session, event, result);
  };
  // A refusal is only logged. fSession then stays 0, and scan() and setAFHChannelAvoidance()
  // return false.
  if (fStack->attachSession(name, queue, callback) != plat::bluetooth::kResultOk)
    GXLOG_ERROR("could not attach bluetooth session\n");
}

void GXBluetoothService::onBluetoothSession(Handle session, int event, int result) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  (void)result;
  GXLOG(kCategory, kGXLogStatus, "bluetooth session event %d\n", event);
  // Events 1 to 3 mean that the session is lost, 0 that it is ready, and other numbers are only
  // logged. After a loss the service attaches again at once, and the next event 0 repeats the
  // whole setup with new handles.
  if (event >= 1 && event <= 3) {
    GXLOG(kCategory, kGXLogWarning, "bluetooth session disconnected - event %d\n", event);
    // The old handles are cleared before clients are told, so nothing they trigger can use a
    // session that no longer exists.
    fSession = 0;
    fAgent = 0;
    NotificationData data;
    data.ready = false;
    notifyClientsWithData(kNotificationSessionReady, data, true, -1, false);
    attach();
    return;
  }
  if (event != 0) {
    GXLOG(kCategory, kGXLogStatus, "bluetooth session event %d\n", event);
    return;
  }
  fSession = session;
  // The stack keeps these callbacks for as long as it likes, so they hold the service weakly and
  // do nothing once it is gone.
  const GXWeakPtr<GXBluetoothService> alive = fWeak.weak();
  Handle agent = 0;
  const int r = fStack->createDiscoveryAgent(
      session,
      [alive](Handle a, int status, Handle device, int res) {
        if (auto* self = alive.get()) self->onBluetoothDiscoveryAgentStatusEventCallback(a, status, device, res);
      },
      [alive](Handle a, int type, Handle device, uint32_t value) {
        if (auto* self = alive.get()) self->onBluetoothDiscoveryAgentDeviceEventCallback(a, type, device, value);
      },
      agent);
  // Setup goes on without an agent: scan() will refuse, but service events, connected devices and
  // power still work.
  if (r != plat::bluetooth::kResultOk || agent == 0) GXLOG_ERROR("could not create discovery agent\n");
  else fAgent = agent;
  if (fStack->registerServiceEventCallback(session, [alive](Handle device, uint32_t mask, int type, int ev,
                                                                  int res) {
        if (auto* self = alive.get()) self->onBluetoothService(device, mask, type, ev, res);
      }) != plat::bluetooth::kResultOk)
    GXLOG_ERROR("could not register for service event callbacks\n");
  // Runs before the ready notification, so a client that reacts to it already finds the connected
  // devices and the power state filled in.
  publishConnectedDevices();
  NotificationData data;
  data.ready = true;
  notifyClientsWithData(kNotificationSessionReady, data, true, -1, false);
}

// Devices that were connected before the session began raise no event of their own, so they are
// announced here as if they had just connected. Each raises two notifications, and the first also
// enters it in fConnectedDevices: two devices give four notifications, followed by the power
// state.
void GXBluetoothService::publishConnectedDevices() {
  std::vector<Device> devices;
  refreshConnectedDevices(devices);
  for (const Device& d : devices) {
    NotificationData data;
    data.device = d;
    notifyClientsWithData(kNotificationConnect, data, true, -1, false);
    notifyClientsWithData(kNotificationServiceConnect, data, true, -1, false);
  }
  initializePowerState();
}

// The handle in local may be used only when this returns true. Both failures are logged here, so
// callers just return.
bool GXBluetoothService::sessionLocalDevice(Handle& local) {
  if (!fSession) {
    GXLOG_ERROR("no session available - cannot get connected devices\n");
    return false;
  }
  if (fStack->defaultLocalDevice(fSession, local) != plat::bluetooth::kResultOk) {
    GXLOG_ERROR("could not get local device\n");
    return false;
  }
  return true;
}

void GXBluetoothService::refreshConnectedDevices(std::vector<Device>& out) {
  // Cleared before anything can fail, so an error gives an empty list and never leftovers. The
  // caller cannot tell an error from having no devices.
  out.clear();
  Handle local = 0;
  if (!sessionLocalDevice(local)) return;
  std::vector<Handle> handles;
  if (int r = fStack->connectedDevices(local, handles, kMaxConnectedDevices); r != plat::bluetooth::kResultOk) {
    GXLOG_ERROR("could not get connected devices, result %d\n", r);
    return;
  }
  GXLOG(kCategory, kGXLogStatus, "received %zu connected devices\n", handles.size());
  for (Handle h : handles) {
    Device d;
    // A device whose address cannot be read is left out, and the others are still returned.
    if (getBluetoothDevice(h, d)) out.push_back(std::move(d));
  }
}

void GXBluetoothService::initializePowerState() {
  Handle local = 0;
  if (!sessionLocalDevice(local)) return;
  const GXWeakPtr<GXBluetoothService> alive = fWeak.weak();
  // The callback is registered before the state is read, so a change that comes in between is
  // still reported. If registering fails, the state is not read at all.
  if (int r = fStack->addLocalDeviceCallbacks(local, [alive](Handle device, int event) {
        if (auto* self = alive.get()) self->onBluetoothLocalDeviceEvent(device, event);
      });
      r != plat::bluetooth::kResultOk) {
    GXLOG_ERROR("could not add local device callbacks, result %d\n", r);
    return;
  }
  updatePowerState();
}

// Reads the power state from the stack and publishes it, on session start and on each local device
// event 0. On every early return fPowered keeps its last value and clients hear nothing.
void GXBluetoothService::updatePowerState() {
  if (!fDpcSource) {
    GXLOG(kCategory, kGXLogWarning, "fDpcSource is NULL - shutting down?\n");
    return;
  }
  if (!fSession) {
    GXLOG_ERROR("no bluetooth session\n");
    return;
  }
  Handle local = 0;
  if (fStack->defaultLocalDevice(fSession, local) != plat::bluetooth::kResultOk) {
    GXLOG_ERROR("could not get local device\n");
    return;
  }
  int state = 0;
  if (fStack->modulePowerState(local, plat::bluetooth::kRadioModule, state) != plat::bluetooth::kResultOk) {
    GXLOG_ERROR("could not get module power\n");
    return;
  }
  // Only kPowerOn counts as powered; any other state the stack reports is treated as off.
  fPowered = state == plat::bluetooth::kPowerOn;
  NotificationData data;
  data.powered = fPowered;
  notifyClientsWithData(kNotificationPowerState, data, true, -1, false);
  GXLOG(kCategory, kGXLogStatus, "BluetoothSession, %p, power, %d\n", asPointer(fSession), fPowered ? 1 : 0);
}

// Collects what the stack knows about a device. Only the address is required, because it is the
// key in fConnectedDevices; a name, type or class that cannot be read is logged and keeps its
// default. On false the device must not be used.
bool GXBluetoothService::getBluetoothDevice(Handle handle, Device& out) {
  out = Device{};
  out.timestamp = fClock();
  std::string text;
  if (int r = fStack->deviceAddress(handle, text); r != plat::bluetooth::kResultOk) {
    GXLOG_ERROR("could not read device address, result %d\n", r);
    return false;
  }
  out.address = bounded(text);
  // The same string serves all the reads, so it is cleared in between to keep one field's text out
  // of the next.
  text.clear();
  if (fStack->deviceDefaultName(handle, text) == plat::bluetooth::kResultOk) out.defaultName = bounded(text);
  else GXLOG(kCategory, kGXLogWarning, "could not get default name of device %s\n", out.address.c_str());
  text.clear();
  if (fStack->deviceName(handle, text) == plat::bluetooth::kResultOk) out.name = bounded(text);
  else GXLOG(kCategory, kGXLogWarning, "could not get name of device %s\n", out.address.c_str());
  uint32_t code = 0;
  if (fStack->deviceType(handle, code) == plat::bluetooth::kResultOk) out.deviceType = code;
  else GXLOG(kCategory, kGXLogWarning, "could not get device type of device %s\n", out.address.c_str());
  code = 0;
  if (fStack->deviceClass(handle, code) == plat::bluetooth::kResultOk) out.deviceClass = code;
  else GXLOG(kCategory, kGXLogWarning, "could not get device class of device %s\n", out.address.c_str());
  out.discoveryValue = 0;
  return true;
}

void GXBluetoothService::onBluetoothService(Handle device, uint32_t mask, int eventType, int specificEvent,
                                            int result) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "service mask 0x%x event type %d event %d result %d\n", mask, eventType,
        specificEvent, result);
  NotificationData data;
  data.serviceMask = mask;
  // Looks the device up only when an event is really going to be raised, and drops the event if
  // the address cannot be read, since clients could not tell which device was meant.
  auto raise = [&](BTNotification n, bool store) {
    if (getBluetoothDevice(device, data.device)) notifyClientsWithData(n, data, store, -1, false);
  };
  switch (eventType) {
    case 2:
      GXLOG(kCategory, kGXLogStatus, "service dependent event type %d event %d\n", eventType, specificEvent);
      // The codes come in pairs: 101 and 103 mark a start, 102 and 104 the matching end. Both
      // starts raise the same notification, so clients cannot tell audio from a voice command.
      if (specificEvent == 101 || specificEvent == 103) {
        GXLOG(kCategory, kGXLogStatus, "audio connected or voice command started, event type %d event %d\n",
              eventType, specificEvent);
        raise(kNotification2WayAudioConnect, false);
      } else if (specificEvent == 102 || specificEvent == 104) {
        GXLOG(kCategory, kGXLogStatus, "audio disconnected or voice command ended, event type %d event %d\n",
              eventType, specificEvent);
        raise(kNotification2WayAudioDisconnect, false);
      }
      break;
    case 1:
      GXLOG(kCategory, kGXLogStatus, "disconnect event type %d event %d\n", eventType, specificEvent);
      // Type 1 events other than 12 are only logged, so the device stays in fConnectedDevices.
      if (specificEvent == 12) raise(kNotificationDisconnect, true);
      break;
    case 0:
      GXLOG(kCategory, kGXLogStatus, "connect event type %d event %d\n", eventType, specificEvent);
      // Event 11 reports a service and leaves fConnectedDevices as it is, while event 1 reports
      // the device itself and adds it there.
      if (specificEvent == 11) raise(kNotificationServiceConnect, true);
      else if (specificEvent == 1) raise(kNotificationConnect, true);
      break;
    default:
      break;
  }
}

void GXBluetoothService::onBluetoothDiscoveryAgentStatusEventCallback(Handle, int status, Handle, int result) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  // Status changes are only logged; clients hear of discovery through the device events.
  GXLOG(kCategory, kGXLogStatus, "discovery status %d result %d\n", status, result);
}

void GXBluetoothService::onBluetoothDiscoveryAgentDeviceEventCallback(Handle, int eventType, Handle device,
                                                                      uint32_t value) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  NotificationData data;
  if (!getBluetoothDevice(device, data.device)) return;
  // Set after the lookup, because getBluetoothDevice() resets the whole device and leaves this
  // value at 0.
  data.device.discoveryValue = value;
  switch (eventType) {
    case 0: notifyClientsWithData(kNotificationDiscoveryEvent0, data, true, -1, false); break;
    case 1: notifyClientsWithData(kNotificationDiscoveryEvent1, data, true, -1, false); break;
    case 2: notifyClientsWithData(kNotificationDiscoveryEvent2, data, true, -1, false); break;
    default: break;
  }
}

void GXBluetoothService::onBluetoothLocalDeviceEvent(Handle, int event) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  if (event == 0) updatePowerState();
}

// Every notification of this class passes through here, which keeps fConnectedDevices in step with
// what clients are told. The caller must hold fMutex, since the map is changed without taking it.
void GXBluetoothService::notifyClientsWithData(const BTNotification& notification, const NotificationData& data,
                                               bool store, int32_t client, bool trailing) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  const Device& d = data.device;
  if (notification == kNotificationDisconnect) {
    // Erasing an address that is not in the map does nothing, so a repeated disconnect does no
    // harm.
    fConnectedDevices.erase(d.address);
    GXLOG(kCategory, kGXLogStatus, "disconnected from %s/%s @ %s of type %d - currently %lu connected device(s)\n",
          d.name.c_str(), d.defaultName.c_str(), d.address.c_str(), static_cast<int>(d.deviceType),
          static_cast<unsigned long>(fConnectedDevices.size()));
  } else if (notification == kNotificationConnect) {
    // The address is the key, so a second connect of the same device replaces its entry and the
    // count stays the same.
    fConnectedDevices[d.address] = d;
    GXLOG(kCategory, kGXLogStatus, "connected to %s/%s @ %s of type %d - currently %lu connected device(s)\n",
          d.name.c_str(), d.defaultName.c_str(), d.address.c_str(), static_cast<int>(d.deviceType),
          static_cast<unsigned long>(fConnectedDevices.size()));
  }
  // Called after the map has changed, so a client that asks about connected devices in response
  // sees the new state.
  GXNotifier::notifyClientsWithData(notification, data, store, client, trailing);
}

// Reports the state last read and does not ask the stack. It returns true even before any session,
// so the result does not show whether the state is known.
bool GXBluetoothService::getPower(bool& powered) {
  GXMutexGuard guard(fMutex);
  powered = fPowered;
  return true;
}

bool GXBluetoothService::hasConnectedDevices() {
  GXMutexGuard guard(fMutex);
  return !fConnectedDevices.empty();
}

// Walks the connected devices until one matches; an empty map gives false. The predicate runs with
// the lock held and should stay short. The body lives in this source file, so only code here can
// use the template with new predicates.
template <typename Pred>
bool GXBluetoothService::anyConnected(Pred pred) {
  GXMutexGuard guard(fMutex);
  for (const auto& [address, device] : fConnectedDevices)
    if (pred(device)) return true;
  return false;
}

bool GXBluetoothService::hasConnectedDevice(const std::string& address) {
  return anyConnected([&](const Device& d) { return d.address == address; });
}
// The match is exact and case sensitive. getBluetoothDevice() stores at most 247 bytes of a name,
// so a longer argument does not match a device read through it.
bool GXBluetoothService::hasConnectedDeviceWithName(const std::string& name) {
  return anyConnected([&](const Device& d) { return d.name == name; });
}
bool GXBluetoothService::hasConnectedDeviceWithDefaultName(const std::string& defaultName) {
  return anyConnected([&](const Device& d) { return d.defaultName == defaultName; });
}
bool GXBluetoothService::hasConnectedDeviceWithClass(uint32_t deviceClass) {
  return anyConnected([&](const Device& d) { return d.deviceClass == deviceClass; });
}
bool GXBluetoothService::hasConnectedDeviceWithType(uint32_t deviceType) {
  return anyConnected([&](const Device& d) { return d.deviceType == deviceType; });
}
bool GXBluetoothService::hasConnectedDeviceWithDiscoveryValue(uint32_t value) {
  return anyConnected([&](const Device& d) { return d.discoveryValue == value; });
}

// Builds a map with a set bit for each channel that may be used, then clears the bits of the
// channels to avoid. Channel 10 is bit 2 of byte 1, which turns that byte from 0xFF into 0xFB.
// Listing a channel twice changes nothing more.
bool GXBluetoothService::getAFHBitmapFromIntArray(uint8_t (&map)[10], const uint32_t* channels, size_t count) {
  for (int i = 0; i < 9; ++i) map[i] = 0xFF;
  // Nine full bytes and seven bits give 79 channels, 0 to 78. The top bit stands for no channel
  // and stays clear.
  map[9] = 0x7F;
  // Checked before the list is read. On false the map is still the one that avoids nothing.
  if (count > kMaxAFHChannels) {
    GXLOG_ERROR("Max AFH channels cannot exceed %d - input %d\n", static_cast<int>(kMaxAFHChannels),
                static_cast<int>(count));
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    const uint32_t c = channels[i];
    // A channel out of range is skipped before c / 8 is used as an index. The others still apply
    // and the result is still true.
    if (c > kMaxAFHChannel) {
      GXLOG_ERROR("AFH channel %d cannot exceed %d\n", static_cast<int>(c), static_cast<int>(kMaxAFHChannel));
      continue;
    }
    map[c / 8] &= static_cast<uint8_t>(~(1u << (c % 8)));
  }
  return true;
}

bool GXBluetoothService::setAFHChannelAvoidance(const uint32_t* channels, size_t count) {
  GXMutexGuard guard(fMutex);
  uint8_t map[10];
  // With too many channels the second call is not made, so the stack keeps its current map. The
  // overload takes fMutex again while it is held here.
  return getAFHBitmapFromIntArray(map, channels, count) && setAFHChannelAvoidance(map);
}

bool GXBluetoothService::setAFHChannelAvoidance(const uint8_t (&map)[10]) {
  GXMutexGuard guard(fMutex);
  if (!fSession) return false;
  Handle local = 0;
  if (fStack->defaultLocalDevice(fSession, local) != plat::bluetooth::kResultOk) {
    GXLOG(kCategory, kGXLogWarning, "could not get local device\n");
    return false;
  }
  const int r = fStack->setAFHChannelMap(local, map);
  // Each byte takes two digits and a space, and one more place holds the terminator: 31 in all.
  // The size of 4 given to snprintf includes a terminator that the next byte's text overwrites.
  char hex[10 * 3 + 1];
  for (int i = 0; i < 10; ++i) snprintf(hex + 3 * i, 4, "%02x ", map[i]);
  GXLOG(kCategory, kGXLogStatus, "Setting AFH map: %s - result: %d\n", hex, r);
  // Only an explicit refusal counts as failure. Any other result code is in the log line above but
  // still returns true.
  return r != kAFHRefused;
}

bool GXBluetoothService::clearAFHSettings() {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "Clearing AFH map.\n");
  uint8_t map[10];
  // With a count of 0 the null pointer is never read, and the map comes out with all 79 channels
  // allowed. Clearing therefore means sending that full map.
  getAFHBitmapFromIntArray(map, nullptr, 0);
  return setAFHChannelAvoidance(map);
}

bool GXBluetoothService::scan() {
  GXMutexGuard guard(fMutex);
  // Both handles are needed: the session can be up while its agent could not be created. Devices
  // that are found arrive later through the discovery device callback, not from this call.
  if (!fSession || !fAgent) {
    GXLOG_ERROR("no session or agent available - cannot scan\n");
    return false;
  }
  if (int r = fStack->startDiscoveryScan(fAgent, 0, -1); r != plat::bluetooth::kResultOk) {
    GXLOG_ERROR("could not start discovery scan, result %d\n", r);
    return false;
  }
  return true;
}

// ---- adapter ----

const GXIntersiloProtocol& GXBluetoothServiceProtocol::protocol() {
  // Built once, on first use, and never deleted, so the reference stays valid even while static
  // objects are being destroyed at exit. An operation has to be listed here to be part of the
  // protocol.
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXBluetoothServiceProtocol")
                                   .adopts(GXNotifierServiceProtocol::protocol())
                                   .GX_INTERSILO_OP(GXBluetoothServiceProtocol, doAsync)
                                   .GX_INTERSILO_OP(GXBluetoothServiceProtocol, doAsyncWithReply)
                                   .GX_INTERSILO_OP(GXBluetoothServiceProtocol, syncgetDoSync)
                                   .GX_INTERSILO_OP(GXBluetoothServiceProtocol, fetchHasConnectedDevicesWithReply)
                                   .build());
  return p;
}

const GXIntersiloProtocol& GXBluetoothServiceClientProtocol::protocol() {
  // Adds no operations of its own: clients receive just what the notifier's client protocol
  // offers.
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXBluetoothServiceClientProtocol")
                                   .adopts(GXNotifierServiceClientProtocol::protocol())
                                   .build());
  return p;
}

void GXBluetoothServiceAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXBluetoothServiceProtocol::protocol(), &GXBluetoothServiceClientProtocol::protocol(),
                          silo);
}

void GXBluetoothServiceAdapter::beginService() {
  // The service's constructor asserts that it runs in the silo, so this check catches a wrong
  // caller before the recording is loaded.
  silo()->assertInside();
  adoptNotifier(GXBluetoothService::create(silo()));
  GXASSERT(notifier() != nullptr);
}

// Without a service the answer is false, the same as for no connected devices. The reply is called
// before this returns, after hasConnectedDevices() has released the lock, and an empty reply is
// allowed.
void GXBluetoothServiceAdapter::fetchHasConnectedDevicesWithReply(std::function<void(bool)> reply) {
  GXBluetoothService* service = adaptee();
  const bool has = service != nullptr && service->hasConnectedDevices();
  if (reply) reply(has);
}
