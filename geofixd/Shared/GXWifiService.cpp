/*
 * Serves Wi-Fi scans, association state and the entry or exit of monitored networks to notifier
 * clients, working from a recorded radio. A one-second tick replays what the recording did since
 * the last tick through handlers that update state and post notifications. Requested scans take
 * another path: a queue, one scan at a time, and a completion delivered later on the silo. Entry
 * and exit come from the radio's background reports or, with the fence scanner enabled, from
 * periodic scans of its own. Where both locks are taken, fMutex comes before fInternalLock;
 * closures queued on the silo check a weak reference first.
 */
#include "geofixd/Shared/GXWifiService.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXServiceInstance.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/GXUserNotice.h"
#include "geofixd/Shared/GXWifiServiceSimulated.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "platform/clock/Clock.h"
#include "platform/power/PowerAssertion.h"
#include "platform/value/SaturatingCast.h"

using namespace GXWifiService_Type;

namespace {
// The Wi-Fi tracking capability, read by the first service of the process.
std::mutex gTrackingCapabilityMutex;
// Empty means not read yet, which differs from a stored false. checkWifiTrackingAvailable fills it
// once and reuses it for later services, until resetWifiTrackingCapabilityForTesting empties it.
std::optional<bool> gTrackingCapability;

// The reference-clock value of 1970-01-01: no error yet.
constexpr double kNoErrorTime = -978307200.0;
// onScanComplete treats two errors apart: 16, logged as EBUSY, opens a busy spell and lifts any
// cooling-off, while 6 starts the interval in which startScan refuses requests. Other non-zero
// codes are reported and counted, nothing more.
constexpr int kErrorBusy = 16;
constexpr int kErrorCoolingOff = 6;
// Seconds. A cache update closer than this to the last accepted one goes to unthrottled listeners
// alone; one exactly 4.0 seconds later passes, as the test is strict.
constexpr double kCacheThrottleInterval = 4.0;
constexpr int kScanTypeValueActive = 1;
constexpr int kScanTypeValuePassive = 2;
// The SCAN_PHY_MODE values. The second goes with the 5 GHz harvest sets and the exhaustive set;
// the other sets use the first, kScanTypePassiveExhaustive included, although it lists no
// channels.
constexpr int kPhyMode24 = 14;
constexpr int kPhyModeAll = 30;

// Channel lists, each ended by -1.
constexpr int kChannels1611[] = {1, 6, 11, -1};
// Together with kChannels1611 this covers channels 1 to 13 once each (3 + 10 = 13), the same
// channels as kChannels24All. The stage pair and the 2 GHz harvest pair split their work this way,
// so a channel moved out of one list has to go into the other.
constexpr int kChannels24Rest[] = {2, 3, 4, 5, 7, 8, 9, 10, 12, 13, -1};
constexpr int kChannels24All[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, -1};
constexpr int kChannels5Set1[] = {36, 40, 44, 48, 52, 56, 60, 64, -1};
constexpr int kChannels5Set2[] = {100, 104, 108, 112, 116, 120, 124, -1};
constexpr int kChannels5Set3[] = {128, 132, 136, 140, 149, 153, 157, 161, 165, -1};

// Indexed by ScanType, so the order has to follow that enum. An entry left out would be a null
// pointer, and createScanOptions would hand it to a %s when that set fails.
const char* const kOptionMemberNames[kScanTypeCount] = {
    "fScanOptionsHarvest2GhzSet1", "fScanOptionsHarvest2GhzSet2", "fScanOptionsHarvest5GhzSet1",
    "fScanOptionsHarvest5GhzSet2", "fScanOptionsHarvest5GhzSet3", "fScanOptionsCached",
    "fScanOptionsLowPriority",     "fScanOptionsChannel",         "fScanOptionsFast",
    "fScanOptionsStage1",          "fScanOptionsStage2",          "fScanOptionsThorough",
    "fScanOptionsNormal",          "fScanOptionsExhaustive",      "fScanOptionsPassive",
    "fScanOptionsPassiveExhaustive"};

// The channel list of an option set; false when it lists none (every channel).
bool optionChannels(const plat::ValueRef& options, std::vector<int32_t>& out) {
  out.clear();
  plat::ValueRef list = options ? options->entry("SCAN_CHANNELS") : nullptr;
  // No list and an empty list differ. Without SCAN_CHANNELS the callers pass null to the radio and
  // the scan is not limited; an array with no readable entry returns true with an empty vector, a
  // scan limited to no channel.
  if (!list || !list->is(plat::Kind::Array)) return false;
  for (const plat::ValueRef& entry : list->elements()) {
    plat::ValueRef number = entry && entry->is(plat::Kind::Dictionary) ? entry->entry("CHANNEL") : nullptr;
    int32_t channel = 0;
    if (number && number->numberAs(channel)) out.push_back(channel);
  }
  return true;
}
}  // namespace

// An injected clock drives both times. Without one, fClock gives reference time for timestamps and
// intervals, while fRadioClock gives the platform clock's time for the replay. fClock copies the
// argument and fRadioClock moves it, so fClock has to stay the earlier member of the class.
GXWifiService::GXWifiService(std::shared_ptr<GXSilo> silo, plat::wifi::Recording recording, Clock clock)
    : GXNotifier("GXWifiService", silo),
      fInternalLock("GXWifiService internal state", true, silo),
      fClock(clock ? clock : Clock(&GXCommonGetCurrentReferenceTime)),
      fRadioClock(clock ? std::move(clock) : Clock([] {
        return std::chrono::duration<double>(plat::Clock::now().time_since_epoch()).count();
      })),
      fRadio(std::move(recording)),
      fLastScanErrorTime(kNoErrorTime),
      fLastCachedScanTime(kNoErrorTime) {
  // Copied per service because replaceMatchingNetworks gives a matched dummy a new address; the
  // constants stay as the starting values.
  for (int i = 0; i < 3; ++i) fDummyNetworkMacs[i] = kDummyNetworkMacs[i];
  auto settings = GXDaemonSettings::instance();
  settings->get("WifiServiceLogScanResults", fLogWifiScanResults, -1);
  settings->get("fWifiDataCollection", fWifiDataCollection, -1);
  settings->get("FenceWifiScannerEnabled", fWifiScannerEnable, -1);
  settings->get("FenceWifiScannerEntryHysteresis", fWifiScannerEnterHystr, -1);
  settings->get("FenceWifiScannerExitHysteresis", fWifiScannerExitHystr, -1);
  settings->get("FenceWifiScannerScanInterval", fWifiScannerSecondsBetweenWifiScans, -1);
  settings->get("FenceWifiScannerNumIntermediateScans", fWifiScannerOverScan, -1);
  settings->get("FenceWifiScannerShowUINotifications", fWifiScannerShowUINotifications, -1);
  GXLOG("Wifi", kGXLogStatus, "dCOLLECT: fLogWifiScanResults, %d\n", fLogWifiScanResults);
  GXLOG("Wifi", kGXLogStatus, "dCOLLECT: fWifiDataCollection, %d\n", fWifiDataCollection);
  GXLOG("Wifi", kGXLogStatus, "dCOLLECT: fWifiScannerEnable, %d\n", fWifiScannerEnable);
  GXLOG("Wifi", kGXLogStatus, "dCOLLECT: fWifiScannerEnterHystr, %d\n", fWifiScannerEnterHystr);
  GXLOG("Wifi", kGXLogStatus, "dCOLLECT: fWifiScannerExitHystr, %d\n", fWifiScannerExitHystr);
  GXLOG("Wifi", kGXLogStatus, "dCOLLECT: fWifiScannerSecondsBetweenWifiScans, %d\n", fWifiScannerSecondsBetweenWifiScans);
  GXLOG("Wifi", kGXLogStatus, "dCOLLECT: fWifiScannerOverScan, %d\n", fWifiScannerOverScan);
  GXLOG("Wifi", kGXLogStatus, "dCOLLECT: fWifiScannerShowUINotifications, %d\n", fWifiScannerShowUINotifications);
  // startScanner divides by this count. With 60 seconds between scans, 3 gives a timer of 20
  // seconds, 0 would give an infinite one and -3 a negative one, so values below one become 1.
  if (fWifiScannerOverScan <= 0) {
    GXLOG_ERROR("dCOLLECT: fWifiScannerOverScan can't be zero, or less than zero, %d\n", fWifiScannerOverScan);
    fWifiScannerOverScan = 1;
  }
  std::string blocked;
  settings->get("WifiBlackListedAp", blocked, -1);
  // Holds one address, which addAccessPoints compares as a whole string: a setting that listed
  // several would match none of them.
  blackListedAccessPoints() = blocked;
  GXLOG("Wifi", kGXLogStatus, "WIFI: gBlackListedAP = %s\n", blocked.c_str());
  settings->get("WifiMaxAge", fMaxAge, -1);
  settings->get("WifiPassiveScansOnly", fPassiveScansOnly, -1);
  if (fPassiveScansOnly) GXLOG("Wifi", kGXLogWarning, "forcing to use passive WiFi scans only\n");
  for (const std::string& p : fRadio.recording().problems) GXLOG_ERROR("WIFI: recording entry skipped, %s\n", p.c_str());
  fRadioStart = fRadioClock();
  // The recording time up to which events have been applied. Power, link and wake-on-wireless
  // state are read as of this time, so it has to be set before the device is connected below.
  fRadioApplied = 0;
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  // The order of these steps matters. The option sets need fMaxAge, read above;
  // checkWifiTrackingAvailable reads the power of the device that allocateWifiManager found;
  // startScanner then asks whether tracking is available.
  createScanOptions();
  allocateWifiManager();
  checkWifiTrackingAvailable();
  startScanner();
}

GXWifiService::~GXWifiService() = default;

// Takes the device from the current list, at construction, after a manager restart and in its own
// retry. A device already held is forgotten first together with two handler flags, so that
// connectDevice starts afresh. A list that cannot be copied leads to one retry; a list without a
// device does not, and an attach event can still bring one in.
void GXWifiService::allocateWifiManager() {
  if (fDeviceName) {
    GXLOG("Wifi", kGXLogStatus, "Free fWifiDevice, %p\n", static_cast<const void*>(fDeviceName->c_str()));
    fDeviceName.reset();
    fScanUpdateHandlerSet = false;
    fBackgroundScanHandlerSet = false;
  }
  // The recorded manager is one object for the service's life: "connecting"
  // again forgets the device and reads the device list afresh.
  if (!fRadio.copyDeviceList()) {
    GXLOG("Wifi", kGXLogWarning, "WIFI: could not copy the list of wifi devices\n");
    // One retry for the life of the service: nothing here clears the flag, so a second failure,
    // even after a later restart, leaves it to an attach event to bring the device.
    if (fDeviceListRetried) return;
    fDeviceListRetried = true;
    fSilo->afterIntervalAsync(5.0, [this, weak = fWeak.weak()] {
      if (!weak.get()) return;
      GXMutexGuard guard(fMutex);
      GXMutexGuard internal(fInternalLock);
      if (fShutdown) return;
      // An attach event may have connected a device during the five seconds. Going on would drop
      // that device and connect it a second time.
      if (hasDevice()) {
        GXLOG("Wifi", kGXLogStatus, "WIFI: Retrieved wifi interface before timer expired\n");
        return;
      }
      GXLOG("Wifi", kGXLogStatus, "WIFI: timer expired, try again to retrieve wifi interface\n");
      allocateWifiManager();
    });
    return;
  }
  // A device that attached after the start is in the list from then on.
  std::optional<std::string> device = fRadio.interfaceAt(fRadioApplied);
  if (!device) {
    GXLOG("Wifi", kGXLogWarning, "no WiFi devices found\n");
    return;
  }
  fDeviceName = std::move(device);
  connectDevice();
}

// Power and association are read first for the device still held, and allocateWifiManager then
// reads them again for the one it connects. The background networks go last, from the copies kept
// in fEntryNetworks and fExitNetworks, so clients need not set them again after a restart.
void GXWifiService::onManagerRestart() {
  GXLOG("Wifi", kGXLogWarning, "WiFi manager server restarted, service, %p\n", static_cast<void*>(this));
  fRadio.managerRestarted();
  if (!hasDevice()) GXLOG("Wifi", kGXLogWarning, "Failed to query power state\n");
  else fIsWifiPowered = fRadio.powerAt(fRadioApplied);
  queryAssociatedNetwork();
  if (!hasDevice()) GXLOG("Wifi", kGXLogWarning, "Failed to query associated network\n");
  allocateWifiManager();
  setBackgroundScanNetworksInternal();
}

// Runs for a device taken from the list or from an attach event, after fDeviceName is set. It
// reads the state of the radio as of fRadioApplied and posts wake-on-wireless alone; availability
// and power are left to onDeviceAttached.
void GXWifiService::connectDevice() {
  GXLOG("Wifi", kGXLogStatus, "wifi interface is %s\n", fDeviceName->c_str());
  // The fence scanner decides entry and exit itself: the device's cache
  // updates and the manager's background reports stay off then.
  if (!fWifiScannerEnable) {
    GXLOG("Wifi", kGXLogStatus, "Registering for WiFi manager background notifications\n");
    setScanUpdateHandler(true);
    fBackgroundScanHandlerSet = true;
  } else {
    setScanUpdateHandler(false);
  }
  fScanInFlight = false;
  fIsWifiPowered = fRadio.powerAt(fRadioApplied);
  GXLOG("Wifi", kGXLogStatus, "queried wifi state is, %d\n", fIsWifiPowered);
  queryAssociatedNetwork();
  GXLOG("Wifi", kGXLogStatus, "queried wifi association network, mac, %s, ssid, %s, channel, %d\n",
        fAssociationState.accessPoint.mac.c_str(), fAssociationState.accessPoint.ssid.c_str(),
        fAssociationState.accessPoint.channel);
  onWowStateChanged();
  createScanOptionsChannel();
  // A new device inherits no cooling-off. kNoErrorTime lies about 31 years before reference time
  // 0, so with a present-day clock startScan finds a difference far beyond its interval.
  fLastScanErrorTime = kNoErrorTime;
  fLastScanError = 0;
}

