#include "geofixd/Shared/GXWifiServiceSimulated.h"

#include <algorithm>
#include <atomic>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Shared/GXLogInterface.h"

using namespace GXWifiService_Type;

namespace {
std::atomic<GXWifiServiceSimulated*> gInstance{nullptr};
// Only this many entries of a channel list are read.
constexpr size_t kMaxSimulatedChannels = 15;
}  // namespace

GXWifiServiceSimulated::GXWifiServiceSimulated(std::shared_ptr<GXSilo> silo, plat::wifi::Recording recording,
                                               Clock clock)
    : GXWifiService(std::move(silo), std::move(recording), std::move(clock)) {
  gInstance.store(this);
}

GXWifiServiceSimulated::~GXWifiServiceSimulated() {
  GXWifiServiceSimulated* self = this;
  gInstance.compare_exchange_strong(self, nullptr);
  fPendingResults.clear();
  fCurrentResults.clear();
}

GXWifiServiceSimulated* GXWifiServiceSimulated::instance() {
  static const bool running = [] {
    if (!GXServiceVendor::ensureServiceIsRunning("GXWifiService")) return false;
    // The service's construction is queued into its silo: wait for it.
    GXWifiService::doSync([](GXWifiService*) {});
    return true;
  }();
  return running ? gInstance.load() : nullptr;
}

void GXWifiServiceSimulated::runInSilo(const std::function<void()>& work) {
  if (!fSilo || fSilo->isInside()) {
    work();
    return;
  }
  fSilo->sync(work);
}

void GXWifiServiceSimulated::startSimulation() {
  runInSilo([this] {
    GXMutexGuard lock(fMutex);
    GXMutexGuard internal(fInternalLock);
    if (!fSimulating) {
      GXLOG("Wifi", kGXLogWarning, "Starting WiFi simulation\n");
      fSimulating = true;
      sendSimulationNotification();
    }
    bool realPower = false;
    GXWifiService::getPower(realPower);
    if (realPower != fSimulatedPower) notifyPower_nl();
  });
}

void GXWifiServiceSimulated::stopSimulation() {
  runInSilo([this] {
    GXMutexGuard lock(fMutex);
    GXMutexGuard internal(fInternalLock);
    if (!fSimulating) return;
    GXLOG("Wifi", kGXLogWarning, "Stopping WiFi simulation\n");
    fSimulating = false;
    sendSimulationNotification();
  });
}

void GXWifiServiceSimulated::setSimulationPower(const bool& power) {
  const bool value = power;
  runInSilo([this, value] {
    GXMutexGuard lock(fMutex);
    GXMutexGuard internal(fInternalLock);
    if (value == fSimulatedPower) return;
    GXLOG("Wifi", kGXLogWarning, "Simulating WiFi %s\n", value ? "on" : "off");
    fSimulatedPower = value;
    notifyPower_nl();
  });
}

void GXWifiServiceSimulated::appendSimulatedScanResults(const SimulatedScanMap& results) {
  runInSilo([this, &results] {
    GXMutexGuard lock(fMutex);
    GXMutexGuard internal(fInternalLock);
    if (results.empty()) return;
    const bool wasEmpty = fPendingResults.empty();
    for (const auto& entry : results) fPendingResults.insert(entry);
    if (wasEmpty) fTimeOffset = now() - fPendingResults.begin()->first;
  });
}

void GXWifiServiceSimulated::notifyClientsWithData(const GXWifiService_Type::Notification& notification, const NotificationData& data,
                                                   bool store, int32_t client, bool fromSimulation) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  if (fromSimulation != fSimulating) return;
  GXWifiService::notifyClientsWithData(notification, data, store, client, false);
}

void GXWifiServiceSimulated::sendSimulationNotification() {
  GXASSERT(fMutex.isLockedByCurrentThread());
  GXWifiService::notifyClientsWithData(kNotificationSimulation, NotificationData{}, false, -1, false);
}

void GXWifiServiceSimulated::notifyPower_nl() {
  GXASSERT(fMutex.isLockedByCurrentThread());
  NotificationData data;
  data.power = fSimulatedPower;
  notifyClientsWithData(kNotificationPower, data, false, -1, true);
}

bool GXWifiServiceSimulated::isSimulationActive() {
  GXMutexGuard lock(fMutex);
  GXMutexGuard internal(fInternalLock);
  return fSimulating;
}

