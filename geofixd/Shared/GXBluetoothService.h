// GXBluetoothService: watches the Bluetooth stack and publishes the session
// state, device connections and disconnections, hands-free audio and voice
// command links, the module power and the discovery agent's device events;
// keeps the connected devices and sets or clears the local device's AFH
// channel map for the radio coexistence helper.
//
// Vended as "GXBluetoothService" (adapter GXBluetoothServiceAdapter) in the
// silo "GXBluetoothServiceSilo". On this host the stack is the recorded one
// of platform/bluetooth: the recording named by the daemon setting
// "BluetoothRecording" (a platform path under the root), else powered with
// nothing connected; its timeline starts when the service is made and runs
// on the monotonic clock.
//
// Contract: everything runs in the service's silo under the notifier lock;
// stack callbacks arrive on the silo's queue. Connect (kept) inserts into the
// connected-device map, Disconnect (kept) removes from it; ServiceConnect does
// not add. Audio notifications are not kept.
//
//   GXBluetoothService::doSync([](GXBluetoothService* s) { s->clearAFHSettings(); });
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "geofixd/Shared/GXBluetoothService_Type.h"
#include "platform/bluetooth/Stack.h"

namespace plat {
class RunLoopSource;
namespace bluetooth {
class RecordedStack;
}
}  // namespace plat

class GXBluetoothService : public GXNotifier<GXBluetoothService_Type::Notification,
                                             GXBluetoothService_Type::NotificationData, char, char> {
 public:
  using Block = std::function<void(GXBluetoothService*)>;
  using Clock = std::function<double()>;

  static constexpr size_t kMaxConnectedDevices = 10;
  static constexpr size_t kMaxAFHChannels = 10;
  static constexpr uint32_t kMaxAFHChannel = 78;
  static constexpr int kAFHRefused = 202;

  // Attaches at once; `clock` gives the absolute time of device records.
  GXBluetoothService(std::shared_ptr<GXSilo> silo, std::shared_ptr<plat::bluetooth::Stack> stack,
                     Clock clock = {});
  ~GXBluetoothService() override;
  // The running vended service, or null while none runs.
  static GXBluetoothService* instance(const std::shared_ptr<GXSilo>& silo);
  // The vended service (in the silo): the stack of the recording named by the
  // settings, its timeline played once a second while the service lives.
  static std::unique_ptr<GXBluetoothService> create(const std::shared_ptr<GXSilo>& silo);
  // Runs the block synchronously in the service's silo.
  static void doSync(Block block);

  void shutdown() override;
  void notifyClientsWithData(const GXBluetoothService_Type::Notification& notification,
                             const GXBluetoothService_Type::NotificationData& data, bool store, int32_t client,
                             bool trailing) override;
  std::string notificationName(const GXBluetoothService_Type::Notification& n) override;
  bool registerForNotificationInternal(const GXBluetoothService_Type::Notification&) override { return true; }
  bool unregisterForNotificationInternal(const GXBluetoothService_Type::Notification&) override { return true; }

  bool getPower(bool& powered);
  bool hasConnectedDevices();
  bool hasConnectedDevice(const std::string& address);
  bool hasConnectedDeviceWithName(const std::string& name);
  bool hasConnectedDeviceWithDefaultName(const std::string& defaultName);
  bool hasConnectedDeviceWithClass(uint32_t deviceClass);
  bool hasConnectedDeviceWithType(uint32_t deviceType);
  bool hasConnectedDeviceWithDiscoveryValue(uint32_t value);

  bool setAFHChannelAvoidance(const uint32_t* channels, size_t count);
  bool setAFHChannelAvoidance(const uint8_t (&map)[10]);
  bool clearAFHSettings();
  static bool getAFHBitmapFromIntArray(uint8_t (&map)[10], const uint32_t* channels, size_t count);
  bool scan();

  // Stack callbacks (in the silo).
  void onBluetoothSession(plat::bluetooth::Handle session, int event, int result);
  void onBluetoothService(plat::bluetooth::Handle device, uint32_t mask, int eventType, int specificEvent,
                          int result);
  void onBluetoothDiscoveryAgentStatusEventCallback(plat::bluetooth::Handle agent, int status,
                                                    plat::bluetooth::Handle device, int result);
  void onBluetoothDiscoveryAgentDeviceEventCallback(plat::bluetooth::Handle agent, int eventType,
                                                    plat::bluetooth::Handle device, uint32_t value);
  void onBluetoothLocalDeviceEvent(plat::bluetooth::Handle localDevice, int event);

  plat::bluetooth::Stack& stack() { return *fStack; }

 private:
  void attach();
  void publishConnectedDevices();
  void refreshConnectedDevices(std::vector<GXBluetoothService_Type::Device>& out);
  void initializePowerState();
  // The session's default local device; logs why there is none.
  bool sessionLocalDevice(plat::bluetooth::Handle& local);
  void updatePowerState();
  bool getBluetoothDevice(plat::bluetooth::Handle handle, GXBluetoothService_Type::Device& out);
  template <typename Pred>
  bool anyConnected(Pred pred);
  void scheduleStackTick(std::shared_ptr<plat::bluetooth::RecordedStack> stack, double start);

  std::shared_ptr<plat::bluetooth::Stack> fStack;
  Clock fClock;
  double fStart = 0;
  std::shared_ptr<plat::RunLoopSource> fDpcSource;
  bool fPowered = false;
  plat::bluetooth::Handle fSession = 0;
  plat::bluetooth::Handle fAgent = 0;
  std::map<std::string, GXBluetoothService_Type::Device> fConnectedDevices;
  // Last: callbacks queued in the silo find a destroyed service gone.
  GXWeakFactory<GXBluetoothService> fWeak{this, fSilo};
};

class GXBluetoothServiceProtocol : public virtual GXNotifierServiceProtocol {
 public:
  using Block = GXBluetoothService::Block;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  // Runs the block with the service; answers false.
  virtual bool syncgetDoSync(Block block) = 0;
  virtual void fetchHasConnectedDevicesWithReply(std::function<void(bool)> reply) = 0;

  static const GXIntersiloProtocol& protocol();
};

class GXBluetoothServiceClientProtocol : public virtual GXNotifierServiceClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};

class GXBluetoothServiceAdapter
    : public GXServiceAdapter<GXBluetoothServiceAdapter, GXNotifierServiceAdapter, GXBluetoothServiceProtocol> {
 public:
  static constexpr const char* kSiloName = "GXBluetoothServiceSilo";
  static bool isSupported() { return true; }

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  GXBluetoothService* adaptee() const { return static_cast<GXBluetoothService*>(notifier()); }
  void fetchHasConnectedDevicesWithReply(std::function<void(bool)> reply) override;
};

namespace GXBluetoothService_Type {
class Client : public GXBluetoothService::Client {
 public:
  using GXBluetoothService::Client::Client;
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
    return std::make_unique<Client>("GXBluetoothService", std::move(silo), std::move(callback), context);
  }
};
}  // namespace GXBluetoothService_Type