GXWifiService* GXWifiService::instance(const std::shared_ptr<GXSilo>& silo) {
  (void)silo;
  return GXServiceInstance<GXWifiService>::get();
}

// A recording that cannot be loaded is logged and replaced by a default one, so the caller gets a
// service either way and learns of the failure from the log alone.
std::unique_ptr<GXWifiService> GXWifiService::create(const std::shared_ptr<GXSilo>& silo) {
  std::string path;
  GXDaemonSettings::instance()->get("WifiRecording", path, -1);
  plat::wifi::Recording rec;
  plat::StatusOr<plat::wifi::Recording> loaded = plat::wifi::loadRecording(path);
  if (!loaded.ok()) {
    GXLOG_ERROR("WIFI: no recording, %s\n", loaded.status().message().c_str());
  } else {
    rec = *std::move(loaded);
    if (!rec.fallbackReason.empty()) GXLOG("Wifi", kGXLogWarning, "WIFI: %s\n", rec.fallbackReason.c_str());
  }
  // The vended service is the simulated one, which passes every call through
  // to the real one while no simulation runs.
  std::unique_ptr<GXWifiService> s = std::make_unique<GXWifiServiceSimulated>(silo, std::move(rec));
  // The tick is started here and not by the constructor: a service built directly moves through
  // its recording only when advanceRadio or setPower is called.
  s->scheduleRadioTick();
  return s;
}

// Without a proxy for the service the block is dropped without running, and the caller is not
// told.
void GXWifiService::doSync(Block block) {
  if (auto proxy = GXServiceVendor::proxyForService("GXWifiService"))
    proxy->syncget(&GXWifiServiceProtocol::syncgetDoSync, GXWifiServiceProtocol::Block(std::move(block)));
}

std::string GXWifiService::notificationName(const GXWifiService_Type::Notification& n) { return std::to_string(static_cast<int>(n)); }

// fShutdown is set under the internal lock before the queues and option sets are released, so a
// closure that gets the lock later sees the flag before it could use them. The lock is given up
// before the base class shuts down, which therefore does not run inside it.
void GXWifiService::shutdown() {
  {
    GXMutexGuard internal(fInternalLock);
    fShutdown = true;
    fPendingScans.clear();
    fEntryNetworks.reset();
    fExitNetworks.reset();
    for (plat::ValueRef& options : fScanOptions) options.reset();
    fScanTypePassive.reset();
    fScanTypeActive.reset();
  }
  GXNotifier::shutdown();
}

// Each run schedules the next after its own work, so ticks cannot pile up; they come a second
// apart plus the time the replay took. A late tick loses nothing, because advanceRadio covers the
// whole span since the last one. The chain ends when the service is gone or shut down.
void GXWifiService::scheduleRadioTick() {
  fSilo->afterIntervalAsync(1.0, [this, weak = fWeak.weak()] {
    if (!weak.get() || fShutdown) return;
    advanceRadio();
    scheduleRadioTick();
  });
}

void GXWifiService::post(GXWifiService_Type::Notification n, const NotificationData& d, bool store) {
  notifyClientsWithData(n, d, store, -1, false);
}

bool GXWifiService::hasWifiInterface() {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  return !fShutdown && hasDevice();
}

// True says that the power state is known, not that the power is on. On false `power` is left as
// the caller had it.
bool GXWifiService::getPower(bool& power) {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  if (fShutdown) {
    GXLOG("Wifi", kGXLogWarning, "fDpcSource is NULL - shutting down?\n");
    return false;
  }
  if (!hasDevice()) {
    GXLOG("Wifi", kGXLogWarning, "no device / manager, %p, %p\n", nullptr, nullptr);
    return false;
  }
  power = fIsWifiPowered;
  return true;
}

bool GXWifiService::setPower(bool power) {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  // What the radio did until now comes first: the switch is the latest event.
  advanceRadio();
  // Tested after the replay, which may itself have attached a device or lost it in a manager
  // restart.
  if (!hasDevice() || fShutdown) {
    GXLOG("Wifi", kGXLogWarning, "no wifi interface available\n");
    return false;
  }
  fRadio.setPower(power, fRadioApplied);
  // The device reports its new state like any power change.
  onPowerChanged();
  return true;
}

// The recorded network passes through getAccessPoint like a scan result, so an invalid record
// gives false although `ap` has been overwritten by then.
bool GXWifiService::getHostedNetwork(AccessPoint& ap) {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  if (!hasDevice() || fShutdown) {
    GXLOG("Wifi", kGXLogWarning, "no device / manager\n");
    return false;
  }
  const std::optional<plat::wifi::Network>& hosted = fRadio.recording().hosted;
  if (!hosted) return false;
  return getAccessPoint(*hosted, ap, now());
}

// The flag changes later, on the silo, so isWifiQuiesced may still give the old answer right after
// this returns. The closure tests fShutdown again because shutdown may come in between.
void GXWifiService::quiesceWifi(bool quiesce) {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  if (fShutdown) {
    GXLOG("Wifi", kGXLogWarning, "IMD: ignore quiesceWifi configuration, shutdown\n");
    return;
  }
  GXLOG("Wifi", kGXLogStatus, "IMD: quiesceWifi, %d\n", quiesce);
  fSilo->async([this, weak = fWeak.weak(), quiesce] {
    if (!weak.get()) return;
    GXMutexGuard later(fInternalLock);
    if (fShutdown) return;
    fQuiesced = quiesce;
    GXLOG("Wifi", kGXLogStatus, "IMD: doQuiesceWifi, %d\n", quiesce);
  });
}

bool GXWifiService::isWifiQuiesced() {
  GXMutexGuard internal(fInternalLock);
  return fQuiesced;
}

// Appends to `out` without clearing it. Channel 14 still counts as 2.4 GHz: with want24 alone,
// recorded channels 1, 14 and 36 give 1 and 14. Without a device `out` is left alone.
void GXWifiService::getSupportedChannels(std::vector<int>& out, bool want24, bool want5) {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  if (!hasDevice()) return;
  const std::vector<plat::ValueRef>& entries = fRadio.recording().supportedChannels;
  for (size_t i = 0; i < entries.size(); ++i) {
    const plat::ValueRef& entry = entries[i];
    if (!entry || !entry->is(plat::Kind::Dictionary)) {
      GXLOG_ERROR("WIFI: supported channel entry %zu is not a dictionary\n", i);
      continue;
    }
    plat::ValueRef number = entry->entry("SUP_CHANNEL");
    int32_t channel = 0;
    // A float is refused even when its value is whole, such as 36.0; the entry is logged and the
    // rest of the list still counts.
    if (!number || !number->is(plat::Kind::Number) || number->isFloat() || !number->numberAs(channel)) {
      GXLOG_ERROR("WIFI: invalid channel number\n");
      continue;
    }
    GXLOG("Wifi", kGXLogStatus, "WIFI: index, %ld, %ld, channel, %d\n", static_cast<long>(i),
          static_cast<long>(entries.size()), channel);
    if ((channel <= 14 && want24) || (channel > 14 && want5)) out.push_back(channel);
  }
}

// Sets the flag, although the name reads like a question.
void GXWifiService::isAvoidActiveScans(bool avoid) {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  GXLOG("Wifi", kGXLogStatus, "WIFI: isAvoidActiveScans, %d\n", avoid);
  fAvoidActiveScans = avoid;
}

// The trailing %c catches leftover text: six conversions mean the string ended after the sixth
// octet, and a seventh means there was more. Octets may have one digit, so "0:1:2:3:4:5" passes.
// The two low bits of the first octet then rule out multicast addresses (01:...) and locally
// administered ones (02:...).
bool GXWifiService::isValidMac(const std::string& mac) {
  unsigned o[6];
  char tail;
  if (std::sscanf(mac.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &tail) != 6) {
    GXLOG("Wifi", kGXLogWarning, "failed to convert MAC %s to bytes\n", mac.c_str());
    return false;
  }
  if (o[0] & 1) {
    GXLOG("Wifi", kGXLogWarning, "MAC %s appears to be multicast\n", mac.c_str());
    return false;
  }
  if (o[0] & 2) {
    GXLOG("Wifi", kGXLogWarning, "MAC %s appears to be locally administered\n", mac.c_str());
    return false;
  }
  return true;
}

// Fills `ap` from a device record and returns whether the record is usable; on false `ap` still
// holds what was read, so callers have to heed the result. Ages arrive in milliseconds: 2500 goes
// in as 2.5 seconds, and the timestamp is `now` less the resulting age. A missing RSSI becomes -1.
bool GXWifiService::getAccessPoint(const plat::wifi::Network& net, AccessPoint& ap, double now) {
  ap.reset();
  ap.mac = net.bssid;
  if (ap.mac.empty()) GXLOG("Wifi", kGXLogStatus, "WiFi network has invalid MAC address\n");
  ap.ssid = net.ssid;
  ap.channel = net.channel;
  ap.mode = net.mode;
  ap.rssi = net.rssi.value_or(-1);
  if (net.ageMs) ap.setAgeOfSighting(static_cast<double>(*net.ageMs) / 1000.0);
  ap.timestamp = now - ap.age;
  // A record without mode, channel and SSID is a background-scan network:
  // its BSSID alone makes it valid. Presence decides, not the values.
  const bool isEpno = !net.ordinary && net.ssid.empty() && net.channel == -1 && net.mode == -1;
  // An ordinary record needs a MAC or an SSID and a channel from 1 to 165: a nameless network
  // passes on its BSSID, while channel 0 or 173 fails.
  bool valid = isEpno ? !ap.mac.empty()
                      : (!ap.mac.empty() || !ap.ssid.empty()) && ap.channel >= 1 && ap.channel <= 165;
  if (!valid) {
    // A named network on a channel the service cannot scan is an error; a
    // nameless or channel-0 one only a warning. The last three name which of
    // mode, channel and SSID the record carried (null when absent).
    char text[512];
    std::snprintf(text, sizeof text,
                  "WIFI: getAccessPoint, invalid-network, mac, %s, ssid, %s, channel, %d, mode, 0x%x, rssi, %d, age, "
                  "%.1lf, isEPNONetwork, %d, m, %p, c, %p, s, %p\n",
                  ap.mac.c_str(), ap.ssid.c_str(), ap.channel, static_cast<unsigned>(ap.mode), ap.rssi, ap.age, isEpno,
                  net.hasMode ? static_cast<const void*>(&net.mode) : nullptr,
                  net.hasChannel ? static_cast<const void*>(&net.channel) : nullptr,
                  net.hasSsid ? static_cast<const void*>(&net.ssid) : nullptr);
    if (ap.channel != 0 && !ap.ssid.empty()) {
      GXLOG_ERROR("%s", text);
    } else {
      GXLOG("Wifi", kGXLogWarning, "%s", text);
    }
  }
  return valid;
}

// Starts from an empty state, so a missing device, a missing link and an unusable record all leave
// no association. It fills the access point alone; the associated flag is set by
// createScanOptionsChannel, which calls this first.
void GXWifiService::queryAssociatedNetwork() {
  fAssociationState = AssociationState{};
  if (!hasDevice()) return;
  if (auto net = fRadio.associatedAt(fRadioApplied)) {
    AccessPoint ap;
    if (getAccessPoint(*net, ap, now())) {
      // The link is live, so the recorded age does not count; the entry that goes into the scan
      // results must not look stale. getAssociatedNetwork sets the timestamp at each read.
      ap.age = 0;
      fAssociationState.accessPoint = ap;
    } else {
      GXLOG("Wifi", kGXLogStatus, "failed to getAccessPoint, result, %d\n", 0);
    }
  }
  const AccessPoint& ap = fAssociationState.accessPoint;
  GXLOG("Wifi", kGXLogStatus, "WIFI: queryAssociatedNetwork, associated, %d, mac, '%s', channel, %d, rssi, %d\n",
        !ap.mac.empty(), ap.mac.c_str(), ap.channel, ap.rssi);
}

// Ties kScanTypeChannel to the current link: associated on channel 6, it becomes one active pass
// over channel 6 alone. The old set is dropped first, so that a lost link leaves none behind.
// isAssociated comes last because it requires this set to exist.
void GXWifiService::createScanOptionsChannel() {
  queryAssociatedNetwork();
  fScanOptions[kScanTypeChannel].reset();
  AccessPoint ap;
  if (getAssociatedNetwork(ap) && ap.channel != -1) {
    GXLOG("Wifi", kGXLogStatus, "currently associated on channel %d; setting up kScanTypeChannel accordingly\n",
          ap.channel);
    const int channels[] = {ap.channel, -1};
    fScanOptions[kScanTypeChannel] =
        createScanOptions(1, kScanTypeValueActive, kPhyMode24, channels, 110, 0, false);
  } else {
    GXLOG("Wifi", kGXLogStatus, "cannot determine currently associated channel; no kScanTypeChannel available\n");
  }
  fAssociationState.associated = isAssociated();
}

// Stricter than getAssociatedNetwork: it also asks for the kScanTypeChannel set and for a channel
// of at most 165. onScanComplete compares the two answers and logs an error when they differ.
bool GXWifiService::isAssociated() {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  const AccessPoint& ap = fAssociationState.accessPoint;
  bool associated = hasDevice() && fScanOptions[kScanTypeChannel] && !ap.mac.empty() && ap.channel >= 1 &&
                    ap.channel <= 165;
  GXLOG("Wifi", kGXLogStatus, "WIFI: associated, %d, mac, '%s', channel, %d\n", associated, ap.mac.c_str(), ap.channel);
  return associated;
}