bool GXWifiServiceSimulated::getPower(bool& power) {
  GXMutexGuard lock(fMutex);
  GXMutexGuard internal(fInternalLock);
  if (!fSimulating) return GXWifiService::getPower(power);
  GXLOG("Wifi", kGXLogStatus, "Reporting simulated WiFi power status of %s\n", fSimulatedPower ? "on" : "off");
  power = fSimulatedPower;
  return true;
}

void GXWifiServiceSimulated::getScanResults(AccessPointVector& out, double& time) {
  GXMutexGuard lock(fMutex);
  GXMutexGuard internal(fInternalLock);
  if (!fSimulating) {
    GXWifiService::getScanResults(out, time);
    return;
  }
  if (fLastScanTime < 0) return;  // no simulated scan yet: outputs untouched
  if (&out != &fCurrentResults) out = fCurrentResults;
  time = fLastScanTime;
}

bool GXWifiServiceSimulated::startScan(ScanType type, bool isLowPriorityScan, bool isPassiveScan) {
  GXMutexGuard lock(fMutex);
  GXMutexGuard internal(fInternalLock);
  GXLOG("Wifi", kGXLogStatus, "Starting scan (simulation active %d, fPendingScanResults %lu)\n", fSimulating,
        static_cast<unsigned long>(fPendingResults.size()));
  if (!fSimulating) return GXWifiService::startScan(type, isLowPriorityScan, isPassiveScan);

  const double current = now();
  fLastScanTime = current;
  if (!fPendingResults.empty() && fPendingResults.begin()->first + fTimeOffset < current) {
    const AccessPointVector* candidates = nullptr;
    for (const auto& [time, list] : fPendingResults) {
      if (time + fTimeOffset > current) break;
      candidates = &list;  // the last due entry wins; lists are not merged
    }
    plat::ValueRef options;
    switch (type) {
      case kScanTypeExhaustive:
        GXLOG("Wifi", kGXLogStatus, "Simulating exhaustive scan\n");
        options = toWifiDeviceOptions(kScanTypeExhaustive);
        break;
      case kScanTypeNormal:
        GXLOG("Wifi", kGXLogStatus, "Simulating normal scan\n");
        options = toWifiDeviceOptions(kScanTypeNormal);
        break;
      case kScanTypeFast:
        GXLOG("Wifi", kGXLogStatus, "Simulating fast scan\n");
        options = toWifiDeviceOptions(kScanTypeFast);
        break;
      default:
        GXLOG_ERROR("Can't simulate unknown scan type!\n");
        return false;
    }
    plat::ValueRef channels = options ? options->entry("SCAN_CHANNELS") : nullptr;
    if (channels && channels->is(plat::Kind::Array)) {
      std::vector<int32_t> wanted;
      const size_t n = std::min(channels->size(), kMaxSimulatedChannels);
      for (size_t i = 0; i < n; ++i) {
        const plat::ValueRef& element = channels->elements()[i];
        if (!element || !element->is(plat::Kind::Dictionary)) continue;
        plat::ValueRef number = element->entry("CHANNEL");
        int32_t channel = 0;
        if (number && number->is(plat::Kind::Number) && !number->isFloat() && number->numberAs(channel))
          wanted.push_back(channel);
      }
      fCurrentResults.clear();
      for (const AccessPoint& ap : *candidates) {
        if (ap.channel < 0 || std::find(wanted.begin(), wanted.end(), ap.channel) != wanted.end())
          fCurrentResults.push_back(ap);
      }
    } else {
      GXLOG("Wifi", kGXLogStatus, "Couldn't get scan channels array -- assuming exhaustive scan requested\n");
      fCurrentResults = *candidates;
    }
    // Stamped as the radio stamps a scan (its time less each access point's
    // age): an access point left without a time is aged out at once by the
    // Wi-Fi provider, and a simulated scan would never give a fix.
    for (AccessPoint& ap : fCurrentResults) ap.timestamp = current - ap.age;
  }
  GXLOG("Wifi", kGXLogStatus, "Notifying clients of %lu scan results\n",
        static_cast<unsigned long>(fCurrentResults.size()));
  NotificationData data;
  data.scanType = type;
  notifyClientsWithData(kNotificationScan, data, false, -1, true);
  return true;
}

bool GXWifiServiceSimulated::isSimulating() {
  bool simulating = false;
  runInSilo([this, &simulating] { simulating = isSimulationActive(); });
  return simulating;
}
