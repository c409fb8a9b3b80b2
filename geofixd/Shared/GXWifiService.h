// GXWifiService: the daemon's one door to the Wi-Fi manager: power,
// association, link and roam events, wake-on-wireless, device attachment,
// scans by scan type and the device's scan-cache updates, published to
// registered clients as GXWifiService_Type notifications.
//
// Vended as "GXWifiService" (adapter GXWifiServiceAdapter) in the silo
// "GXWifiServiceSilo"; the adapter's one instance is a GXWifiServiceSimulated,
// which behaves exactly like this class while no simulation runs. On this
// host the manager is the recorded radio of platform/wifi: the recording
// named by the daemon setting "WifiRecording" (a platform path under the
// root), else the shipped default; its timeline starts when the service is
// made.
//
// Contract: everything runs in the service's silo under the notifier lock and
// then the internal lock. Each scan type has a fixed option set (channels,
// dwell, passes, ...; "Channel" follows the association and falls back to
// "Normal"), and the radio sees only the channels of the set. startScan
// queues (at most 6 waiting), one scan runs at a time; each completion posts
// "Scan" (kept), "ScanError" or "ScanErrorBusy", each with
// the scan's type. After error 6 new requests are refused for 10 s.
// Scan-cache updates arrive only while no own scan runs; one within 4 s of
// the last accepted one is held back from "Scan" clients and posted as
// "UnthrottledScan" when someone registered for it. "WoW" is kept;
// "Available", "Power", "ScanReady", "LinkStatus", "Roam" and
// "TrackingAvailable" are not.
//
// Background work of the device: clients of "ScanCache" (13) register with
// {rate, active}; the first switches the device's scan buffer on, the fastest
// rate is programmed as a dynamic profile, and while a client wants "active"
// three placeholder entry networks keep background scanning alive (never
// together with real networks). Buffer batches pass the checks (duplicates,
// bad records) and post "ScanCache". Region monitoring programs entry and
// exit networks (setBackgroundScanNetworks); found posts "BgEntry" with the
// results in getBackgroundScanResults, lost posts "BgExit". A manager restart
// reconnects and programs the lists again; a failed device list is read
// again once, 5 s later (a silo timer on the platform clock).
//
// With "FenceWifiScannerEnabled" the lists go to the fence scanner instead:
// while Wi-Fi is powered and tracking is available it holds the no-idle-sleep
// assertion "com.zarvo.geofixd.GXWifiServiceScanner", scans every interval /
// intermediate scans seconds from a repeating silo timer, and decides entry
// and exit itself with hysteresis. Neither the timer nor the assertion is
// released by shutdown.
//
//   GXWifiService::doSync([](GXWifiService* s) { s->startScan(GXWifiService_Type::kScanTypeNormal, false, false); });
//   // after "Scan": s->getScanResults(results, time);
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <unordered_map>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "geofixd/Shared/GXWifiService_Type.h"
#include "platform/value/Value.h"
#include "platform/wifi/Recording.h"

