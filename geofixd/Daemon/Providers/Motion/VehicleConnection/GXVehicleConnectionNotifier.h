// GXVehicleConnectionNotifier: the service "GXVehicleConnectionNotifier"
// (silo "GXVehicleConnectionNotifierSilo") that tells whether the device is
// connected to a vehicle.
//
// Inputs: the in-car integration manager's car-kit status (no such manager
// on this platform: the lookup of "GXCorvelManager" answers none, the status
// stays -1) and the Bluetooth hands-free status from "GXBluetoothService"
// (services connected or disconnected for devices of type 17 or 22, and 16
// with "AllowBTHeadsetDevices"). Each change of the combined status between
// connected and not connected publishes the record (notification 0, kept as
// last data), persists it in the daemon cache as "LastVehicleConnection"
// [start, end] and posts "com.zarvo.geofixd.vehicle.connected" or
// "...disconnected" system-wide (not "connected" when the record it replaces
// was already an open connection).
//
// Without an in-car manager the combination alone could never end a
// connection: once a connection was published, the last counted device
// leaving while the car-kit status is -1 publishes and persists its end.
//
// Hands-free allow-list: vendor prefixes (the first three address octets) of
// car kits, from the cached "bluetooth-carkit-whitelist.plist" in the daemon
// cache directory, else the built-in one under the framework's Support
// folder. Two file updates keep it fresh: the version file
// ("HandsfreeWhitelistVersionDownloadUrl", every 30 days) and, once it
// announces a higher version, the gzip-compressed list
// ("HandsfreeWhitelistDownloadUrl"). No URL is built in: empty settings fetch
// nothing. A decompressed list is bounded (kMaxWhitelistBytes); the cached
// files are owner-only.
//
// In-car confirmation prompt (internal builds only): a counted device
// connecting with no stored answer is queued by kind (vehicular: type 22 or
// on the allow-list) and shown in a user alert (platform/alert) for at most
// 20 s; "Dismiss" stores each shown address in "InVehiclePromptedAddress", so
// it is never queued again; a time-out stores nothing.
//
// Threading: everything in the silo under the notifier's recursive mutex;
// the alert's answer arrives on the main run loop and waits for the silo.
//
//   double start = -1, end = -1;
//   if (!GXVehicleConnectionNotifier::getMostRecentVehicleConnection(start, end)) reply 109;
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "geofixd/Daemon/Providers/Motion/VehicleConnection/GXVehicleConnectionNotifier_Type.h"
#include "geofixd/Shared/GXBluetoothService_Type.h"
#include "geofixd/Shared/GXFileUpdate.h"

class GXFileDownloadHttp;
class GXTimer;
namespace plat {
class RunLoopSource;
namespace alert {
class Alert;
}
}  // namespace plat

