// GXDaemonStatus: the daemon-wide status service. It watches the platform for
// the state of the device as a whole and publishes every change as one of its
// own notifications (GXDaemonStatus_Type::Notification), so that no other
// service talks to the platform about these matters:
//
//   Sleep / Wake        system power messages (plat::SystemPower); "will
//                       sleep" is acknowledged at once unless power
//                       keep-alives are held, then when the last one goes
//   Reachability        IPv4 default routes (plat::NetworkReachability)
//   Battery             the power supplies (plat::PowerSupply), from the
//                       first Battery registration on
//   Display, LockScreen, BatterySaverMode, Thermal, AirplaneMode,
//   WirelessModem       state words of system-wide notifications (names below)
//   RestrictedPowerMode "LowPowerMode" of the radio preferences file
//   PushService         GXPushServiceState (no push service on this platform)
//   Linger, PenaltyFree the first registration and the last unregistration of
//                       the requests kRequestLinger / kRequestPenaltyFree
//   Migration           migrationPerformed()
//
// Contract:
// - One process-wide notifier (instance()), made by GXDaemonStatusAdapter's
//   beginService in the silo "GXDaemonStatusSilo", vended as
//   "GXDaemonStatus", never deleted while the daemon runs.
// - Everything of the notifier runs in its silo under fMutex. Platform
//   callbacks arrive on the main thread, assert that they are outside the
//   silo and carry the work in with GXSilo::sync, so an acknowledgement given
//   by a handler reaches the platform before the callback returns. The silo
//   never waits for the main silo.
// - Every publication goes to all registered clients; Reachability, Battery,
//   PenaltyFree, Display, LockScreen, PushService, WirelessModem, Thermal,
//   RestrictedPowerMode and BatterySaverMode are remembered (a later client
//   receives the last value at once; the adapter's fetch operations read it).
// - doSync(block) runs `block` on the notifier in its silo and waits; never
//   call it from the silo itself or from a silo it waits for.
// - The keep-alive transaction "GXDaemonStatus.keepalive" is held exactly
//   while keep-alives are held; "GXDaemonStatus.sleeping" from "will sleep"
//   until the system has powered on (or will not sleep).
//
//   auto client = GXDaemonStatus_Type::Client::create(&onStatus, this, mySilo);
//   client->registerForNotification(GXDaemonStatus_Type::kNotificationReachability);
//   client->registerForNotification(GXDaemonStatus_Type::kRequestLinger);
//   int32_t reach = 0;
//   GXDaemonStatus::doSync([&](GXDaemonStatus* s) { if (s) reach = s->getReachability(); });
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "geofixd/Shared/GXDaemonStatus_Type.h"
#include "platform/value/Value.h"

class GXDaemonStatusInternal;
class GXPushServiceState;
namespace plat {
class NetworkReachability;
class ProcessTransaction;
class WatchedFile;
}  // namespace plat