class GXTimer;
namespace plat {
class PowerAssertion;
}
class GXWifiService
    : public GXNotifier<GXWifiService_Type::Notification, GXWifiService_Type::NotificationData, char,
                        GXWifiService_Type::RegInfo> {
 public:
  using Block = std::function<void(GXWifiService*)>;
  using Clock = std::function<double()>;

  struct ScanRequest {
    GXWifiService_Type::ScanType type;
    bool isLowPriorityScan;
    bool isPassiveScan;
  };

  static constexpr size_t kMaxPendingScans = 6;
  static constexpr double kScanRunningInterval = 3.0;
  static constexpr double kCoolingOffInterval = 10.0;

  // `clock` gives the reference time (a test passes its own); the radio's
  // timeline is seconds since construction on that clock, and without one on
  // the monotonic clock, so that setting the system time neither replays nor
  // skips what the radio does.
  GXWifiService(std::shared_ptr<GXSilo> silo, plat::wifi::Recording recording, Clock clock = {});
  ~GXWifiService() override;
  // The running service's instance (its adapter owns it), or null.
  static GXWifiService* instance(const std::shared_ptr<GXSilo>& silo);
  // A new service for the adapter, in `silo`, from the settings.
  static std::unique_ptr<GXWifiService> create(const std::shared_ptr<GXSilo>& silo);
  // Runs the block synchronously in the service's silo.
  static void doSync(Block block);

  std::string notificationName(const GXWifiService_Type::Notification& n) override;
  using GXNotifier::registerForNotification;
  bool registerForNotification(int32_t client, const GXWifiService_Type::Notification& notification,
                               const GXWifiService_Type::RegInfo& info) override;
  bool unregisterForNotification(int32_t client, const GXWifiService_Type::Notification& notification) override;
  bool registerForNotificationInternal(const GXWifiService_Type::Notification&) override { return true; }
  bool unregisterForNotificationInternal(const GXWifiService_Type::Notification&) override { return true; }
  void shutdown() override;

  bool hasWifiInterface();
  bool hasWifiDevice() { return hasWifiInterface(); }
  virtual bool isSimulationActive() { return false; }
  virtual bool getPower(bool& power);
  bool isAssociated();
  bool getAssociatedNetwork(GXWifiService_Type::AccessPoint& ap);
  virtual bool startScan(GXWifiService_Type::ScanType type, bool isLowPriorityScan, bool isPassiveScan);
  virtual void getScanResults(GXWifiService_Type::AccessPointVector& out, double& time);
  void getScanStats(GXWifiService_Type::ScanStats& out, bool reset);
  size_t pendingScanCount();

  // Applies the recording's power, link and roam events up to the current
  // radio time; the service's timer calls it, tests may too.
  void advanceRadio();

  // The option set handed to the device for a scan type: "Channel" falls
  // back to "Normal" while no association is known; null for types above 15
  // (ERROR) or a set that could not be built. The set is shared: the caller
  // may only read it.
  plat::ValueRef toWifiDeviceOptions(GXWifiService_Type::ScanType type);
  // A new option dictionary (channels end with -1; null `channels`: every
  // channel), or null when it cannot be built.
  static plat::ValueRef createScanOptions(int numScans, int scanType, int phyMode, const int* channels,
                                          int dwellTime, int maxAge, bool lowPriority);
  // Whether two scans saw sufficiently different access points.
  static bool areWifisDifferent(const GXWifiService_Type::AccessPointVector& a,
                                const GXWifiService_Type::AccessPointVector& b);
  bool isWifiTrackingAvailable() const { return fIsWifiTrackingAvailable; }
  // Switches the device's power; the device then reports the change ("Power").
  bool setPower(bool power);
  // The first network the device hosts; false without one.
  bool getHostedNetwork(GXWifiService_Type::AccessPoint& ap);
  // Asks the manager to quiesce (true) or resume (false) Wi-Fi, later, in
  // the service's silo.
  void quiesceWifi(bool quiesce);
  bool isWifiQuiesced();
  // The device's supported channels: up to 14 with `want24`, above 14 with
  // `want5`; bad entries are reported and skipped.
  void getSupportedChannels(std::vector<int>& out, bool want24, bool want5);
  // Recorded only; no scan path consults it.
  void isAvoidActiveScans(bool avoid);

  // ---- scan buffer and background scan networks ----
  // The placeholder entry networks' initial MACs: unicast, globally
  // administered, one vendor prefix.
  static const char* const kDummyNetworkMacs[3];
  struct WsbStatus {
    int32_t state = 0;
    int32_t rate = 3600;
    bool haveActive = false;
    bool isDummyScan = false;
    uint64_t networks = 0;
    std::string dummyMacs[3];
  };
  WsbStatus wsbStatus();
  virtual void getWsbResults(GXWifiService_Type::AccessPointVector& out, double& time);
  virtual void getBackgroundScanResults(GXWifiService_Type::AccessPointVector& out, double& time);
  void setBackgroundScanNetworks(const GXWifiService_Type::AccessPointVector& entry,
                                 const GXWifiService_Type::AccessPointVector& exit);
  void clearExitAndEntryScanNetworks(bool resetCount);
  // The caller holds the notifier lock.
  void setExitAndEntryScanNetworks(const GXWifiService_Type::AccessPointVector& entry,
                                   const GXWifiService_Type::AccessPointVector& exit);
  void setEntryScanNetworks(const GXWifiService_Type::AccessPointVector& entry);
  void setExitScanNetworks(const GXWifiService_Type::AccessPointVector& exit);
  void setBackgroundExitScanCount(int count);
  // The manager's background-scan-cache handler.
  void onScanBufferResults(const std::vector<plat::wifi::BufferRecord>* results);
  // The recorded manager and device, for tests to read what they were given.
  const plat::wifi::RecordedRadio& radio() const { return fRadio; }

  // ---- the fence Wi-Fi scanner ----
  bool startScanner();
  bool stopScanner();
  void resetScanner();
  void setScannerEntryScanNetworks(const GXWifiService_Type::AccessPointVector& entry);
  void setScannerExitScanNetworks(const GXWifiService_Type::AccessPointVector& exit);
  void onScanPingTimer();
  void processScan(const GXWifiService_Type::AccessPointVector& list);
  bool isScannerAsserting();
  // The ping timer's interval; 0 before it exists.
  double scannerPingInterval();

  // Converts one network record; false for an invalid network.
  static bool getAccessPoint(const plat::wifi::Network& net, GXWifiService_Type::AccessPoint& ap, double now);
  static bool isValidMac(const std::string& mac);

  // The Wi-Fi tracking capability is read once per process; tests that need
  // a setting of their own forget the value read before.
  static void resetWifiTrackingCapabilityForTesting();

 protected:
  double now() const { return fClock(); }
  BasicMutex fInternalLock;

 private:
  void createScanOptions();
  void createScanOptionsChannel();
  void checkWifiTrackingAvailable();
  void onResumeScan();
  void onWowStateChanged();
  void onScanCacheUpdate(const plat::wifi::Scan& update);
  void logWifiScanResult(const GXWifiService_Type::AccessPointVector& results, GXWifiService_Type::ScanType type,
                         bool wasIgnored);
  void setScanUpdateHandler(bool set) { fScanUpdateHandlerSet = set && !fWifiScannerEnable; }
  void onPowerChanged();
  // `linkDown` and `involuntary`: what the link event reports.
  void onLinkChanged(bool linkDown, bool involuntary);
  // `network`: the record the device reports for the new BSSID.
  void onBssidChanged(const plat::wifi::Network& network);
  void queryAssociatedNetwork();
  bool hasDevice() const { return fDeviceName.has_value(); }
  void connectDevice();
  void onDeviceAttached(const std::string& interfaceName);
  void allocateWifiManager();
  void onManagerRestart();
  void registerWsb(bool isReg);
  void turnOnWsb();
  void turnOffWsb();
  void setCacheState(bool on, int channels);
  bool createBackgroundNetworks(const GXWifiService_Type::AccessPointVector& list,
                                std::optional<std::vector<plat::wifi::BackgroundNetwork>>& out, bool isEntry);
  bool createBackgroundNetwork(const GXWifiService_Type::AccessPoint& ap, plat::wifi::BackgroundNetwork& out,
                               bool isEntry);
  void setBackgroundScanNetworksInternal();
  void onBackgroundScanNetworks(const std::vector<plat::wifi::Network>* networks);
  void programDummyNetworks(bool turnOn);
  bool replaceMatchingNetworks(const std::vector<plat::wifi::Network>* networks);
  void onBackgroundScanSuspendResume(bool suspended);
  void onScannerScanComplete(const plat::wifi::Scan* scan, int error, GXWifiService_Type::ScanType type);
  void setScannerNetworks(const GXWifiService_Type::AccessPointVector& list, bool entry);
  void performPendingScans();
  void onScanComplete(const plat::wifi::Scan* scan, GXWifiService_Type::ScanType type);
  void addAccessPoints(const std::vector<plat::wifi::Network>& results, double maxAge,
                       GXWifiService_Type::AccessPointVector& out);
  void incrementScan(int type);
  void post(GXWifiService_Type::Notification n, const GXWifiService_Type::NotificationData& d, bool store);
  double radioTime() const { return fRadioClock() - fRadioStart; }
  void scheduleRadioTick();

  Clock fClock;
  Clock fRadioClock;
  plat::wifi::RecordedRadio fRadio;
  // The device's interface name while a device is held.
  std::optional<std::string> fDeviceName;
  double fRadioStart = 0;
  double fRadioApplied = -1;
  bool fRadioStarted = false;
  bool fShutdown = false;
  bool fPassiveScansOnly = false;
  bool fWifiDataCollection = false;
  bool fLogWifiScanResults = true;
  double fMaxAge = 5.0;
  std::deque<ScanRequest> fPendingScans;
  double fBusyStartTime = -1;
  double fScanStartTime = 0;
  bool fScanInFlight = false;
  GXWifiService_Type::ScanType fScanResultsType = GXWifiService_Type::kScanTypeNone;
  double fScanResultsTime = 0;
  GXWifiService_Type::AccessPointVector fScanResults;
  bool fIsWifiPowered = false;
  GXWifiService_Type::AssociationState fAssociationState;
  double fLastScanErrorTime;
  int32_t fLastScanError = 0;
  GXWifiService_Type::ScanStats fScanStats;
  double fLastCachedScanTime;
  bool fScanUpdateHandlerSet = true;
  bool fIsWifiTrackingAvailable = false;
  bool fTrackingChecked = false;
  bool fQuiesced = false;
  bool fAvoidActiveScans = false;
  int fScanIterations = 1;
  int fScanDwellTime = 110;
  // One option set per scan type, indexed by the type's value; null when
  // its build failed ("Channel": while no association is known).
  plat::ValueRef fScanOptions[GXWifiService_Type::kScanTypeCount];
  plat::ValueRef fScanTypePassive;
  plat::ValueRef fScanTypeActive;

  // Scan buffer and background scan networks.
  int32_t fWsbState = 0;
  int32_t fWsbRate = 3600;
  bool fWsbHaveActive = false;
  bool fIsDummyScan = false;
  uint64_t gfNetworks = 0;
  std::string fDummyNetworkMacs[3];
  int32_t fDummyMatchCount = 0;
  uint64_t fWsbClientCount = 0;
  bool fWsbHandlerSet = false;
  bool fBackgroundScanHandlerSet = false;
  bool fDeviceListRetried = false;
  std::optional<std::vector<plat::wifi::BackgroundNetwork>> fEntryNetworks;
  std::optional<std::vector<plat::wifi::BackgroundNetwork>> fExitNetworks;
  double fBackgroundScanResultsTime = 0;
  GXWifiService_Type::AccessPointVector fBackgroundScanResults;
  double fWsbResultsTime = 0;
  GXWifiService_Type::AccessPointVector fWsbResults;
  double fBgScanSuspendTime = -1;

  // The fence Wi-Fi scanner.
  bool fWifiScannerEnable = false;
  int32_t fWifiScannerEnterHystr = 1;
  int32_t fWifiScannerExitHystr = 3;
  int32_t fWifiScannerSecondsBetweenWifiScans = 45;
  int32_t fWifiScannerOverScan = 1;
  int32_t fWifiScannerShowUINotifications = 0;
  // Hashed: a scan of hundreds of access points looks each up three times.
  std::unordered_map<std::string, GXWifiService_Type::AccessPoint> fScannerEntryNetworks;
  std::unordered_map<std::string, GXWifiService_Type::AccessPoint> fScannerExitNetworks;
  struct ScannerState {
    std::unordered_map<std::string, bool> macs;
    int32_t entryCount = 0;
    int32_t exitCount = 0;
    double lastProcessTime = 0;
  } fScannerState;
  std::unique_ptr<plat::PowerAssertion> fPowerAssertionId;
  std::shared_ptr<GXTimer> fScannerPingTimer;
  // Last: later blocks in the silo and the timers find a destroyed service gone.
  GXWeakFactory<GXWifiService> fWeak{this, fSilo};
};