// Answers from the kept state, without asking the radio. `out` is untouched on false, which lets
// callers pass a fresh access point and ignore the result; on true its timestamp is the time of
// this call.
bool GXWifiService::getAssociatedNetwork(AccessPoint& out) {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  if (!hasDevice()) {
    GXLOG("Wifi", kGXLogWarning, "no device / manager\n");
    return false;
  }
  const AccessPoint& ap = fAssociationState.accessPoint;
  if (ap.mac.empty() || ap.channel <= 0) {
    GXLOG("Wifi", kGXLogStatus, "getAssociatedNetwork, no association network\n");
    return false;
  }
  out = ap;
  out.timestamp = now();
  GXLOG("Wifi", kGXLogStatus, "getAssociatedNetwork, mac, %s, ssid, %s, channel, %d, rssi, %d\n", ap.mac.c_str(),
        ap.ssid.c_str(), ap.channel, ap.rssi);
  return true;
}

// Replays the recording from fRadioApplied up to now. The four kinds of happenings are merged into
// one list by time, since they depend on each other: a cache update at 5.0 seconds must meet the
// power and link state left by an event at 5.0. Handlers that take the locks again can do so
// because both locks are recursive.
void GXWifiService::advanceRadio() {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  if (fShutdown) return;
  const double t = radioTime();
  // Everything the radio did up to now, in time order; at one time: events,
  // then cache updates, background observations and buffer batches.
  struct Item {
    double time;
    int order;
    size_t index;
  };
  // The first pass also takes what happens at time 0, the service's start;
  // of the events there only what construction did not read as the state.
  const double from = fRadioStarted ? fRadioApplied : -1;
  fRadioStarted = true;
  std::vector<plat::wifi::Event> events = fRadio.eventsBetween(from, t);
  std::vector<plat::wifi::Scan> updates = fRadio.cacheUpdatesBetween(from, t);
  std::vector<plat::wifi::Observation> observations = fRadio.observationsBetween(from, t);
  std::vector<plat::wifi::BufferBatch> batches = fRadio.bufferBatchesBetween(from, t);
  std::vector<Item> items;
  for (size_t i = 0; i < events.size(); ++i) items.push_back({events[i].time, 0, i});
  for (size_t i = 0; i < updates.size(); ++i) items.push_back({updates[i].time, 1, i});
  for (size_t i = 0; i < observations.size(); ++i) items.push_back({observations[i].time, 2, i});
  for (size_t i = 0; i < batches.size(); ++i) items.push_back({batches[i].time, 3, i});
  // Stable, so that happenings of one kind at one time keep the order in which the recording gave
  // them.
  std::stable_sort(items.begin(), items.end(), [](const Item& x, const Item& y) {
    return x.time < y.time || (x.time == y.time && x.order < y.order);
  });
  for (const Item& item : items) {
    // Moved before the handler runs, because the handlers read power, link and wake state as of
    // fRadioApplied. If power goes off at 3 seconds and on again at 7, both within one tick, the
    // first handler has to see it off.
    fRadioApplied = item.time;
    if (fShutdown) break;
    switch (item.order) {
      case 0: {
        const plat::wifi::Event& event = events[item.index];
        // Power, link and wake-on-wireless at time 0 are the state construction read.
        const bool atStart = event.time <= 0;
        // Restart and attach come before the device test because either can change whether there
        // is a device at all.
        if (event.managerRestart) onManagerRestart();
        if (event.attached && !atStart) onDeviceAttached(*event.attached);
        if (!hasDevice()) break;  // nothing reaches a service without a device
        if (!atStart) {
          if (event.power) onPowerChanged();
          // In an event that carries both, the loss of the link wins and the join is not reported.
          if (event.disassociated) {
            onLinkChanged(true, event.involuntary);
          } else if (event.associated) {
            // Joining from no association is a link change; a new BSSID while
            // associated is a roam.
            if (fAssociationState.associated) onBssidChanged(*event.associated);
            else onLinkChanged(false, false);
          }
          if (event.wow) onWowStateChanged();
        }
        if (event.resumeScan) onResumeScan();
        if (event.bgScanSuspended) onBackgroundScanSuspendResume(*event.bgScanSuspended);
        break;
      }
      case 1:
        // The handler is cleared while the service's own scan runs.
        if (hasDevice() && fScanUpdateHandlerSet) onScanCacheUpdate(updates[item.index]);
        break;
      case 2: {
        if (!hasDevice() || !fBackgroundScanHandlerSet) break;
        std::optional<plat::wifi::BackgroundReport> report = fRadio.observe(observations[item.index]);
        if (report) onBackgroundScanNetworks(report->found ? &report->networks : nullptr);
        break;
      }
      default:
        if (hasDevice() && fWsbHandlerSet && fRadio.backgroundScanCacheOn())
          onScanBufferResults(&batches[item.index].records);
        break;
    }
  }
  // Moves on to `t` even when nothing happened, so the next span begins where this one ended.
  fRadioApplied = t;
}

// A second interface is ignored while one is held. Clients hear of availability before power, and
// both after connectDevice has read the device's state, so a client that asks back gets current
// answers.
void GXWifiService::onDeviceAttached(const std::string& interfaceName) {
  if (fDeviceName) {
    GXLOG("Wifi", kGXLogWarning, "already have wifi interface %s, ignoring %s\n", fDeviceName->c_str(),
          interfaceName.c_str());
    return;
  }
  fDeviceName = interfaceName;
  connectDevice();
  GXLOG("Wifi", kGXLogStatus, "fWifiManager, %p, manager, %p, fWifiDevice, %p, device, %p\n",
        static_cast<void*>(this), static_cast<void*>(this), static_cast<const void*>(fDeviceName->c_str()),
        static_cast<const void*>(interfaceName.c_str()));
  post(kNotificationAvailable, NotificationData{}, false);
  onPowerChanged();
}

// The association is dropped for either direction of the switch. The channel option set may stay
// behind, but isAssociated fails on the empty MAC. Tracking availability is checked before the
// scanner starts, because startScanner asks for it.
void GXWifiService::onPowerChanged() {
  fAssociationState = AssociationState{};
  fIsWifiPowered = fRadio.powerAt(fRadioApplied);
  GXLOG("Wifi", kGXLogStatus, "fIsWifiPowered, %d\n", fIsWifiPowered);
  checkWifiTrackingAvailable();
  if (fIsWifiPowered) {
    GXLOG("Wifi", kGXLogStatus, "starting scanner\n");
    startScanner();
  } else {
    GXLOG("Wifi", kGXLogStatus, "stopping scanner\n");
    stopScanner();
  }
  NotificationData d;
  d.power = fIsWifiPowered;
  post(kNotificationPower, d, false);
}

void GXWifiService::resetWifiTrackingCapabilityForTesting() {
  std::lock_guard<std::mutex> lock(gTrackingCapabilityMutex);
  gTrackingCapability.reset();
}

void GXWifiService::checkWifiTrackingAvailable() {
  // Read once per process: a changed setting takes effect at the next start.
  bool capability = false;
  {
    std::lock_guard<std::mutex> lock(gTrackingCapabilityMutex);
    if (!gTrackingCapability) {
      bool value = (GXPlatformInfo::instance().getProviders() & GXPlatformInfo::kProviderFenceWifiTracking) != 0;
      bool overridden = false;
      // A setting that is present wins in both directions: true turns tracking on without the
      // provider flag, false turns it off in spite of it. The mutex is held across the reading, so
      // two services starting together agree on one value.
      if (GXDaemonSettings::instance()->get("FenceEnableWifiTracking", overridden, -1)) {
        GXLOG("Wifi", kGXLogWarning, "Overriding fence WiFi tracking enabled to %d\n", overridden);
        value = overridden;
      }
      gTrackingCapability = value;
    }
    capability = *gTrackingCapability;
  }
  const bool was = fIsWifiTrackingAvailable;
  const bool queried = hasDevice();
  if (queried) fIsWifiPowered = fRadio.powerAt(fRadioApplied);
  fIsWifiTrackingAvailable = capability;
  GXLOG("Wifi", kGXLogStatus, "WiFi tracking available now %d (was %d) (%d %d %d)\n", fIsWifiTrackingAvailable, was,
        capability, queried, fIsWifiPowered);
  // The first call, during construction, never posts.
  if (fTrackingChecked && was != fIsWifiTrackingAvailable) {
    NotificationData d;
    d.enabled = fIsWifiTrackingAvailable;
    post(kNotificationTrackingAvailable, d, false);
  }
  fTrackingChecked = true;
}

// The channel set is rebuilt before the post, so a client that answers with a channel scan gets
// the new channel. When no usable association is known `ap` stays empty, and the notification may
// then say associated with an empty access point.
void GXWifiService::onLinkChanged(bool linkDown, bool involuntary) {
  createScanOptionsChannel();
  AccessPoint ap;
  getAssociatedNetwork(ap);
  isAssociated();  // logs the association as read
  // The event tells whether the link is up: a joined network whose record
  // cannot serve as the association is still joined.
  const bool associated = !linkDown;
  NotificationData d;
  d.associationState = AssociationState{associated, ap};
  d.isInvoluntaryLinkDown = involuntary;
  GXLOG("Wifi", kGXLogStatus, "got association change, associated, %d, isInvoluntaryLinkDown, %d, ap, %s, %d, %d\n",
        associated, d.isInvoluntaryLinkDown, ap.mac.c_str(), ap.channel, ap.rssi);
  post(kNotificationLinkStatus, d, false);
}

// The access point read from the kept state is replaced by the one from the event. An unusable
// event record empties it, yet the roam is still posted, with the associated flag as isAssociated
// gave it.
void GXWifiService::onBssidChanged(const plat::wifi::Network& network) {
  createScanOptionsChannel();
  AccessPoint ap;
  getAssociatedNetwork(ap);
  bool associated = isAssociated();
  // Clients hear the network the roam event names, as the device gave it.
  if (getAccessPoint(network, ap, now())) {
    GXLOG("Wifi", kGXLogStatus, "Got BSSID changed to MAC, %s,SSID, %s, Channel,%d,RSSI,%d,Associated,%d,\n",
          ap.mac.c_str(), ap.ssid.c_str(), ap.channel, ap.rssi, associated);
  } else {
    ap.reset();
    GXLOG_ERROR("roam event returned invalid network\n");
  }
  GXLOG("Wifi", kGXLogStatus, "roaming, associated, %d, ap, '%s', ssid, '%s', %d, %d\n", associated, ap.mac.c_str(),
        ap.ssid.c_str(), ap.channel, ap.rssi);
  NotificationData d;
  d.associationState = AssociationState{associated, ap};
  post(kNotificationRoam, d, false);
}

// Also runs on each connect, so a value is posted as soon as there is a device. Unlike power, link
// and roam, it is posted with `store` set.
void GXWifiService::onWowStateChanged() {
  const bool enabled = fRadio.wowAt(fRadioApplied);
  GXLOG("Wifi", kGXLogStatus, "WoW state, %p, %d\n", static_cast<void*>(this), enabled);
  GXLOG("Wifi", kGXLogStatus, enabled ? "WsbEvent, WowEnabled\n" : "WsbEvent, WowDisabled\n");
  NotificationData d;
  d.enabled = enabled;
  post(kNotificationWoW, d, true);
}

// A negative fBusyStartTime means no busy spell is open. onScanComplete sets the time at the first
// busy answer and leaves it at the next ones: busy at 100 and 102 and resumed at 103.5, the log
// shows 3.5 seconds.
void GXWifiService::onResumeScan() {
  if (fBusyStartTime >= 0) {
    GXLOG("Wifi", kGXLogStatus, "now ready to resume scan (blocked for %.3fs), kNotificationScanReady\n",
          now() - fBusyStartTime);
    fBusyStartTime = -1;
  } else {
    GXLOG("Wifi", kGXLogStatus, "now ready to resume scan (no elapsed time calculation), kNotificationScanReady\n");
  }
  post(kNotificationScanReady, NotificationData{}, false);
}

void GXWifiService::incrementScan(int type) {
  GXLOG("Wifi", kGXLogStatus, "WIFI: stats: increment scan, type, %d, %s\n", type, scanTypeToString(type));
  // The type is the index into numOfScan, so a value outside the table is logged and not counted.
  if (type < 0 || type >= kScanTypeCount) {
    GXLOG_ERROR("WIFI: stats: unknown scan type, %d, %s\n", type, scanTypeToString(type));
    return;
  }
  ++fScanStats.numOfScan[type];
  GXLOG("Wifi", kGXLogStatus, "WIFI: stats: scansStat, %s\n", fScanStats.toString().c_str());
}

size_t GXWifiService::pendingScanCount() {
  GXMutexGuard internal(fInternalLock);
  return fPendingScans.size();
}