class GXVehicleConnectionNotifier
    : public GXNotifier<GXVehicleConnectionNotifier_Type::Notification,
                        GXVehicleConnectionNotifier_Type::NotificationData, char, char> {
 public:
  using ConnectionStatus = GXVehicleConnectionNotifier_Type::ConnectionStatus;
  using Block = std::function<void(GXVehicleConnectionNotifier*)>;

  static constexpr const char* kConnectedNotification = "com.zarvo.geofixd.vehicle.connected";
  static constexpr const char* kDisconnectedNotification = "com.zarvo.geofixd.vehicle.disconnected";
  static constexpr const char* kLastConnectionKey = "LastVehicleConnection";
  static constexpr const char* kPromptedAddressKey = "InVehiclePromptedAddress";
  static constexpr const char* kWhitelistName = "bluetooth-carkit-whitelist.plist";
  static constexpr const char* kWhitelistVersionName = "bluetooth-carkit-whitelist-version.plist";
  static constexpr const char* kBuiltInFolder = "/System/Library/Frameworks/Kinetra.framework/Support";
  static constexpr size_t kMaxWhitelistBytes = 4 * 1024 * 1024;
  static constexpr double kDownloadTimeout = 120;    // s
  static constexpr double kAttachTimeout = 60;       // s
  static constexpr double kPromptTimeout = 20;       // s
  static constexpr double kPromptRetryDelay = 5;     // s
  static constexpr int32_t kTypeHeadset = 16;
  static constexpr int32_t kTypeHandsfree = 17;
  static constexpr int32_t kTypeCarKit = 22;

  struct BTDeviceEntry {
    uint32_t mask = 0;
    int32_t type = 0;
    bool evaluated = false;
  };

  // Inside `silo`; follows the vended "GXBluetoothService", or `bluetooth`
  // when given (a service in the same silo).
  explicit GXVehicleConnectionNotifier(std::shared_ptr<GXSilo> silo, GXNotifierBase* bluetooth = nullptr);
  ~GXVehicleConnectionNotifier() override;

  // Runs `block` with the vended service in its silo and waits; with null when
  // it is not vended. Never from inside its silo.
  static void doSync(const Block& block);
  // The vended service's most recent connection; false when there is none
  // (or the service does not run).
  static bool getMostRecentVehicleConnection(double& start, double& end);

  bool getMostRecentVehicleConnection(GXVehicleConnection& out);

  // ---- inputs (in the silo) ----
  void setCarKitConnectionStatus(ConnectionStatus status);
  void setIsHandsfreeConnected(const GXBluetoothService_Type::Device& device, uint32_t mask, bool connected);
  void updateIsHandsfreeConnected();
  void BTInitialized();
  void setVehicleConnectionStatus(ConnectionStatus carKit, ConnectionStatus handsfree);
  static void postStatusIfNecessary(bool connected, const GXVehicleConnection& previous);
  void onBluetoothNotification(int32_t client, const GXBluetoothService_Type::Notification& notification,
                               const GXBluetoothService_Type::NotificationData& data);

  // ---- allow-list ----
  void loadHandsfreeWhitelist();
  bool loadHandsfreeWhitelist(const std::string& path);
  bool isHandsfreeDevice(const std::string& address) const;
  void onBluetoothWhitelistFileUpdated(GXFileUpdate* update, GXFileUpdate::UpdateStatus status);
  // The readers of outside bytes: an allow-list's version (1 when absent) and
  // prefixes; a version file's version. False for bytes that are no
  // property-list dictionary (or, for the version file, have no version).
  static bool readWhitelist(const uint8_t* bytes, size_t size, int32_t& version, std::set<uint32_t>& prefixes);
  static bool readWhitelistVersion(const uint8_t* bytes, size_t size, int32_t& version);
  // An address's 24-bit prefix; false for fewer than six hexadecimal fields.
  static bool addressPrefix(const std::string& address, uint32_t& prefix);

  // ---- prompt ----
  void showConfirmationDialogIfNeeded();
  // The answer (response flags: the low two bits 0 for "Dismiss").
  void onConfirmationPopupDialogCb(unsigned long flags);
  // Header and message of a prompt of `vehicular` kind for the addresses.
  static std::string promptHeader(bool vehicular);
  static std::string promptMessage(bool vehicular, const std::set<std::string>& addresses);

  // ---- the template ----
  void shutdown() override;
  std::string notificationName(const GXVehicleConnectionNotifier_Type::Notification& notification) override;
  bool registerForNotificationInternal(const GXVehicleConnectionNotifier_Type::Notification& notification) override;
  bool unregisterForNotificationInternal(const GXVehicleConnectionNotifier_Type::Notification&) override {
    return true;
  }

  // ---- inspection (in the silo) ----
  ConnectionStatus carKitStatus() const { return fCarKitStatus; }
  ConnectionStatus handsfreeStatus() const { return fHandsfreeStatus; }
  ConnectionStatus vehicleStatus() const { return fVehicleStatus; }
  const GXVehicleConnection& lastConnection() const { return fLastConnection; }
  const std::map<std::string, BTDeviceEntry>& devices() const { return fDevices; }
  int32_t whitelistVersion() const { return fWhitelistVersion; }
  const std::set<uint32_t>& whitelistPrefixes() const { return fWhitelistPrefixes; }
  const std::map<bool, std::set<std::string>>& pendingPrompts() const { return fPendingPrompts; }
  const std::set<std::string>& promptAddresses() const { return fPromptAddresses; }
  bool isPromptShowing() const { return fPromptAlert != nullptr; }
  bool confirmationEnabled() const { return fConfirmationEnabled; }
  std::string cachedWhitelistPath() const { return fCacheDirectory + kWhitelistName; }
  std::string versionPath() const { return fCacheDirectory + kWhitelistVersionName; }
  std::string compressedDownloadPath() const { return fCacheDirectory + "Download_" + kWhitelistName + ".gz"; }
  std::string decompressedDownloadPath() const { return fCacheDirectory + "Download_" + kWhitelistName; }
  static std::string builtInWhitelistPath();

 private:
  static void onFileUpdateThunk(GXFileUpdate* update, GXFileUpdate::UpdateStatus status, void* context);
  void setupWhitelistUpdates();
  void queueForPrompt(const std::string& address, const BTDeviceEntry& entry);
  void finishPrompt(unsigned long flags);
  void scheduleWhitelistDownload();

  std::map<std::string, BTDeviceEntry> fDevices;
  std::set<uint32_t> fWhitelistPrefixes;
  int32_t fWhitelistVersion = -1;
  std::string fCacheDirectory;
  std::string fWhitelistVersionUrl;
  std::unique_ptr<GXFileDownloadHttp> fWhitelistVersionDownload;
  std::unique_ptr<GXFileUpdate> fWhitelistVersionUpdate;
  double fWhitelistVersionInterval = 2592000;
  std::string fWhitelistUrl;
  std::unique_ptr<GXFileDownloadHttp> fWhitelistDownload;
  std::unique_ptr<GXFileUpdate> fWhitelistUpdate;
  double fWhitelistInterval = 300;
  bool fConfirmationEnabled = false;
  std::shared_ptr<GXTimer> fConfirmationTimer;
  std::shared_ptr<GXTimer> fBluetoothAttachTimer;
  std::shared_ptr<GXTimer> fPromptTimeoutTimer;
  bool fWaitingForBluetooth = true;
  std::map<bool, std::set<std::string>> fPendingPrompts;
  bool fPromptKind = true;
  std::set<std::string> fPromptAddresses;
  std::map<std::string, bool> fPromptedAddresses;
  std::shared_ptr<plat::alert::Alert> fPromptAlert;
  std::shared_ptr<plat::RunLoopSource> fPromptSource;
  bool fAllowHeadsetDevices = false;
  ConnectionStatus fCarKitStatus = GXVehicleConnectionNotifier_Type::kConnectionStatusUnknown;
  ConnectionStatus fHandsfreeStatus = GXVehicleConnectionNotifier_Type::kConnectionStatusUnknown;
  ConnectionStatus fVehicleStatus = GXVehicleConnectionNotifier_Type::kConnectionStatusUnknown;
  GXVehicleConnection fLastConnection;
  GXVehicleConnectionNotifier_Type::NotificationData fLastPublished;
  std::unique_ptr<GXBluetoothService_Type::Client> fBluetoothClient;
  GXWeakFactory<GXVehicleConnectionNotifier> fWeak{this, fSilo};  // last member
};

class GXVehicleConnectionNotifierProtocol : public virtual GXNotifierServiceProtocol {
 public:
  using Block = GXVehicleConnectionNotifier::Block;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  virtual bool syncgetDoSync(Block block) = 0;

  static const GXIntersiloProtocol& protocol();
};

class GXVehicleConnectionNotifierClientProtocol : public virtual GXNotifierServiceClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};