class GXWifiServiceProtocol : public virtual GXNotifierServiceProtocol {
 public:
  using Block = GXWifiService::Block;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  // Runs the block with the service; answers false.
  virtual bool syncgetDoSync(Block block) = 0;
  virtual void fetchIsAssociatedWithReply(std::function<void(bool)> reply) = 0;
  // True when the power can be read and is on.
  virtual void fetchIsWifiAvailableWithReply(std::function<void(bool)> reply) = 0;

  static const GXIntersiloProtocol& protocol();
};

class GXWifiServiceClientProtocol : public virtual GXNotifierServiceClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};

class GXWifiServiceAdapter
    : public GXServiceAdapter<GXWifiServiceAdapter, GXNotifierServiceAdapter, GXWifiServiceProtocol> {
 public:
  static constexpr const char* kSiloName = "GXWifiServiceSilo";
  static bool isSupported() { return true; }

  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  GXWifiService* adaptee() const { return static_cast<GXWifiService*>(notifier()); }
  void fetchIsAssociatedWithReply(std::function<void(bool)> reply) override;
  void fetchIsWifiAvailableWithReply(std::function<void(bool)> reply) override;
};

namespace GXWifiService_Type {
class Client : public GXWifiService::Client {
 public:
  using GXWifiService::Client::Client;
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
    return std::make_unique<Client>("GXWifiService", std::move(silo), std::move(callback), context);
  }
};
}  // namespace GXWifiService_Type