// Queues a scan and returns at once; the outcome arrives as a notification. False means no device,
// a shutdown or the cooling-off after an error. True does not promise a scan: a request that finds
// the queue full is dropped with a warning, and the call still returns true.
bool GXWifiService::startScan(ScanType type, bool isLowPriorityScan, bool isPassiveScan) {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  if (!hasDevice()) return false;
  if (fShutdown) {
    GXLOG("Wifi", kGXLogWarning, "fDpcSource is NULL - shutting down?\n");
    return false;
  }
  double t = now();
  // Measured either way: a clock set back after the error must not stretch
  // the ten seconds into however far it went back.
  if (std::fabs(t - fLastScanErrorTime) < kCoolingOffInterval) {
    GXLogStatusAndNotice("Wifi", __PRETTY_FUNCTION__, "scan type, %d, %.1lf, type, %d, cooling-off\n", type,
                         t - fLastScanErrorTime, fLastScanError);
    return false;
  }
  // These types force their own flag whatever the caller passed, because performPendingScans
  // writes the request's flags over those in the option set.
  if (type == kScanTypeLowPriority) isLowPriorityScan = true;
  if (type == kScanTypePassive || type == kScanTypePassiveExhaustive) isPassiveScan = true;
  incrementScan(type);
  GXLOG("Wifi", kGXLogStatus, "WIFI_SCAN: startScan, type, %d, %s, isLowPriorityScan, %d, isPassiveScan, %d, pendingScans, %lu\n",
        type, scanTypeToString(type), isLowPriorityScan, isPassiveScan, static_cast<unsigned long>(fPendingScans.size()));
  if (GXPowerEventLogIsEnabled()) {
    GXNameValuePair event;
    event.set("scan", scanTypeToString(type));
    event.set("low_priority", isLowPriorityScan);
    event.set("passive", isPassiveScan);
    GXPowerEventLogRegisteredEvent(event, "geofixd");
  }
  if (fPendingScans.size() < kMaxPendingScans) {
    ScanRequest request{type, isLowPriorityScan, isPassiveScan};
    // Data collection replaces the whole request, flags included. The passive setting is applied
    // afterwards and therefore still holds: with both on, the queue gets a normal scan, passive,
    // not of low priority. The statistics above have counted the type that was asked for.
    if (fWifiDataCollection) {
      GXLOG("Wifi", kGXLogStatus, "force normal scans, data collection...\n");
      request = {kScanTypeNormal, false, false};
    }
    if (fPassiveScansOnly) {
      GXLOG("Wifi", kGXLogStatus, "override scan, passive scans only...\n");
      request.isPassiveScan = true;
    }
    fPendingScans.push_back(request);
  } else {
    GXLOG("Wifi", kGXLogWarning, "already queued %lu scans (limit %d) - ignoring new request\n",
          static_cast<unsigned long>(fPendingScans.size()), static_cast<int>(kMaxPendingScans));
  }
  // A scan counts as running for kScanRunningInterval after its start. Completion sets the start
  // time to 0, which ends that at once, and the interval frees the queue if no completion comes.
  // While a scan runs the request waits, and onScanComplete starts it.
  if (t - fScanStartTime <= kScanRunningInterval) {
    GXLOG("Wifi", kGXLogStatus, "WIFI_SCAN: scan in progress - pending\n");
  } else {
    setScanUpdateHandler(true);
    fScanInFlight = false;
    GXLOG("Wifi", kGXLogStatus, "WIFI_SCAN: signaling fDpcSource\n");
    fSilo->async([weak = fWeak.weak()] {
      if (auto* self = weak.get()) self->performPendingScans();
    });
  }
  return true;
}

// Starts at most one scan: the loop passes over requests without an option set and stops after the
// first it can start, leaving the rest to the next completion. Several startScan calls in a row
// may queue this more than once; the later runs find the scan just started and return.
void GXWifiService::performPendingScans() {
  GXMutexGuard internal(fInternalLock);
  if (fShutdown) {
    GXLOG("Wifi", kGXLogStatus, "fDpcSource is NULL - shutting down?\n");
    return;
  }
  if (!hasDevice()) {
    GXLOG("Wifi", kGXLogStatus, "no wifi interface available\n");
    return;
  }
  double t = now();
  if (t - fScanStartTime <= kScanRunningInterval) {
    GXLOG("Wifi", kGXLogStatus, "scan in progress - not processing queued requests yet\n");
    return;
  }
  GXLOG("Wifi", kGXLogStatus, "WIFI_SCAN: number of pending scans, %lu\n",
        static_cast<unsigned long>(fPendingScans.size()));
  while (!fPendingScans.empty()) {
    ScanRequest request = fPendingScans.front();
    fPendingScans.pop_front();
    plat::ValueRef options = toWifiDeviceOptions(request.type);
    GXLOG("Wifi", kGXLogStatus,
          "WIFI_LOC: executing scan, type, %d, %s, isLowPriorityScan, %d, isPassiveScan, %d, options?, %d\n",
          request.type, scanTypeToString(request.type), request.isLowPriorityScan, request.isPassiveScan,
          options != nullptr);
    if (!options) continue;
    // The shared set of the type keeps these until its next request.
    options->setEntry("SCAN_LOW_PRIORITY", plat::Value::boolean(request.isLowPriorityScan));
    // If the value object is missing, the set keeps the SCAN_TYPE it had. For a channel scan
    // without a channel set, `options` is the normal set, so the flags are written there.
    if (plat::ValueRef kind = request.isPassiveScan ? fScanTypePassive : fScanTypeActive)
      options->setEntry("SCAN_TYPE", kind);
    std::vector<int32_t> channels;
    const bool limited = optionChannels(options, channels);
    std::optional<plat::wifi::Scan> scan = fRadio.scanOnChannels(radioTime(), limited ? &channels : nullptr);
    // The start time holds back further scans in startScan and in this method; fScanInFlight below
    // makes onScanCacheUpdate treat an update as throttled. Both are undone in onScanComplete,
    // which also turns the update handler on again.
    fScanStartTime = t;
    GXLOG("Wifi", kGXLogStatus, "asynchronous scan type %d %s in progress (%lu requests left), scanWaitInterval, %.3lf\n",
          request.type, scanTypeToString(request.type), static_cast<unsigned long>(fPendingScans.size()),
          kScanRunningInterval);
    setScanUpdateHandler(false);
    fScanInFlight = true;
    ScanType type = request.type;
    // The recorded manager completes at once, delivered later like a platform
    // completion.
    fSilo->async([weak = fWeak.weak(), scan = std::move(scan), type] {
      // The closure owns the scan, so the pointer is good for this call alone. A radio that gave
      // no scan arrives as null, which counts as a failure with error 0.
      if (auto* self = weak.get()) self->onScanComplete(scan ? &*scan : nullptr, type);
    });
    break;
  }
}

// Ends the running scan in one of three ways: busy, another failure, or results. All three post a
// notification naming the scan's type, and all three go on to the common end, which frees the
// scanner and starts the next queued request.
void GXWifiService::onScanComplete(const plat::wifi::Scan* scan, ScanType type) {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  if (fShutdown) return;
  AccessPoint ap;
  bool hasAssociated = getAssociatedNetwork(ap);
  int error = scan ? scan->error : 0;
  if (!scan || error != 0) {
    // A failure empties the kept results, so getScanResults then gives an empty list with time 0
    // and not the outcome of an older scan.
    fScanResultsType = kScanTypeNone;
    fScanResultsTime = 0;
    fScanResults.clear();
    fScanStartTime = 0;
    GXLOG("Wifi", kGXLogStatus, "asynchronous scan type failed - no results %d %p, busy, %d\n", error,
          static_cast<const void*>(scan), error == kErrorBusy);
    if (error == kErrorBusy) {
      // Busy lifts any cooling-off, so the next request is not refused for an earlier error. The
      // busy time is set by the first answer of a spell and cleared by onResumeScan.
      fLastScanErrorTime = kNoErrorTime;
      fLastScanError = kErrorBusy;
      if (fBusyStartTime < 0) {
        GXLOG("Wifi", kGXLogStatus, "recording busy start time as now\n");
        fBusyStartTime = now();
      }
      if (isAssociated()) {
        GXLogStatusAndNotice("Wifi", __PRETTY_FUNCTION__,
                             "received EBUSY, try kScanTypeChannel, channel, %d, rssi %d, delayed %.3fs\n", ap.channel,
                             ap.rssi, now() - fBusyStartTime);
      } else {
        GXLogStatusAndNotice("Wifi", __PRETTY_FUNCTION__,
                             "received EBUSY, but not associated, can't issue kScanTypeChannel, delayed %.3fs\n",
                             now() - fBusyStartTime);
      }
      ++fScanStats.numOfScanBusies;
      // With the scan's type, as a result has: a listener answers a busy
      // channel scan otherwise than another busy scan.
      NotificationData d;
      d.scanType = type;
      post(kNotificationScanErrorBusy, d, false);
    } else {
      // Named like the busy answer: a listener's retry log names the failed scan.
      NotificationData d;
      d.scanType = type;
      post(kNotificationScanError, d, false);
      // This one code starts the cooling-off; after other errors the next request may go out
      // straight away.
      if (error == kErrorCoolingOff) {
        fLastScanErrorTime = now();
        fLastScanError = kErrorCoolingOff;
      }
      ++fScanStats.numOfScanErrors;
    }
  } else {
    fScanResultsType = type;
    fScanResultsTime = now();
    fScanResults.clear();
    fLastScanErrorTime = kNoErrorTime;
    fLastScanError = 0;
    bool associated = isAssociated();
    // The associated network goes in first, with the RSSI known before this scan. addAccessPoints
    // then finds its MAC already listed and does not add it twice, although it does take the new
    // RSSI into fAssociationState.
    if (associated && hasAssociated) {
      GXLOG("Wifi", kGXLogStatus, "currently associated to %s; adding to scan results, channel, %d, rssi, %d\n", ap.mac.c_str(),
            ap.channel, ap.rssi);
      fScanResults.push_back(ap);
    } else if (associated != hasAssociated) {
      GXLOG_ERROR("WIFI: isAssociated(), %d, hasAssociatedNetwork(), %d, mac, %s, channel, %d, rssi, %d\n", associated,
                  hasAssociated, ap.mac.c_str(), ap.channel, ap.rssi);
    }
    addAccessPoints(scan->networks, fMaxAge, fScanResults);
    GXLOG("Wifi", kGXLogStatus, "asynchronous scan type %d %s completed - %lu results (%.3fs scan time), max age, %.3f\n", type,
          scanTypeToString(type), static_cast<unsigned long>(fScanResults.size()), fScanResultsTime - fScanStartTime,
          fMaxAge);
    ++fScanStats.numOfReceivedScans;
    // Cleared only after the log line above, which measures the scan time from it.
    fScanStartTime = 0;
    logWifiScanResult(fScanResults, type, false);
    NotificationData d;
    d.scanType = type;
    post(kNotificationScan, d, true);
  }
  // Success and failure both come through here. Leaving out either line would keep cache updates
  // away or throttled after the scan. The next request is sent through the silo and not started in
  // place, so it runs after this call has let go of the locks.
  setScanUpdateHandler(true);
  fScanInFlight = false;
  if (!fPendingScans.empty()) {
    fSilo->async([weak = fWeak.weak()] {
      if (auto* self = weak.get()) self->performPendingScans();
    });
  }
}

// Passes on results the device gathered by itself, at a limited pace. Take updates at 100, 102 and
// 105 seconds. Without unthrottled clients the one at 102 is ignored, and the one at 105 goes out
// as a normal scan. With such a client the one at 102 goes out as unthrottled and moves the mark,
// so the one at 105, now 3 seconds later, is unthrottled too.
void GXWifiService::onScanCacheUpdate(const plat::wifi::Scan& update) {
  GXLOG("Wifi", kGXLogStatus, "WIFI_SCAN: onScanCacheUpdate, results, %lu, error, %d\n",
        static_cast<unsigned long>(update.networks.size()), update.error);
  const double t = now();
  const double sinceLast = std::fabs(t - fLastCachedScanTime);
  GXWifiService_Type::Notification notification = kNotificationScan;
  if (sinceLast < kCacheThrottleInterval || fScanInFlight) {
    // This list serves the log alone, but building it has an effect: addAccessPoints refreshes the
    // RSSI of the associated network even when the update is then ignored.
    AccessPointVector local;
    addAccessPoints(update.networks, fMaxAge, local);
    logWifiScanResult(local, kScanTypeCached, true);
    const GXWifiService_Type::Notification unthrottled = kNotificationUnthrottledScan;
    const int clients = countClientsForNotifications(&unthrottled, 1);
    if (clients == 0) {
      GXLOG("Wifi", kGXLogStatus,
            "WIFI_SCAN: ignoring scan cache update, unthrottled clients, %d, sinceLast, %.3f, throttle, %.1f, inFlight, %d\n",
            clients, sinceLast, kCacheThrottleInterval, fScanInFlight);
      return;
    }
    notification = kNotificationUnthrottledScan;
  }
  // The mark moves before the error is looked at, so a failed update also holds back the next one.
  // The kept results survive such a failure, unlike in onScanComplete.
  fLastCachedScanTime = t;
  incrementScan(kScanTypeCached);
  ++fScanStats.numOfReceivedScans;
  if (update.error != 0) {
    GXLOG_ERROR("WIFI_SCAN: scan cache update failed, error, %d, results, %ld\n", update.error,
                static_cast<long>(update.networks.size()));
    GXLOG_ERROR("asynchronous scan type %d %s failed\n", kScanTypeCached, scanTypeToString(kScanTypeCached));
    return;
  }
  fScanResultsType = kScanTypeCached;
  fScanResultsTime = t;
  fScanResults.clear();
  AccessPoint ap;
  if (getAssociatedNetwork(ap)) {
    GXLOG("Wifi", kGXLogStatus, "WIFI_SCAN: adding associated access point, %s\n", ap.mac.c_str());
    fScanResults.push_back(ap);
  }
  addAccessPoints(update.networks, fMaxAge, fScanResults);
  GXLOG("Wifi", kGXLogStatus, "WIFI_SCAN: scan cache results, %lu\n", static_cast<unsigned long>(fScanResults.size()));
  logWifiScanResult(fScanResults, kScanTypeCached, false);
  GXLOG("Wifi", kGXLogStatus, "asynchronous scan type %d %s completed - %lu results\n", kScanTypeCached,
        scanTypeToString(kScanTypeCached), static_cast<unsigned long>(fScanResults.size()));
  // An empty list replaces the kept results but is not announced, whereas a completed scan is
  // posted even when it is empty.
  if (fScanResults.empty()) return;
  NotificationData d;
  d.scanType = kScanTypeCached;
  post(notification, d, true);
}

