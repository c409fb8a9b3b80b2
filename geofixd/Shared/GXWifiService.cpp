#include "geofixd/Shared/GXWifiService.h"

#include <cmath>
#include <set>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"

using namespace GXWifiService_Type;

namespace {
// The reference-clock value of 1970-01-01: no error yet.
constexpr double kNoErrorTime = -978307200.0;
constexpr int kErrorBusy = 16;
constexpr int kErrorCoolingOff = 6;
}  // namespace

GXWifiService::GXWifiService(std::shared_ptr<GXSilo> silo, plat::wifi::Recording recording, Clock clock)
    : GXNotifier("GXWifiService", silo),
      fInternalLock("GXWifiService internal state", true, silo),
      fClock(clock ? std::move(clock) : Clock(&GXCommonGetCurrentReferenceTime)),
      fRadio(std::move(recording)),
      fLastScanErrorTime(kNoErrorTime) {
  auto settings = GXDaemonSettings::instance();
  settings->get("WifiServiceLogScanResults", fLogWifiScanResults, -1);
  settings->get("fWifiDataCollection", fWifiDataCollection, -1);
  GXLOG("Wifi", kGXLogStatus, "dCOLLECT: fLogWifiScanResults, %d\n", fLogWifiScanResults);
  GXLOG("Wifi", kGXLogStatus, "dCOLLECT: fWifiDataCollection, %d\n", fWifiDataCollection);
  std::string blocked;
  settings->get("WifiBlackListedAp", blocked, -1);
  blackListedAccessPoints() = blocked;
  GXLOG("Wifi", kGXLogStatus, "WIFI: gBlackListedAP = %s\n", blocked.c_str());
  settings->get("WifiMaxAge", fMaxAge, -1);
  settings->get("WifiPassiveScansOnly", fPassiveScansOnly, -1);
  if (fPassiveScansOnly) GXLOG("Wifi", kGXLogWarning, "forcing to use passive WiFi scans only\n");
  for (const std::string& p : fRadio.recording().problems) GXLOG_ERROR("WIFI: recording entry skipped, %s\n", p.c_str());
  fRadioStart = now();
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  if (fRadio.hasInterface()) {
    GXLOG("Wifi", kGXLogStatus, "wifi interface is %s\n", fRadio.interfaceName().c_str());
    fIsWifiPowered = fRadio.powerAt(0);
    queryAssociation();
  } else {
    GXLOG("Wifi", kGXLogWarning, "no WiFi devices found\n");
  }
  fRadioApplied = 0;
}

GXWifiService* GXWifiService::instance(const std::shared_ptr<GXSilo>& silo) {
  static GXWifiService* const service = [&] {
    std::string path;
    GXDaemonSettings::instance()->get("WifiRecording", path, -1);
    plat::wifi::Recording rec;
    std::string error;
    if (!plat::wifi::loadRecording(path, rec, &error)) GXLOG_ERROR("WIFI: no recording, %s\n", error.c_str());
    else if (!error.empty()) GXLOG("Wifi", kGXLogWarning, "WIFI: %s\n", error.c_str());
    auto* s = new GXWifiService(silo, std::move(rec));
    s->scheduleRadioTick();
    return s;
  }();
  return service;
}

void GXWifiService::doSync(Block block) {
  if (auto proxy = GXServiceVendor::proxyForService("GXWifiService"))
    proxy->syncget(&GXWifiServiceProtocol::syncgetDoSync, GXWifiServiceProtocol::Block(std::move(block)));
}

std::string GXWifiService::notificationName(const GXWifiService_Type::Notification& n) { return std::to_string(static_cast<int>(n)); }

void GXWifiService::shutdown() {
  {
    GXMutexGuard internal(fInternalLock);
    fShutdown = true;
    fPendingScans.clear();
  }
  GXNotifier::shutdown();
}