class GXDaemonStatus : public GXNotifier<GXDaemonStatus_Type::Notification, GXDaemonStatus_Type::NotificationData,
                                         char, char> {
 public:
  static constexpr const char* kServiceName = "GXDaemonStatus";
  // State words: 0 = the screen is not blanked; non-zero = locked; non-zero =
  // battery saver on; the thermal level; non-zero = airplane mode on; the
  // number of hosts tethered over Wi-Fi (a name never posted has no value).
  static constexpr const char* kDisplayNotification = "com.zarvo.homeboard.hasBlankedScreen";
  static constexpr const char* kLockStateNotification = "com.zarvo.homeboard.lockstate";
  static constexpr const char* kBatterySaverNotification = "com.zarvo.system.batterysavermode";
  static constexpr const char* kThermalLevelNotification = "com.zarvo.system.thermallevel";
  static constexpr const char* kAirplaneModeNotification = "com.zarvo.radios.airplanemode";
  static constexpr const char* kTetheringNotification = "com.zarvo.system.internetsharing.wifihosts";
  // The radio preferences file, holding the boolean "LowPowerMode".
  static constexpr const char* kRadioPreferencesPath = "/Library/Preferences/SystemConfiguration/com.zarvo.radios.plist";
  // The change kind of a preferences file change that has been applied.
  static constexpr unsigned kPreferencesNotificationApply = 1u << 1;

  using Block = std::function<void(GXDaemonStatus*)>;

  // Runs inside `silo`; sets up every observation (see the header comment).
  explicit GXDaemonStatus(std::shared_ptr<GXSilo> silo);
  // Runs inside the silo; withdraws every observation.
  ~GXDaemonStatus() override;

  // The running service's notifier (its adapter owns it), or null while the
  // service is not running; `silo` is not used.
  static GXDaemonStatus* instance(const std::shared_ptr<GXSilo>& silo);
  // Through the vendor's proxy; nothing runs when the service is not available.
  static void doSync(const Block& block);
  // isSleeping() of the running service, read from any thread without a hop
  // into the silo (a location fix asks it each time); false while no service
  // runs.
  static bool sleepAnnounced();

  // ---- the template's hooks ----
  // The decimal value ("6" for Reachability).
  std::string notificationName(const GXDaemonStatus_Type::Notification& notification) override;
  // Battery starts the power-source observation (once); the requests publish.
  bool registerForNotificationInternal(const GXDaemonStatus_Type::Notification& notification) override;
  bool unregisterForNotificationInternal(const GXDaemonStatus_Type::Notification& notification) override;

  // ---- queries and commands (in the silo) ----
  int32_t getReachability();
  // `enabled` receives airplane mode now; always true.
  bool getAirplaneMode(bool& enabled);
  bool isSleeping();
  // `connected` receives the push service state; always true.
  bool isPushServiceConnected(bool& connected);
  // The last power-source properties (null before the first update).
  void copyBatteryProperties(plat::ValueRef& properties);
  // Re-reads the radio preferences file.
  bool isRestrictedPowerModeEnabled();
  // Large with a Wi-Fi interface, else Small with a cell provider, else
  // Unavailable. Waits for the Wi-Fi service's silo.
  static GXDaemonStatus_Type::Reachability getMaxReachability();
  // Adds or removes the keep-alive of `client`; false when an add is refused
  // (the system is about to sleep) or a removal finds no keep-alives.
  bool registerPowerKeepAlive(bool add, uint64_t client, const char* text);
  // Publishes Migration.
  void migrationPerformed();

  // The class of reachability flags (plat::NetworkReachability's).
  static GXDaemonStatus_Type::Reachability reachabilityForFlags(uint32_t flags);

  // ---- platform event handlers (in the silo, under the lock) ----
  // `messageType` is a plat::SystemPower::Message; `argument` identifies the
  // power change.
  void onPowerNotification(void* context, uint32_t service, int messageType, int64_t argument);
  void onNetworkReachabilityNotification(plat::NetworkReachability* monitor, uint32_t flags);
  void onDynamicStore();
  void onBatteryNotification(const plat::ValueRef& properties);
  void onDisplayNotification();
  void onLockNotification();
  void onBatterySaverModeNotification();
  void onThermalNotification();
  void onRestrictedPowerMode(unsigned changeKinds);
  void airplaneModeChanged();
  void onPushServiceState(bool connected);

  void registerForBatteryStatusChanges();
  void unregisterForBatteryStatusChanges();
  void registerForRestrictedPowerModeNotifications();
  void unregisterForRestrictedPowerModeNotifications();

  // ---- for tests, in the silo ----
  bool holdsKeepAliveTransaction() const { return keepAliveTransaction != nullptr; }
  bool holdsSleepTransaction() const { return sleepTransaction != nullptr; }
  size_t keepAliveCount() const { return keepAliveClients.size(); }
  bool isRegisteredForBatteryStatus() const { return registeredForBatteryStatus; }

 private:
  // With fMutex held: aboutToSleep and its copy for sleepAnnounced().
  void setAboutToSleep(bool sleeping);
  // In the silo: answers one state-word notification.
  void onSystemNotification(const std::string& name);
  void publishBool(GXDaemonStatus_Type::Notification notification, bool value, bool store);
  void publishInt(GXDaemonStatus_Type::Notification notification, int32_t value, bool store);
  // Reads a state word; logs and answers false when it cannot.
  bool readState(const char* name, uint64_t& state);
  void acknowledgePowerChange(int64_t identifier);

  uint64_t powerNotifier = 0;
  uint32_t powerConnection = 0;
  int32_t reachability = GXDaemonStatus_Type::kReachabilityUnavailable;
  std::unique_ptr<plat::NetworkReachability> reachabilityMonitor;
  uint64_t dynamicStoreToken = 0;
  int32_t thermalLevel = -1;
  uint64_t thermalToken = 0;
  bool registeredForBatteryStatus = false;
  plat::ValueRef batteryProperties;
  GXDaemonStatus_Type::Battery battery{-1.0, false, false, false};
  std::unique_ptr<GXDaemonStatusInternal> radioPreferences;
  std::set<uint64_t> keepAliveClients;
  std::unique_ptr<plat::ProcessTransaction> keepAliveTransaction;
  bool aboutToSleep = false;  // written through setAboutToSleep only
  std::unique_ptr<plat::ProcessTransaction> sleepTransaction;
  int64_t pendingPowerChange = 0;
  double lastWakeTime = 0;
  std::unique_ptr<GXPushServiceState> pushServiceState;
  bool pushServiceConnected = false;
  uint64_t displayToken = 0;
  uint64_t lockStateToken = 0;
  uint64_t batterySaverToken = 0;
  std::unique_ptr<plat::WatchedFile> restrictedPowerPreferences;
  GXWeakFactory<GXDaemonStatus> fWeak{this, fSilo};  // last member
};

// The listener side of GXDaemonStatus.
class GXDaemonStatus_Type::Client : public GXDaemonStatus::Client {
 public:
  using GXDaemonStatus::Client::Client;
  using GXDaemonStatus::Client::registerForNotification;
  using GXDaemonStatus::Client::unregisterForNotification;

  // A client of the vended "GXDaemonStatus" whose callback runs in `silo`.
  // Make and destroy it in `silo`.
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo);

  // Requests go through the same operations as notifications.
  void registerForNotification(GXDaemonStatus_Type::Request request) {
    registerForNotification(static_cast<GXDaemonStatus_Type::Notification>(request));
  }
  void unregisterForNotification(GXDaemonStatus_Type::Request request) {
    unregisterForNotification(static_cast<GXDaemonStatus_Type::Notification>(request));
  }
};

class GXDaemonStatusProtocol : public virtual GXNotifierServiceProtocol {
 public:
  using Block = GXDaemonStatus::Block;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  virtual bool syncgetDoSync(Block block) = 0;
  virtual void fetchIsAirplaneModeEnabledWithReply(std::function<void(bool)> reply) = 0;
  virtual void fetchReachabilityWithReply(std::function<void(int)> reply) = 0;
  virtual void fetchIsBatteryConnectedWithReply(std::function<void(bool)> reply) = 0;
  virtual void fetchWirelessModemClientCountWithReply(std::function<void(int)> reply) = 0;

  static const GXIntersiloProtocol& protocol();
};

class GXDaemonStatusClientProtocol : public virtual GXNotifierServiceClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};