void GXWifiService::logWifiScanResult(const AccessPointVector& results, ScanType type, bool wasIgnored) {
  // The power event below depends on these settings too, not only the log lines.
  if (!fLogWifiScanResults && !fWifiDataCollection) return;
  if (GXPowerEventLogIsEnabled()) {
    GXNameValuePair event;
    event.set("scanResult", static_cast<int>(results.size()));
    event.set("wasIgnored", wasIgnored);
    GXPowerEventLogRegisteredEvent(event, "geofixd");
  }
  if (results.empty()) {
    GXLOG("Wifi", kGXLogStatus,
          "WIFI_SCAN: type, %d, i, 0, 0, mac, , ssid, , rssi, 0, mode, 0, channel, 0, age, 0.0, timestamp, 0.0\n", type);
    return;
  }
  const AccessPoint& associated = fAssociationState.accessPoint;
  for (size_t i = 0; i < results.size(); ++i) {
    const AccessPoint& e = results[i];
    const bool isAssociatedAp = associated.channel > 0 && associated.mac == e.mac;
    GXLOG("Wifi", kGXLogStatus,
          "WIFI_SCAN: type, %d, %-16s, i, %3d, %3lu, mac, %-20s, ssid, %-30s, rssi, %+4d, mode, %d, channel, %3d, age, "
          "%5.2lf, timestamp, %.1lf, associated, %d, ignored, %d\n",
          type, scanTypeToString(type), static_cast<int>(i), static_cast<unsigned long>(results.size()), e.mac.c_str(),
          e.ssid.c_str(), e.rssi, e.mode, e.channel, e.age, e.timestamp, isAssociatedAp, wasIgnored);
  }
}

// Builds one option dictionary. `channels` has to end with -1; null leaves SCAN_CHANNELS out,
// which optionChannels reads as no limit. If a value cannot be made the result is null and the
// whole set counts as absent, while a channel that fails is merely left out of the list.
plat::ValueRef GXWifiService::createScanOptions(int numScans, int scanType, int phyMode, const int* channels,
                                                int dwellTime, int maxAge, bool lowPriority) {
  plat::ValueRef mode = plat::Value::int32(phyMode);
  plat::ValueRef type = plat::Value::int32(scanType);
  plat::ValueRef dwell = plat::Value::int32(dwellTime);
  plat::ValueRef scans = plat::Value::int32(numScans);
  plat::ValueRef flag = plat::Value::boolean(lowPriority);
  plat::ValueRef age = plat::Value::int32(maxAge);
  if (!mode || !type || !dwell || !scans || !flag || !age) {
    GXLOG_ERROR("could not create scan params mode %p type %p dwell %p scans %p flag %p age %p\n",
                static_cast<void*>(mode.get()), static_cast<void*>(type.get()), static_cast<void*>(dwell.get()),
                static_cast<void*>(scans.get()), static_cast<void*>(flag.get()), static_cast<void*>(age.get()));
    GXLOG("Wifi", kGXLogWarning, "failed to create scan options (numScans=%d, scan_type=%d, scanModes=%d, dwellTime=%d)\n",
          numScans, scanType, phyMode, dwellTime);
    return nullptr;
  }
  plat::ValueRef options = plat::Value::dictionary();
  options->setEntry("SCAN_MERGE", plat::Value::boolean(false));
  options->setEntry("SCAN_TRIM_RESULTS", plat::Value::boolean(true));
  options->setEntry("SCAN_PHY_MODE", mode);
  options->setEntry("SCAN_TYPE", type);
  options->setEntry("SCAN_DWELL_TIME", dwell);
  options->setEntry("SCAN_NUM_SCANS", scans);
  options->setEntry("SCAN_MAXAGE", age);
  options->setEntry("SCAN_LOW_PRIORITY", flag);
  if (channels) {
    plat::ValueRef list = plat::Value::array();
    for (const int* c = channels; *c != -1; ++c) {
      plat::ValueRef number = plat::Value::int32(*c);
      plat::ValueRef entry = plat::Value::dictionary({{"CHANNEL", number}, {"CHANNEL_FLAGS", plat::Value::int32(0)}});
      if (!number || !entry) {
        GXLOG_ERROR("could not create param for channel %d channelDict %p channelNumber %p\n", *c,
                    static_cast<void*>(entry.get()), static_cast<void*>(number.get()));
        continue;
      }
      list->append(entry);
    }
    options->setEntry("SCAN_CHANNELS", list);
  }
  return options;
}

// Builds fifteen of the sixteen sets, once, from the settings. The missing one, kScanTypeChannel,
// depends on the link and is made by createScanOptionsChannel. The dictionaries are shared by
// later scans, and performPendingScans writes the priority and scan type of each request into
// them.
void GXWifiService::createScanOptions() {
  auto settings = GXDaemonSettings::instance();
  settings->get("WifiScanIterations", fScanIterations, -1);
  settings->get("WifiScanDwellTime", fScanDwellTime, -1);
  GXLOG("Wifi", kGXLogStatus, "wifi scan iterations %d dwell time is %dms\n", fScanIterations, fScanDwellTime);
  const int n = fScanIterations, d = fScanDwellTime;
  fScanTypePassive = plat::Value::int32(kScanTypeValuePassive);
  if (!fScanTypePassive) GXLOG_ERROR("failed to initialize fScanTypePassive\n");
  fScanTypeActive = plat::Value::int32(kScanTypeValueActive);
  if (!fScanTypeActive) GXLOG_ERROR("failed to initialize fScanTypeActive\n");
  struct Set {
    ScanType type;
    int passes, scanType, phy;
    const int* channels;
    int dwell, maxAge;
    bool lowPriority;
  };
  // WifiMaxAge is a setting, in seconds: past the int range it saturates.
  const int cachedAge = plat::saturatingCast<int>(fMaxAge);
  // Built in this order; a set that fails stays absent.
  const Set sets[] = {
      {kScanTypeHarvest5GhzSet1, n, kScanTypeValueActive, kPhyModeAll, kChannels5Set1, 50, 2, true},
      {kScanTypeHarvest5GhzSet2, n, kScanTypeValueActive, kPhyModeAll, kChannels5Set2, 50, 2, true},
      {kScanTypeHarvest5GhzSet3, n, kScanTypeValueActive, kPhyModeAll, kChannels5Set3, 50, 2, true},
      {kScanTypeHarvest2GhzSet1, n, kScanTypeValueActive, kPhyMode24, kChannels1611, d, 0, false},
      {kScanTypeHarvest2GhzSet2, n, kScanTypeValueActive, kPhyMode24, kChannels24Rest, d, 0, false},
      {kScanTypeFast, n, kScanTypeValueActive, kPhyMode24, kChannels1611, 50, 0, false},
      {kScanTypeStage1, n, kScanTypeValueActive, kPhyMode24, kChannels1611, d, 0, false},
      {kScanTypeStage2, n, kScanTypeValueActive, kPhyMode24, kChannels24Rest, d, 0, false},
      {kScanTypeNormal, n, kScanTypeValueActive, kPhyMode24, kChannels24All, d, 0, false},
      {kScanTypeThorough, 3, kScanTypeValueActive, kPhyMode24, kChannels24All, d, 0, false},
      {kScanTypeCached, n, kScanTypeValueActive, kPhyMode24, kChannels24All, d, cachedAge, false},
      {kScanTypeExhaustive, n, kScanTypeValueActive, kPhyModeAll, nullptr, d, 0, false},
      {kScanTypePassive, n, kScanTypeValuePassive, kPhyMode24, kChannels24All, 110, 0, false},
      {kScanTypePassiveExhaustive, n, kScanTypeValuePassive, kPhyMode24, nullptr, d, 0, false},
      {kScanTypeLowPriority, n, kScanTypeValueActive, kPhyMode24, kChannels24All, d, 0, true},
  };
  // Some sets ignore the settings: kScanTypeThorough makes 3 passes whatever WifiScanIterations
  // says, and kScanTypeFast dwells 50 whatever WifiScanDwellTime says.
  for (const Set& set : sets) {
    fScanOptions[set.type] =
        createScanOptions(set.passes, set.scanType, set.phy, set.channels, set.dwell, set.maxAge, set.lowPriority);
    if (!fScanOptions[set.type]) GXLOG_ERROR("failed to initialize %s\n", kOptionMemberNames[set.type]);
  }
}

// Returns the shared set and not a copy, so what a caller writes into it stays for later scans of
// that type. A channel scan without a channel set becomes a normal scan. For other absent sets the
// result is null: performPendingScans skips the request, and onScanPingTimer falls back to the
// normal set.
plat::ValueRef GXWifiService::toWifiDeviceOptions(ScanType type) {
  if (type >= kScanTypeCount) {
    GXLOG_ERROR("unknown scan type %d - not scanning\n", type);
    return nullptr;
  }
  if (type == kScanTypeChannel && !fScanOptions[kScanTypeChannel]) return fScanOptions[kScanTypeNormal];
  return fScanOptions[type];
}

// Compares the sizes first, then the addresses. Sizes 10 and 4 differ (2 * 4 < 10), while 10 and 5
// go on to the second test, where 10 / 3 gives 3: four addresses of the larger list missing from
// the smaller make them different, three do not. With two entries 2 / 3 is 0, so a single unknown
// address is enough. Two empty lists are not different.
bool GXWifiService::areWifisDifferent(const AccessPointVector& a, const AccessPointVector& b) {
  const AccessPointVector& large = a.size() > b.size() ? a : b;
  const AccessPointVector& small = a.size() > b.size() ? b : a;
  const long nLarge = static_cast<long>(large.size()), nSmall = static_cast<long>(small.size());
  if (2 * nSmall < nLarge) {
    GXLOG("Wifi", kGXLogStatus, "wifi count are sufficiently different (%ld > %ld, factor %d)\n", nLarge, nSmall, 2);
    return true;
  }
  std::set<std::string> macs;
  for (const AccessPoint& ap : small) macs.insert(ap.mac);
  int different = 0;
  for (const AccessPoint& ap : large)
    if (!macs.count(ap.mac)) ++different;
  if (nLarge / 3 < different) {
    GXLOG("Wifi", kGXLogStatus, "discovered at least %d different wifis in large %ld small %ld factor %d\n", different,
          nLarge, nSmall, 3);
    return true;
  }
  GXLOG("Wifi", kGXLogStatus, "discovered only %d different wifis in large %ld small %ld\n", different, nLarge, nSmall);
  return false;
}

// Appends the usable records that `out` does not hold yet, compared by MAC, so callers can put the
// associated network in first. A negative maxAge turns the age test off. A result of 300 records
// or more is logged as an error but still processed in full.
void GXWifiService::addAccessPoints(const std::vector<plat::wifi::Network>& results, double maxAge,
                                    AccessPointVector& out) {
  long count = static_cast<long>(results.size());
  GXLOG("Wifi", kGXLogStatus, "WIFI_SCAN: addAccessPoints, numOfResults, %ld\n", count);
  if (count >= 300) GXLOG_ERROR("WIFI_SCAN: scan result is too long, %ld\n", count);
  std::set<std::string> seen;
  for (const AccessPoint& a : out) seen.insert(a.mac);
  double t = now();
  int index = 0;
  for (const plat::wifi::Network& net : results) {
    AccessPoint ap;
    const int at = index++;
    if (!getAccessPoint(net, ap, t)) continue;
    GXLOG("Wifi", kGXLogStatus,
          "WIFI_SCAN: raw scan result, ap, %d, %ld, mac, %-20s, ssid, %-30s, rssi, %+4d, mode, %d, channel, %3d, age, "
          "%5.2lf, timestamp, %.1lf\n",
          at, count, ap.mac.c_str(), ap.ssid.c_str(), ap.rssi, ap.mode, ap.channel, ap.age, ap.timestamp);
    // Done before the tests below, so a record that is then dropped as stale or as already listed
    // still refreshes the RSSI of the associated network.
    if (ap.mac == fAssociationState.accessPoint.mac && !ap.mac.empty()) {
      fAssociationState.accessPoint.rssi = ap.rssi;
      GXLOG("Wifi", kGXLogStatus, "WIFI_SCAN: update associated RSSI, mac, %-20s, ssid, %-30s, rssi, %+4d\n", ap.mac.c_str(),
            ap.ssid.c_str(), ap.rssi);
    }
    if (ap.mac == blackListedAccessPoints()) {
      GXLOG("Wifi", kGXLogWarning, "WIFI_SCAN: ignore black listed AP, %s\n", ap.mac.c_str());
      continue;
    }
    if (seen.count(ap.mac)) continue;
    // Only an accepted address enters `seen`: a stale record does not keep out a fresher one of
    // the same network further down the list.
    if (maxAge < 0 || ap.age <= maxAge) {
      seen.insert(ap.mac);
      out.push_back(ap);
    } else {
      GXLOG("Wifi", kGXLogStatus, "wifi %s is stale (age %.3fs max %.3fs)\n", ap.mac.c_str(), ap.age, maxAge);
    }
  }
}

void GXWifiService::getScanResults(AccessPointVector& out, double& time) {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  if (&out != &fScanResults) out = fScanResults;
  time = fScanResultsTime;
}

void GXWifiService::getScanStats(ScanStats& out, bool reset) {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  out = fScanStats;
  // Copied and cleared under one hold of the locks, so no count falls between the two.
  if (reset) fScanStats = ScanStats{};
}

// ---- scan buffer and background scan networks ----

const char* const GXWifiService::kDummyNetworkMacs[3] = {"00:1c:b3:7a:00:01", "00:1c:b3:7a:00:02",
                                                         "00:1c:b3:7a:00:03"};

namespace {
// What registerWsb decides about the rate. kWsbDynOff and kWsbUpdate program the radio; the two
// Keep values leave it as it is. The values index kWsbModeNames, so the two lists have to change
// together.
enum WsbMode { kWsbNone = 0, kWsbDynOff = 1, kWsbKeepStd = 2, kWsbKeepDyn = 3, kWsbUpdate = 4 };
const char* const kWsbModeNames[] = {"None", "DynOff", "KeepStd", "KeepDyn", "Update"};
// Stands for no dynamic rate. registerWsb turns rates outside 1 to 3599 into this value, which as
// the largest loses every std::min against a real rate.
constexpr int32_t kNoDynamicRate = 3600;
constexpr double kMaxBufferAge = 86400;
constexpr size_t kMaxBufferRecords = 160;
constexpr uint16_t kProfileDuration = 64800;
const int kDummyChannels[3] = {1, 6, 11};
}  // namespace