void GXWifiService::scheduleRadioTick() {
  fSilo->afterIntervalAsync(1.0, [this] {
    if (fShutdown) return;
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
  return !fShutdown && fRadio.hasInterface();
}

bool GXWifiService::getPower(bool& power) {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  if (fShutdown) {
    GXLOG("Wifi", kGXLogWarning, "fDpcSource is NULL - shutting down?\n");
    return false;
  }
  if (!fRadio.hasInterface()) {
    GXLOG("Wifi", kGXLogWarning, "no device / manager, %p, %p\n", nullptr, nullptr);
    return false;
  }
  power = fIsWifiPowered;
  return true;
}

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

bool GXWifiService::getAccessPoint(const plat::wifi::Network& net, AccessPoint& ap, double now) {
  ap.reset();
  ap.mac = net.bssid;
  if (ap.mac.empty()) GXLOG("Wifi", kGXLogStatus, "WiFi network has invalid MAC address\n");
  ap.ssid = net.ssid;
  ap.channel = net.channel;
  ap.mode = net.mode;
  ap.rssi = net.rssi.value_or(-1);
  ap.age = net.ageMs ? static_cast<double>(*net.ageMs) / 1000.0 : -1.0;
  ap.timestamp = now - ap.age;
  bool valid = (!ap.mac.empty() || !ap.ssid.empty()) && ap.channel >= 1 && ap.channel <= 165;
  if (!valid) {
    GXLOG("Wifi", kGXLogWarning, "WIFI: getAccessPoint, invalid-network, mac, %s, ssid, %s, channel, %d, mode, 0x%x, rssi, %d, age, %.1lf\n",
          ap.mac.c_str(), ap.ssid.c_str(), ap.channel, ap.mode, ap.rssi, ap.age);
  }
  return valid;
}

void GXWifiService::queryAssociation() {
  fAssociationState = AssociationState{};
  if (auto net = fRadio.associatedAt(radioTime())) {
    AccessPoint ap;
    if (getAccessPoint(*net, ap, now())) {
      ap.age = 0;
      fAssociationState.accessPoint = ap;
    } else {
      GXLOG("Wifi", kGXLogStatus, "failed to getAccessPoint, result, %d\n", 0);
    }
  }
  fAssociationState.associated = isAssociated();
}

bool GXWifiService::isAssociated() {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  const AccessPoint& ap = fAssociationState.accessPoint;
  bool associated = fRadio.hasInterface() && !ap.mac.empty() && ap.channel >= 1 && ap.channel <= 165;
  GXLOG("Wifi", kGXLogStatus, "WIFI: associated, %d, mac, '%s', channel, %d\n", associated, ap.mac.c_str(), ap.channel);
  return associated;
}

bool GXWifiService::getAssociatedNetwork(AccessPoint& out) {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  if (!fRadio.hasInterface()) {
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
  return true;
}

void GXWifiService::advanceRadio() {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  if (fShutdown || !fRadio.hasInterface()) return;
  double t = radioTime();
  for (const plat::wifi::Event& e : fRadio.eventsBetween(fRadioApplied, t)) {
    fRadioApplied = e.time;
    if (e.power) onPowerChanged();
    if (e.disassociated) onLinkChanged(e.involuntary);
    else if (e.associated) {
      // Joining from no association is a link change; a new BSSID while
      // associated is a roam.
      if (fAssociationState.associated) onBssidChanged();
      else onLinkChanged(false);
    }
  }
  fRadioApplied = t;
}

void GXWifiService::onPowerChanged() {
  fAssociationState = AssociationState{};
  fIsWifiPowered = fRadio.powerAt(fRadioApplied);
  GXLOG("Wifi", kGXLogStatus, "fIsWifiPowered, %d\n", fIsWifiPowered);
  NotificationData d;
  d.power = fIsWifiPowered;
  post(kNotificationPower, d, false);
}

void GXWifiService::onLinkChanged(bool involuntary) {
  fAssociationState = AssociationState{};
  if (auto net = fRadio.associatedAt(fRadioApplied)) {
    AccessPoint ap;
    if (getAccessPoint(*net, ap, now())) {
      ap.age = 0;
      fAssociationState.accessPoint = ap;
    }
  }
  fAssociationState.associated = isAssociated();
  NotificationData d;
  d.associationState = fAssociationState;
  d.isInvoluntaryLinkDown = involuntary && !fAssociationState.associated;
  GXLOG("Wifi", kGXLogStatus, "WIFI: link changed, associated, %d, involuntary, %d\n", d.associationState.associated,
        d.isInvoluntaryLinkDown);
  post(kNotificationLinkStatus, d, false);
}

void GXWifiService::onBssidChanged() {
  fAssociationState = AssociationState{};
  if (auto net = fRadio.associatedAt(fRadioApplied)) {
    AccessPoint ap;
    if (getAccessPoint(*net, ap, now())) {
      ap.age = 0;
      fAssociationState.accessPoint = ap;
    }
  }
  fAssociationState.associated = isAssociated();
  NotificationData d;
  d.associationState = fAssociationState;
  post(kNotificationRoam, d, false);
}

void GXWifiService::incrementScan(int type) {
  GXLOG("Wifi", kGXLogStatus, "WIFI: stats: increment scan, type, %d, %s\n", type, scanTypeToString(type));
  if (type < 0 || type >= kScanTypeCount) {
    GXLOG_ERROR("WIFI: stats: unknown scan type, %d, %s\n", type, scanTypeToString(type));
    return;
  }
  ++fScanStats.numOfScan[type];
}

size_t GXWifiService::pendingScanCount() {
  GXMutexGuard internal(fInternalLock);
  return fPendingScans.size();
}

bool GXWifiService::startScan(ScanType type, bool isLowPriorityScan, bool isPassiveScan) {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  if (!fRadio.hasInterface()) return false;
  if (fShutdown) {
    GXLOG("Wifi", kGXLogWarning, "fDpcSource is NULL - shutting down?\n");
    return false;
  }
  double t = now();
  if (t - fLastScanErrorTime < kCoolingOffInterval) {
    GXLOG("Wifi", kGXLogStatus, "scan type, %d, %.1lf, type, %d, cooling-off\n", type, t - fLastScanErrorTime, fLastScanError);
    return false;
  }
  if (type == kScanTypeLowPriority) isLowPriorityScan = true;
  if (type == kScanTypePassive || type == kScanTypePassiveExhaustive) isPassiveScan = true;
  incrementScan(type);
  GXLOG("Wifi", kGXLogStatus, "WIFI_SCAN: startScan, type, %d, %s, isLowPriorityScan, %d, isPassiveScan, %d, pendingScans, %lu\n",
        type, scanTypeToString(type), isLowPriorityScan, isPassiveScan, static_cast<unsigned long>(fPendingScans.size()));
  if (fPendingScans.size() < kMaxPendingScans) {
    ScanRequest request{type, isLowPriorityScan, isPassiveScan};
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
  if (t - fScanStartTime <= kScanRunningInterval) {
    GXLOG("Wifi", kGXLogStatus, "WIFI_SCAN: scan in progress - pending\n");
  } else {
    fScanInFlight = false;
    GXLOG("Wifi", kGXLogStatus, "WIFI_SCAN: signaling fDpcSource\n");
    fSilo->async([this] { performPendingScans(); });
  }
  return true;
}

void GXWifiService::performPendingScans() {
  GXMutexGuard internal(fInternalLock);
  if (fShutdown) {
    GXLOG("Wifi", kGXLogStatus, "fDpcSource is NULL - shutting down?\n");
    return;
  }
  double t = now();
  if (t - fScanStartTime <= kScanRunningInterval) {
    GXLOG("Wifi", kGXLogStatus, "scan in progress - not processing queued requests yet\n");
    return;
  }
  if (fPendingScans.empty()) return;
  ScanRequest request = fPendingScans.front();
  fPendingScans.pop_front();
  GXLOG("Wifi", kGXLogStatus, "WIFI_LOC: executing scan, type, %d, %s, isLowPriorityScan, %d, isPassiveScan, %d\n", request.type,
        scanTypeToString(request.type), request.isLowPriorityScan, request.isPassiveScan);
  fScanStartTime = t;
  fScanInFlight = true;
  const plat::wifi::Scan* scan = fRadio.scanAt(radioTime());
  ScanType type = request.type;
  // The recorded manager completes at once, delivered later like a platform
  // completion.
  fSilo->async([this, scan, type] { onScanComplete(scan, type); });
}

void GXWifiService::onScanComplete(const plat::wifi::Scan* scan, ScanType type) {
  GXMutexGuard guard(fMutex);
  GXMutexGuard internal(fInternalLock);
  if (fShutdown) return;
  AccessPoint ap;
  bool hasAssociated = getAssociatedNetwork(ap);
  int error = scan ? scan->error : 0;
  if (!scan || error != 0) {
    fScanResultsType = kScanTypeNone;
    fScanResultsTime = 0;
    fScanResults.clear();
    fScanStartTime = 0;
    GXLOG("Wifi", kGXLogStatus, "asynchronous scan type failed - no results %d %p, busy, %d\n", error,
          static_cast<const void*>(scan), error == kErrorBusy);
    if (error == kErrorBusy) {
      fLastScanErrorTime = kNoErrorTime;
      fLastScanError = kErrorBusy;
      if (fBusyStartTime < 0) {
        GXLOG("Wifi", kGXLogStatus, "recording busy start time as now\n");
        fBusyStartTime = now();
      }
      ++fScanStats.numOfScanBusies;
      post(kNotificationScanErrorBusy, NotificationData{}, false);
    } else {
      post(kNotificationScanError, NotificationData{}, false);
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
    fScanStartTime = 0;
    if (fLogWifiScanResults || fWifiDataCollection) {
      for (size_t i = 0; i < fScanResults.size(); ++i) {
        const AccessPoint& e = fScanResults[i];
        GXLOG("Wifi", kGXLogStatus, "WIFI_SCAN: type, %d, %-16s, i, %3zu, %3zu, mac, %-20s, ssid, %-30s, rssi, %+4d, channel, %3d, age, %5.2lf\n",
              type, scanTypeToString(type), i, fScanResults.size(), e.mac.c_str(), e.ssid.c_str(), e.rssi, e.channel, e.age);
      }
    }
    NotificationData d;
    d.scanType = type;
    post(kNotificationScan, d, true);
  }
  fScanInFlight = false;
  if (!fPendingScans.empty()) fSilo->async([this] { performPendingScans(); });
}

void GXWifiService::addAccessPoints(const std::vector<plat::wifi::Network>& results, double maxAge,
                                    AccessPointVector& out) {
  long count = static_cast<long>(results.size());
  GXLOG("Wifi", kGXLogStatus, "WIFI_SCAN: addAccessPoints, numOfResults, %ld\n", count);
  if (count >= 300) GXLOG_ERROR("WIFI_SCAN: scan result is too long, %ld\n", count);
  std::set<std::string> seen;
  for (const AccessPoint& a : out) seen.insert(a.mac);
  double t = now();
  for (const plat::wifi::Network& net : results) {
    AccessPoint ap;
    if (!getAccessPoint(net, ap, t)) continue;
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
  if (reset) fScanStats = ScanStats{};
}

const GXIntersiloProtocol& GXWifiServiceProtocol::protocol() {
  static const GXIntersiloProtocol p = GXIntersiloProtocol::Builder("GXWifiServiceProtocol")
                                           .adopts(GXNotifierServiceProtocol::protocol())
                                           .GX_INTERSILO_OP(GXWifiServiceProtocol, syncgetDoSync)
                                           .build();
  return p;
}

const GXIntersiloProtocol& GXWifiServiceClientProtocol::protocol() {
  static const GXIntersiloProtocol p = GXIntersiloProtocol::Builder("GXWifiServiceClientProtocol")
                                           .adopts(GXNotifierServiceClientProtocol::protocol())
                                           .build();
  return p;
}

std::shared_ptr<GXSilo> GXWifiServiceAdapter::getSilo() {
  static const std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXWifiServiceSilo");
  return silo;
}

void GXWifiServiceAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXWifiServiceProtocol::protocol(), &GXWifiServiceClientProtocol::protocol(), silo);
}

void GXWifiServiceAdapter::beginService() {
  silo()->assertInside();
  setAdaptedNotifier(GXWifiService::instance(silo()));
  GXASSERT(notifier() != nullptr);
}

bool GXWifiServiceAdapter::syncgetDoSync(Block block) {
  if (block) block(adaptee());
  return false;
}

GX_REGISTER_SERVICE(GXWifiServiceAdapter);