GXWifiService::WsbStatus GXWifiService::wsbStatus() {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  WsbStatus s;
  s.state = fWsbState;
  s.rate = fWsbRate;
  s.haveActive = fWsbHaveActive;
  s.isDummyScan = fIsDummyScan;
  s.networks = gfNetworks;
  for (int i = 0; i < 3; ++i) s.dummyMacs[i] = fDummyNetworkMacs[i];
  return s;
}

// The scan cache needs more than the base registration: its clients decide whether the radio
// buffers scans and how often. The number of registrations is the trigger, so a call that leaves
// it unchanged programs nothing. The standard mode is turned on first, and registerWsb then sets a
// dynamic rate if a client asks for one.
bool GXWifiService::registerForNotification(int32_t client, const GXWifiService_Type::Notification& notification,
                                            const RegInfo& info) {
  GXMutexGuard guard(fMutex);
  GXNotifier::registerForNotification(client, notification, info);
  if (notification != kNotificationScanCache || !GXPlatformInfo::instance().supportsWifiScanBuffer()) return true;
  GXMutexGuard internal(fInternalLock);
  auto record = fNotifications.find(kNotificationScanCache);
  const uint64_t count = record == fNotifications.end() ? 0 : record->second.registrations.size();
  if (count != fWsbClientCount) {
    GXLOG("Wifi", kGXLogStatus, "WsbReg, Plus, %ld, rate, %d, active, %d, client, %d\n", static_cast<long>(count),
          info.rate, info.active, client);
    if (fWsbState == 0) turnOnWsb();
    registerWsb(true);
    fWsbClientCount = count;
  }
  return true;
}

bool GXWifiService::unregisterForNotification(int32_t client, const GXWifiService_Type::Notification& notification) {
  GXMutexGuard guard(fMutex);
  GXNotifier::unregisterForNotification(client, notification);
  // No platform test is needed here: fWsbClientCount takes a count only from a registration that
  // passed that test, and a count of zero ends the work below.
  if (notification != kNotificationScanCache) return true;
  GXMutexGuard internal(fInternalLock);
  auto record = fNotifications.find(kNotificationScanCache);
  const uint64_t count = record == fNotifications.end() ? 0 : record->second.registrations.size();
  if (count != fWsbClientCount && fWsbClientCount != 0) {
    registerWsb(false);
    GXLOG("Wifi", kGXLogStatus, "WsbReg, Minus, %ld, end, %d, client, %d\n", static_cast<long>(count), fWsbRate,
          client);
    fWsbClientCount = count;
  }
  return true;
}

void GXWifiService::setCacheState(bool on, int channels) {
  plat::ValueRef list = plat::Value::array();
  // Channels 1 to `channels`; a negative count means channel 1 alone.
  const int first = 1, last = channels < 0 ? 1 : channels;
  // So 13 gives channels 1 to 13, 0 gives an empty list, and -1 gives the single channel 1.
  for (int c = first; c <= last; ++c) {
    plat::ValueRef number = plat::Value::int32(c);
    plat::ValueRef entry = number ? plat::Value::dictionary({{"CHANNEL", number}}) : nullptr;
    if (!number || !entry) {
      GXLOG_ERROR("could not create param for channel %d channelDict %p channelNumber %p\n", c,
                  static_cast<void*>(entry.get()), static_cast<void*>(number.get()));
      continue;
    }
    list->append(entry);
  }
  fRadio.setBackgroundScanCacheState(
      plat::Value::dictionary({{"BGSCAN_CACHE", plat::Value::boolean(on)}, {"SCAN_CHANNELS", list}}));
}

// Turns on the standard mode, the cache with an empty channel list. State 2 stands for on and 0
// for off, so a repeated call does not program the radio again. The handler flag lets advanceRadio
// deliver buffer batches.
void GXWifiService::turnOnWsb() {
  if (!hasDevice() || fShutdown) {
    GXLOG("Wifi", kGXLogWarning, "Wsb, No wifi interface available\n");
    return;
  }
  fWsbHandlerSet = true;
  if (fWsbState != 2) setCacheState(true, 0);
  fWsbState = 2;
  GXLOG("Wifi", kGXLogStatus, "WsbReg, enabled, standard\n");
}

// Puts the rate back to kNoDynamicRate, so that the next client starts from the standard mode and
// not from the rate of one that left. The handler flag stays set; advanceRadio also asks the radio
// whether the cache is on.
void GXWifiService::turnOffWsb() {
  if (!hasDevice() || fShutdown) {
    GXLOG("Wifi", kGXLogWarning, "Wsb, No wifi interface available\n");
    return;
  }
  setCacheState(false, -1);
  fWsbState = 0;
  fWsbRate = kNoDynamicRate;
  GXLOG("Wifi", kGXLogStatus, "WsbReg, disabled\n");
}

// Works out the rate from the clients now registered. A registration starts from the current rate
// and can only lower it; a removal starts from 3600, so the rate can rise again. With clients at
// 60 and 300 the rate is 60; when the first leaves it becomes min(3600, 300) = 300, and when the
// second leaves too the cache is turned off.
void GXWifiService::registerWsb(bool isReg) {
  if (!hasDevice() || fShutdown) {
    GXLOG("Wifi", kGXLogWarning, "WsbReg, No wifi interface available\n");
    return;
  }
  int32_t rate = isReg ? fWsbRate : kNoDynamicRate;
  auto record = fNotifications.find(kNotificationScanCache);
  const bool anyClient = record != fNotifications.end() && !record->second.registrations.empty();
  const unsigned long clients = anyClient ? record->second.registrations.size() : 0;
  if (!anyClient) {
    if (fWsbState == 0) return;
    turnOffWsb();
  } else {
    for (const auto& [client, info] : record->second.registrations) {
      int32_t r = info.rate;
      if (r < 1 || r > kNoDynamicRate - 1) r = kNoDynamicRate;
      rate = std::min(rate, r);
    }
    GXLOG("Wifi", kGXLogStatus, "WsbRate, PostIter, %d\n", rate);
    const int32_t current = fWsbRate;
    WsbMode mode;
    int32_t dynRate = 0;
    // Running at 60, a result of 60 keeps the dynamic profile, 30 updates it over 13 channels, and
    // 3600 turns it off by programming zeros with an empty channel list. Running at 3600, another
    // 3600 keeps the standard mode. The radio is programmed only when the rate really changes.
    if (rate == kNoDynamicRate && current >= kNoDynamicRate) {
      mode = kWsbKeepStd;
    } else if (rate == kNoDynamicRate) {
      mode = kWsbDynOff;
    } else if (rate == current) {
      mode = kWsbKeepDyn;
      dynRate = rate;
    } else {
      mode = kWsbUpdate;
      dynRate = rate;
    }
    int nChannels = 0;
    if (mode == kWsbDynOff || mode == kWsbUpdate) {
      nChannels = mode == kWsbUpdate ? 13 : 0;
      setCacheState(true, nChannels);
      fRadio.setDeviceProperty(plat::wifi::kDynamicProfile,
                               plat::Value::dictionary({{plat::wifi::kProfileStartTime, plat::Value::int32(dynRate)},
                                                        {plat::wifi::kProfileScanFrequency, plat::Value::int32(dynRate)},
                                                        {plat::wifi::kProfileDuration, plat::Value::int32(kProfileDuration)}}));
      GXLOG("Wifi", kGXLogStatus, "WsbReg, Dynamic, dynRate, %d, nChannels, %d, clients, %lu\n", dynRate, nChannels,
            clients);
    }
    GXLOG("Wifi", kGXLogStatus, "WsbRate, %s, isReg, %d, last, %d, currRate, %d, dynRate, %d, nChannels, %d, clients, %lu\n",
          kWsbModeNames[mode], isReg, current, rate, dynRate, nChannels, clients);
    fWsbRate = rate;
  }
  bool anyActive = false;
  // True when registering without an active client so far, or removing while there was one. So a
  // registration can only switch the dummy networks on and a removal can only switch them off, and
  // the latter waits until no remaining client is active.
  if (isReg != fWsbHaveActive) {
    if (anyClient)
      for (const auto& [client, info] : record->second.registrations) anyActive = anyActive || info.active;
    if (isReg && anyActive) {
      fWsbHaveActive = true;
      programDummyNetworks(true);
    } else if (!isReg && !anyActive) {
      fWsbHaveActive = false;
      programDummyNetworks(false);
    }
  }
  GXLOG("Wifi", kGXLogStatus, "WsbReg, isReg, %d, rate, %d, isActive, %d, haveActive, %d, clients, %lu\n", isReg,
        fWsbRate, anyActive, fWsbHaveActive, clients);
}

// Takes over one batch from the radio's buffer: an empty or repeated batch is dropped, the bad
// records of the rest are left out, and clients are told to fetch the results if few enough were
// bad.
void GXWifiService::onScanBufferResults(const std::vector<plat::wifi::BufferRecord>* results) {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  if (!results || results->empty()) {
    GXLOG("Wifi", kGXLogStatus, "WsbCb, count, 0\n");
    return;
  }
  const double t = now();
  const long count = static_cast<long>(results->size());
  // Whole seconds, kept as a double: a recorded age past the 64-bit range
  // (or infinite) cannot be converted.
  const double lastAge = std::trunc(results->back().age);
  // A batch kept at a time ahead of now (the clock was set back) tells
  // nothing about this one: taken as a duplicate, every batch of the same
  // size would be dropped until the clock caught up.
  if (fWsbResultsTime <= t && fWsbResultsTime >= t - lastAge &&
      static_cast<size_t>(count) == fWsbResults.size()) {
    // With now at 1000 and a last record 30.7 seconds old, a batch kept between 970 and 1000 with
    // the same number of records marks this one as a repeat. The records themselves are not
    // compared.
    GXLOG_ERROR("WsbCb, duplicate, times, %.1f, %.1f, count, %ld\n", t - lastAge,
                fWsbResultsTime, count);
    return;
  }
  GXLOG("Wifi", kGXLogStatus, "WsbCb, count, %ld, currtime, %.1f\n", count, t);
  // A record for the log only; the batch is still processed in full.
  if (results->size() > kMaxBufferRecords) GXLOG_ERROR("WsbCb, out of range, %ld\n", count);
  fWsbResultsTime = t;
  fWsbResults.clear();
  fWsbResults.reserve(results->size());
  int bad = 0;
  for (const plat::wifi::BufferRecord& r : *results) {
    // The manager writes the all-zero MAC "0:0:0:0:0:0"; with leading zeros it is no other address.
    const bool zeroMac = r.bssid.find_first_not_of("0:") == std::string::npos && plat::wifi::isWellFormedMac(r.bssid);
    // The age test is written as a negation so that NaN, which fails every comparison, counts as
    // bad along with negative ages.
    if (zeroMac || r.channel < 1 || r.channel > 256 || !(r.age >= 0) || r.age > kMaxBufferAge) {
      ++bad;
      continue;
    }
    AccessPoint& ap = fWsbResults.emplace_back();
    ap.mac = r.bssid;
    ap.rssi = static_cast<int8_t>(r.rssi);
    ap.channel = r.channel;
    ap.age = r.age;
    ap.mode = r.mode;
    ap.timestamp = t - r.age;
  }
  // Fewer than a quarter may be bad: of 100 records, 24 still pass (96 < 100), while 25 discard
  // the batch. The time stays set after a discard, but the same batch sent again is no duplicate,
  // because its size differs from the emptied list.
  if (4L * bad < count) {
    post(kNotificationScanCache, NotificationData{}, false);
  } else {
    GXLOG("Wifi", kGXLogStatus, "WsbCb, Discard, bad, %d, count, %lu\n", bad, static_cast<unsigned long>(count));
    fWsbResults.clear();
  }
}

void GXWifiService::getWsbResults(AccessPointVector& out, double& time) {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  out = fWsbResults;
  time = fWsbResultsTime;
}

void GXWifiService::getBackgroundScanResults(AccessPointVector& out, double& time) {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  out = fBackgroundScanResults;
  time = fBackgroundScanResultsTime;
}

// Goes through the platform's dictionary form, whose conversion decides whether the network is
// acceptable; its refusal comes back as false. A negative channel is left out, not sent as a
// number.
bool GXWifiService::createBackgroundNetwork(const AccessPoint& ap, plat::wifi::BackgroundNetwork& out, bool isEntry) {
  plat::ValueRef d = plat::Value::dictionary({{"BSSID", plat::Value::string(ap.mac)}});
  if (ap.channel >= 0) d->setEntry("CHANNEL", plat::Value::int32(ap.channel));
  d->setEntry(isEntry ? "ENTRY_NETWORK" : "EXIT_NETWORK", plat::Value::boolean(true));
  GXLOG("Wifi", kGXLogStatus, "network mac, %s, channel, %d, entry, %d\n", ap.mac.c_str(), ap.channel, isEntry);
  std::optional<plat::wifi::BackgroundNetwork> network = plat::wifi::backgroundNetworkFromDictionary(*d);
  if (!network) return false;
  out = std::move(*network);
  return true;
}

// All or nothing: one network that cannot be made empties `out` and fails the call. An empty list
// succeeds and gives an empty vector, which is how networks are cleared.
bool GXWifiService::createBackgroundNetworks(const AccessPointVector& list,
                                             std::optional<std::vector<plat::wifi::BackgroundNetwork>>& out,
                                             bool isEntry) {
  std::vector<plat::wifi::BackgroundNetwork> networks;
  networks.reserve(list.size());
  for (const AccessPoint& ap : list) {
    plat::wifi::BackgroundNetwork network;
    if (!createBackgroundNetwork(ap, network, isEntry)) {
      GXLOG_ERROR("Couldn't create background network!\n");
      out.reset();
      return false;
    }
    networks.push_back(std::move(network));
  }
  out = std::move(networks);
  return true;
}

// Sends the entry and exit networks to the radio as one list, which is why the setters of a single
// half end here too. A half that is absent counts as empty. With the fence scanner enabled nothing
// is sent, as it compares scans with its own tables.
void GXWifiService::setBackgroundScanNetworksInternal() {
  if (fShutdown) {
    GXLOG("Wifi", kGXLogWarning,
          "avoid setBackgroundScanNetworksInternal, fWifiManager is NULL, %p, fDpcSource, %p, shutdown?\n", nullptr,
          nullptr);
    return;
  }
  if (fWifiScannerEnable) {
    GXLOG("Wifi", kGXLogStatus, "dCOLLECT: why am i here?\n");
    return;
  }
  std::vector<plat::wifi::BackgroundNetwork> all;
  if (fEntryNetworks) all = *fEntryNetworks;
  if (fExitNetworks) all.insert(all.end(), fExitNetworks->begin(), fExitNetworks->end());
  GXLOG("Wifi", kGXLogStatus, "Setting %ld background scan networks, fWifiManager, %p, fDpcSource, %p\n",
        static_cast<long>(all.size()), static_cast<void*>(this), static_cast<void*>(this));
  fRadio.setBackgroundScanNetworks(std::move(all));
}

// The caller has to hold fMutex already. Both halves are built before anything is sent; if the
// entry half fails, the exit half is not built and the radio gets no new list. With the fence
// scanner enabled the lists go to its tables instead.
void GXWifiService::setExitAndEntryScanNetworks(const AccessPointVector& entry, const AccessPointVector& exit) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  GXMutexGuard internal(fInternalLock);
  GXLOG("Wifi", kGXLogStatus, "setExitAndEntryScanNetworks, entry, %lu, exit, %lu\n",
        static_cast<unsigned long>(entry.size()), static_cast<unsigned long>(exit.size()));
  if (fWifiScannerEnable) {
    setScannerExitScanNetworks(exit);
    setScannerEntryScanNetworks(entry);
    return;
  }
  fExitNetworks.reset();
  fEntryNetworks.reset();
  if (createBackgroundNetworks(entry, fEntryNetworks, true) && createBackgroundNetworks(exit, fExitNetworks, false))
    setBackgroundScanNetworksInternal();
}

// The dummies are taken out while gfNetworks still has its old value, since programDummyNetworks
// acts only at zero. After the count is set they are asked for again if a client is active: with
// three entry networks that call does nothing, with two empty lists the dummies return.
void GXWifiService::setBackgroundScanNetworks(const AccessPointVector& entry, const AccessPointVector& exit) {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  if (fIsDummyScan) programDummyNetworks(false);
  setExitAndEntryScanNetworks(entry, exit);
  gfNetworks = entry.size() + exit.size();
  if (fWsbHaveActive) programDummyNetworks(true);
}

void GXWifiService::clearExitAndEntryScanNetworks(bool resetCount) {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  setExitAndEntryScanNetworks({}, {});
  if (resetCount) gfNetworks = 0;
}

// Replaces the entry half and keeps the exit half, which is sent along with it again.
void GXWifiService::setEntryScanNetworks(const AccessPointVector& entry) {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  if (fWifiScannerEnable) {
    setScannerEntryScanNetworks(entry);
    return;
  }
  fEntryNetworks.reset();
  if (createBackgroundNetworks(entry, fEntryNetworks, true)) setBackgroundScanNetworksInternal();
}

void GXWifiService::setExitScanNetworks(const AccessPointVector& exit) {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  if (fWifiScannerEnable) {
    setScannerExitScanNetworks(exit);
    return;
  }
  fExitNetworks.reset();
  if (createBackgroundNetworks(exit, fExitNetworks, false)) setBackgroundScanNetworksInternal();
}

// A null list means that a monitored network was lost, a list that some were found. The results
// are renewed before the post, so a listener that fetches them gets this report; after an exit
// they are empty.
void GXWifiService::onBackgroundScanNetworks(const std::vector<plat::wifi::Network>* networks) {
  GXLOG("Wifi", kGXLogStatus, "Got background scan callback, networks, %p, Exit / Entry notification, gfNetworks, %ld\n",
        static_cast<const void*>(networks), static_cast<long>(gfNetworks));
  if (networks) {
    for (const plat::wifi::Network& n : *networks) std::fprintf(stderr, "background network, BSSID, %s\n", n.bssid.c_str());
  }
  fBackgroundScanResults.clear();
  fBackgroundScanResultsTime = now();
  if (networks) {
    addAccessPoints(*networks, -1, fBackgroundScanResults);
    GXLOG("Wifi", kGXLogStatus, "%ld background scan entry results\n", static_cast<long>(fBackgroundScanResults.size()));
    GXLOG("Wifi", kGXLogStatus, "issue kNotificationBackgroundEntry\n");
    post(kNotificationBgEntry, NotificationData{}, false);
  } else {
    GXLOG("Wifi", kGXLogStatus, "issue kNotificationBackgroundExit\n");
    post(kNotificationBgExit, NotificationData{}, false);
  }
  // A dummy that was found has a new address now and must be programmed again. The flag is cleared
  // first because programDummyNetworks(true) does nothing while it is set.
  if (replaceMatchingNetworks(networks)) {
    fIsDummyScan = false;
    programDummyNetworks(true);
  }
  if (GXPowerEventLogIsEnabled()) {
    GXNameValuePair event;
    event.set("ePNOEnter", networks != nullptr);
    GXPowerEventLogRegisteredEvent(event, "geofixd");
  }
}

// Keeps three placeholder networks in the radio while a client is active and no real networks are
// set; gfNetworks other than zero blocks it. The lists go through setExitAndEntryScanNetworks, not
// setBackgroundScanNetworks, so the dummies are not counted in gfNetworks and can be taken out
// later.
void GXWifiService::programDummyNetworks(bool turnOn) {
  GXASSERT(fMutex.isLockedByCurrentThread() && fInternalLock.isLockedByCurrentThread());
  if (gfNetworks != 0 || turnOn == fIsDummyScan) {
    GXLOG("Wifi", kGXLogStatus, "WsbEpno, Skip, networks, %lu, turnOn, %d, isDummyScan, %d\n",
          static_cast<unsigned long>(gfNetworks), turnOn, fIsDummyScan);
    return;
  }
  fIsDummyScan = turnOn;
  if (!turnOn) {
    GXLOG("Wifi", kGXLogStatus, "WsbEpno, Clear\n");
    clearExitAndEntryScanNetworks(false);
    return;
  }
  AccessPointVector dummies(3);
  for (int i = 0; i < 3; ++i) {
    dummies[i].mac = fDummyNetworkMacs[i];
    dummies[i].channel = kDummyChannels[i];
  }
  GXLOG("Wifi", kGXLogStatus, "WsbEpno, Create, %s, %s, %s\n", fDummyNetworkMacs[0].c_str(),
        fDummyNetworkMacs[1].c_str(), fDummyNetworkMacs[2].c_str());
  setExitAndEntryScanNetworks(dummies, {});
}

// Gives a new address to each dummy the device reports as found. An empty address ends the search,
// but replacements made before it still count, so the caller programs the list again.
bool GXWifiService::replaceMatchingNetworks(const std::vector<plat::wifi::Network>* networks) {
  if (!networks || networks->empty()) return false;
  bool replaced = false;
  const long count = static_cast<long>(networks->size());
  for (long i = 0; i < count; ++i) {
    const std::string& mac = (*networks)[static_cast<size_t>(i)].bssid;
    if (mac.empty()) {
      GXLOG("Wifi", kGXLogStatus, "WsbEpno, network, invalid, %d, %ld\n", static_cast<int>(i), count);
      break;
    }
    for (int d = 0; d < 3; ++d) {
      if (mac != fDummyNetworkMacs[d]) continue;
      // The process's standard generator, never seeded: the values only need
      // to differ from what the device has seen.
      const int e = std::rand();
      const char* prefix = fDummyMatchCount % 2 != 0 ? "56:78" : "12:34";
      ++fDummyMatchCount;
      // For e = 1000 the shifts give 15, 62 and 250, and with the remainders by 99 an even match
      // count gives "12:34:15:62:52:10". Both prefixes have the locally administered bit set.
      fDummyNetworkMacs[d] = std::string(prefix) + ":" + std::to_string((e >> 6) % 99) + ":" +
                             std::to_string((e >> 4) % 99) + ":" + std::to_string((e >> 2) % 99) + ":" +
                             std::to_string(e % 99);
      GXLOG("Wifi", kGXLogWarning, "WsbEpno, Match, %d, newmac, %s, matches, %d\n", d, fDummyNetworkMacs[d].c_str(),
            fDummyMatchCount);
      replaced = true;
    }
  }
  return replaced;
}

// Keeps the time of the first suspension when a second one follows: suspended at 10 and 14 and
// resumed at 20, the log shows 10 seconds. Nothing but the log depends on it here.
void GXWifiService::onBackgroundScanSuspendResume(bool suspended) {
  const double t = now();
  if (suspended) {
    if (fBgScanSuspendTime < 0) {
      GXLOG("Wifi", kGXLogStatus, "background ePNO scan is suspended\n");
      fBgScanSuspendTime = t;
    } else {
      GXLOG("Wifi", kGXLogStatus, "background ePNO scan is suspended again - last time %.3fs ago\n",
            t - fBgScanSuspendTime);
    }
  } else if (fBgScanSuspendTime < 0) {
    GXLOG("Wifi", kGXLogStatus, "background ePNO scan is resumed\n");
  } else {
    GXLOG("Wifi", kGXLogStatus, "background ePNO scan is resumed - suspended for %.3fs\n", t - fBgScanSuspendTime);
    fBgScanSuspendTime = -1;
  }
}

// With the fence scanner the count is the number of processed scans without an exit network that
// make an exit. Otherwise it goes to the device as its lost-network timeout, and without a device
// it is dropped.
void GXWifiService::setBackgroundExitScanCount(int count) {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  GXLOG("Wifi", kGXLogStatus, "setBackgroundExitScanCount, %d\n", count);
  if (fWifiScannerEnable) {
    fWifiScannerExitHystr = count;
  } else if (hasDevice()) {
    fRadio.setDeviceProperty(plat::wifi::kBackgroundScanParams,
                             plat::Value::dictionary({{plat::wifi::kLostNetworkTimeout, plat::Value::int32(count)}}));
  }
}

// ---- the fence Wi-Fi scanner ----

bool GXWifiService::startScanner() {
  // True covers the cases where nothing is started: the scanner is disabled, tracking is
  // unavailable, or it already runs. False means that the timer could not be made.
  if (!fWifiScannerEnable) {
    GXLOG("Wifi", kGXLogStatus, "dCOLLECT: Scanner is disabled\n");
    return true;
  }
  if (!isWifiTrackingAvailable()) {
    GXLOG("Wifi", kGXLogStatus, "dCOLLECT: isWifiTrackingAvailable not available\n");
    return true;
  }
  // The assertion marks a running scanner. stopScanner gives it up but keeps the timer, so a
  // restart gets as far as a new assertion and then finds the timer in place.
  if (fPowerAssertionId) {
    GXLOG("Wifi", kGXLogStatus, "dCOLLECT: Scanner already started\n");
    return true;
  }
  GXLOG("Wifi", kGXLogStatus, "dCOLLECT: starting wifi scanner\n");
  // Region monitoring programs its networks again.
  fScannerEntryNetworks.clear();
  fScannerExitNetworks.clear();
  resetScanner();
  GXLOG("Wifi", kGXLogStatus, "dCOLLECT: taking a power assertion forever\n");
  fPowerAssertionId = plat::PowerAssertion::create(plat::PowerAssertion::kPreventIdleSystemSleep,
                                                   "com.zarvo.geofixd.GXWifiServiceScanner", 0);
  if (!fPowerAssertionId) GXLOG_ERROR("dCOLLECT: assertion failed %d\n", -1);
  else GXLOG("Wifi", kGXLogStatus, "dCOLLECT: assertion created %d\n", 0);
  if (fScannerPingTimer) {
    GXLOG("Wifi", kGXLogStatus, "fScannerPingTimer was already created\n");
    return true;
  }
  // 60 seconds between scans with 3 intermediate ones make the timer fire every 20 seconds.
  // processScan then uses about one scan in three and ignores those that come too early.
  double interval =
      static_cast<double>(fWifiScannerSecondsBetweenWifiScans) / static_cast<double>(fWifiScannerOverScan);
  if (interval <= 0) interval = 1.0;
  GXLOG("Wifi", kGXLogStatus, "dCOLLECT: Create timer pingIntervalSeconds = %.2lf\n", interval);
  fScannerPingTimer = fSilo->newTimer();
  if (!fScannerPingTimer) {
    GXLOG_ERROR("can't create ping timer\n");
    return false;
  }
  fScannerPingTimer->setHandler([weak = fWeak.weak()] {
    if (auto* self = weak.get()) self->onScanPingTimer();
  });
  fScannerPingTimer->setNextFireAfterDelay(interval, interval);
  GXLOG("Wifi", kGXLogStatus, "timer %p created\n", static_cast<void*>(fScannerPingTimer.get()));
  return true;
}

bool GXWifiService::stopScanner() {
  if (!fWifiScannerEnable) {
    GXLOG("Wifi", kGXLogStatus, "dCOLLECT: Scanner is disabled\n");
  } else if (!fPowerAssertionId) {
    GXLOG("Wifi", kGXLogStatus, "dCOLLECT: Scanner already stopped\n");
  } else {
    resetScanner();
    GXLOG("Wifi", kGXLogStatus, "dCOLLECT: removing fPowerAssertionId\n");
    fPowerAssertionId->release();
    fPowerAssertionId.reset();
  }
  return true;
}

// Forgets the addresses seen, both counts and the time of the last processed scan. A monitored
// network that is in view already therefore counts as newly seen in the next scan.
void GXWifiService::resetScanner() {
  GXLOG("Wifi", kGXLogStatus, "dCOLLECT: resetScanner\n");
  fScannerState = ScannerState{};
}

bool GXWifiService::isScannerAsserting() {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  return fPowerAssertionId != nullptr;
}

double GXWifiService::scannerPingInterval() {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  return fScannerPingTimer ? fScannerPingTimer->fireInterval() : 0;
}

// The table is keyed by MAC, so of two entries with one address the later stays. Resetting the
// scanner afterwards lets a network of the new list that is already in range count as an arrival.
void GXWifiService::setScannerNetworks(const AccessPointVector& list, bool entry) {
  std::unordered_map<std::string, AccessPoint>& into = entry ? fScannerEntryNetworks : fScannerExitNetworks;
  GXLOG("Wifi", kGXLogStatus,
        entry ? "dCOLLECT: Set EntryNetworks, entryListSize, %3lu, %3lu\n" : "dCOLLECT: Set ExitNetworks, exitList, %3lu, %3lu\n",
        static_cast<unsigned long>(into.size()), static_cast<unsigned long>(list.size()));
  into.clear();
  for (size_t i = 0; i < list.size(); ++i) {
    GXLOG("Wifi", kGXLogStatus,
          entry ? "dCOLLECT: EntryNetworks, Index, %2zu, %2lu, mac, %s\n" : "dCOLLECT: ExitNetworks, Index, %2zu, %2lu, mac, %s\n",
          i, static_cast<unsigned long>(list.size()), list[i].mac.c_str());
    into[list[i].mac] = list[i];
  }
  resetScanner();
}

void GXWifiService::setScannerEntryScanNetworks(const AccessPointVector& entry) { setScannerNetworks(entry, true); }
void GXWifiService::setScannerExitScanNetworks(const AccessPointVector& exit) { setScannerNetworks(exit, false); }

// Goes to the radio directly and not through fPendingScans, so neither the cooling-off nor a
// running client scan holds it back. The outcome goes to onScannerScanComplete and does not touch
// the results that clients fetch with getScanResults.
void GXWifiService::onScanPingTimer() {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  if (fShutdown || !hasDevice()) {
    GXLOG_ERROR("dCOLLECT: fWifiDevice is not ready to perform scans\n");
    return;
  }
  if (!isWifiTrackingAvailable()) {
    GXLOG("Wifi", kGXLogStatus, "onScanPingTimer, isWifiTrackingAvailable not available, avoiding scan\n");
    return;
  }
  const ScanType type = fPassiveScansOnly ? kScanTypePassive : kScanTypeNormal;
  GXLOG("Wifi", kGXLogStatus, "dCOLLECT: requesting a scan, type, %d\n", type);
  plat::ValueRef options = toWifiDeviceOptions(type);
  // Reached when the passive set could not be built; the normal set replaces it so that monitoring
  // goes on.
  if (!options) {
    GXLOG("Wifi", kGXLogWarning, "dCOLLECT: forcing normal scan, type, %d\n", type);
    options = fScanOptions[kScanTypeNormal];
    if (!options) return;
  }
  std::vector<int32_t> channels;
  const bool limited = optionChannels(options, channels);
  std::optional<plat::wifi::Scan> scan = fRadio.scanOnChannels(radioTime(), limited ? &channels : nullptr);
  // The recorded device starts every scan; it completes later, like the platform's.
  GXLOG("Wifi", kGXLogStatus, "dCOLLECT: scan request answered, %d\n", 0);
  fSilo->async([weak = fWeak.weak(), scan = std::move(scan), type] {
    if (auto* self = weak.get()) self->onScannerScanComplete(scan ? &*scan : nullptr, scan ? scan->error : -1, type);
  });
}

// Unlike onScanComplete, it does not add the associated network to the list: entry and exit are
// judged by what the scan itself saw. Tracking is tested again because it may have changed since
// the request. A failed scan changes no count.
void GXWifiService::onScannerScanComplete(const plat::wifi::Scan* scan, int error, ScanType type) {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  if (fShutdown) return;
  GXLOG("Wifi", kGXLogStatus, "dCOLLECT: Wifi Scanner scan complete\n");
  if (!isWifiTrackingAvailable()) {
    GXLOG("Wifi", kGXLogStatus, "isWifiTrackingAvailable not available, ignoring scan\n");
    return;
  }
  if (scan && error == 0) {
    AccessPointVector list;
    addAccessPoints(scan->networks, fMaxAge, list);
    GXLOG("Wifi", kGXLogStatus, "dCOLLECT: asynchronous scan type %d %s completed - %lu results\n", type,
          scanTypeToString(type), static_cast<unsigned long>(list.size()));
    processScan(list);
  } else {
    GXLOG("Wifi", kGXLogStatus, "dCOLLECT: asynchronous scan failed %d %s completed - %lu results error %d\n", type,
          scanTypeToString(type), static_cast<unsigned long>(scan ? scan->networks.size() : 0), error);
  }
}

// Turns a scan into entry and exit decisions. An entry needs monitored addresses that the last
// processed scan did not have; an exit needs a run of processed scans with none of the exit
// networks in view. Each side has its own count and threshold. Decisions are only noted on the way
// and posted at the end, when the scanner's state is complete.
void GXWifiService::processScan(const AccessPointVector& list) {
  // Both locks are recursive: callers from outside the scanner take them here.
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  GXLOG("Wifi", kGXLogStatus, "dCOLLECT: processScan apList.size(), %lu\n", static_cast<unsigned long>(list.size()));
  if (!isWifiTrackingAvailable()) {
    GXLOG("Wifi", kGXLogStatus, "scanResultWifiOff, isWifiTrackingAvailable not available, ignoring scan\n");
    return;
  }
  const double t = now();
  const double sinceLast = std::fabs(t - fScannerState.lastProcessTime);
  // Drops the intermediate scans, with five seconds of slack for one that comes a little early.
  // With 60 seconds set, a scan 55 seconds after the last processed one is ignored (55 + 5 <= 60),
  // and one after 56 seconds is used. An ignored scan is still logged and leaves the state alone.
  const bool ignore = sinceLast + 5 <= fWifiScannerSecondsBetweenWifiScans;
  const AccessPoint* trigger = nullptr;
  unsigned newCount = 0;
  AccessPointVector candidates;
  for (size_t i = 0; i < list.size(); ++i) {
    const AccessPoint& ap = list[i];
    const bool monitored = fScannerEntryNetworks.count(ap.mac) != 0;
    GXLOG("Wifi", kGXLogStatus,
          "dCOLLECT: scanResult, ignore, %d, Index, %2lu, %2lu, monitored, %d, fence, %s, mac, %-20s, ssid, %-32s, rssi, "
          "%+3d, age %.1lf, channel, %d\n",
          ignore, static_cast<unsigned long>(i), static_cast<unsigned long>(list.size()), monitored, "None",
          ap.mac.c_str(), ap.ssid.c_str(), ap.rssi, ap.age, ap.channel);
    // The addresses are those of the last processed scan, replaced further down, so a network that
    // stays in view is new in its first scan and not in the following ones.
    if (monitored && fScannerState.macs.count(ap.mac) == 0) {
      trigger = &ap;
      ++newCount;
      candidates.push_back(ap);
    }
  }
  if (ignore) {
    GXLOG("Wifi", kGXLogStatus, "dCOLLECT: ignoring scan %.2lf\n", sinceLast);
    return;
  }
  fScannerState.lastProcessTime = t;
  fScannerState.macs.clear();
  fScannerState.macs.reserve(list.size());
  for (const AccessPoint& ap : list) fScannerState.macs.emplace(ap.mac, true);
  const bool notices = fWifiScannerShowUINotifications != 0 && GXLogIsShowUIEnabled();
  bool entryDue = false, exitDue = false;
  const std::string triggerSsid = trigger ? trigger->ssid : "", triggerMac = trigger ? trigger->mac : "";
  if (newCount > 0) {
    ++fScannerState.entryCount;
    // With a threshold of 1 the first arrival makes an entry. Firing does not reset the count; a
    // scan without new arrivals does, and so does resetScanner.
    if (fScannerState.entryCount >= fWifiScannerEnterHystr) {
      GXLOG("Wifi", kGXLogStatus, "dCOLLECT: ENTER TRIGGER, mac, %s, numOfTriggers, %u\n", triggerMac.c_str(), newCount);
      // Holds the new arrivals alone, not the whole scan, for the listener that fetches them on
      // the entry notification.
      fBackgroundScanResults = candidates;
      fBackgroundScanResultsTime = t;
      GXLOG("Wifi", kGXLogStatus, "dCOLLECT: fBackgroundScanResults.size, %lu\n",
            static_cast<unsigned long>(fBackgroundScanResults.size()));
      if (notices) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "hysteresisEnter, %d, numOfTriggers, %u, triggerSSID, %s, currentFence, %s, suspect, %s\n",
                      fScannerState.entryCount, newCount, triggerSsid.c_str(), triggerMac.c_str(), "None");
        GXDisplayUserNotice("WiFi entry notification", text);
      }
      entryDue = true;
    }
  } else {
    fScannerState.entryCount = 0;
  }
  GXLOG("Wifi", kGXLogStatus,
        "dCOLLECT: ENTER, hysteresisEnter, %d, numOfTriggers, %u, triggerSSID, %s, currentFence, %s, suspect, %s\n",
        fScannerState.entryCount, newCount, triggerSsid.c_str(), triggerMac.c_str(), "None");
  const AccessPoint* exitTrigger = nullptr;
  unsigned exitSeen = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const AccessPoint& ap = list[i];
    const bool monitored = fScannerExitNetworks.count(ap.mac) != 0;
    if (monitored) {
      exitTrigger = &ap;
      ++exitSeen;
    }
    GXLOG("Wifi", kGXLogStatus,
          "dCOLLECT: scanResultExit, Index, %2lu, %2lu, monitored, %d, mac, %-20s, ssid, %-32s, channel, %d\n",
          static_cast<unsigned long>(i), static_cast<unsigned long>(list.size()), monitored, ap.mac.c_str(),
          ap.ssid.c_str(), ap.channel);
  }
  const std::string exitSsid = exitTrigger ? exitTrigger->ssid : "", exitMac = exitTrigger ? exitTrigger->mac : "";
  // One exit network in view is enough to start the count again. With a threshold of 3, three
  // processed scans in a row without any of them make an exit; an empty scan counts as one of
  // these.
  if (exitSeen > 0) {
    fScannerState.exitCount = 0;
  } else if (!fScannerExitNetworks.empty()) {
    ++fScannerState.exitCount;
    if (fScannerState.exitCount >= fWifiScannerExitHystr) {
      GXLOG("Wifi", kGXLogStatus, "dCOLLECT: EXIT TRIGGER, mac, %s, numOfTriggers, %u\n", "", 0u);
      if (notices) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "hysteresisExit, %d, numOfTriggers, %u, triggerSSID, %s, currentFence, %s, suspect, %s\n",
                      fScannerState.exitCount, exitSeen, exitSsid.c_str(), exitMac.c_str(), "None");
        GXDisplayUserNotice("WiFi exit notification", text);
      }
      // Makes the exit a single event: with the table empty the next scan takes the last branch
      // and zeroes the count, and nothing more is reported until new exit networks are set.
      fScannerExitNetworks.clear();
      exitDue = true;
    }
  } else {
    fScannerState.exitCount = 0;
  }
  GXLOG("Wifi", kGXLogStatus,
        "dCOLLECT: EXIT, hysteresisExit, %d, numOfTriggers, %u, triggerSSID, %s, currentFence, %s, suspect, %s\n",
        fScannerState.exitCount, exitSeen, exitSsid.c_str(), exitMac.c_str(), "None");
  // An entry and an exit from the same scan are both posted, the entry first.
  if (entryDue) post(kNotificationBgEntry, NotificationData{}, false);
  if (exitDue) post(kNotificationBgExit, NotificationData{}, false);
  GXLOG("Wifi", kGXLogStatus, "dCOLLECT: processScan apList.size(), %lu, \n", static_cast<unsigned long>(list.size()));
}

const GXIntersiloProtocol& GXWifiServiceProtocol::protocol() {
  // Built at the first call and deliberately left undeleted, so the reference stays valid until
  // the process ends, even while static objects are being destroyed.
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXWifiServiceProtocol")
                                           .adopts(GXNotifierServiceProtocol::protocol())
                                           .GX_INTERSILO_OP(GXWifiServiceProtocol, doAsync)
                                           .GX_INTERSILO_OP(GXWifiServiceProtocol, doAsyncWithReply)
                                           .GX_INTERSILO_OP(GXWifiServiceProtocol, syncgetDoSync)
                                           .GX_INTERSILO_OP(GXWifiServiceProtocol, fetchIsAssociatedWithReply)
                                           .GX_INTERSILO_OP(GXWifiServiceProtocol, fetchIsWifiAvailableWithReply)
                                           .build());
  return p;
}

const GXIntersiloProtocol& GXWifiServiceClientProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXWifiServiceClientProtocol")
                                           .adopts(GXNotifierServiceClientProtocol::protocol())
                                           .build());
  return p;
}

void GXWifiServiceAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXWifiServiceProtocol::protocol(), &GXWifiServiceClientProtocol::protocol(), silo);
}

void GXWifiServiceAdapter::beginService() {
  // The service is created with this silo and queues its closures there, so creation has to happen
  // inside it.
  silo()->assertInside();
  adoptNotifier(GXWifiService::create(silo()));
  GXASSERT(notifier() != nullptr);
}

void GXWifiServiceAdapter::fetchIsAssociatedWithReply(std::function<void(bool)> reply) {
  GXWifiService* service = adaptee();
  const bool associated = service != nullptr && service->isAssociated();
  if (reply) reply(associated);
}

void GXWifiServiceAdapter::fetchIsWifiAvailableWithReply(std::function<void(bool)> reply) {
  GXWifiService* service = adaptee();
  bool power = false;
  // getPower's own result says only that the state is known, so both it and the value are needed.
  // A missing service answers false.
  const bool available = service != nullptr && service->getPower(power) && power;
  if (reply) reply(available);
}
