/*
 * Stands between the platform's proximity callbacks and the handlers a client installs. Power,
 * scanner and tracker updates all end in updateState, which folds them into one state and reports
 * only changes. A found device becomes a flat record for the update handler, while a zone event is
 * matched by its advertisement bytes against a copy of the zone map and goes to the handlers of
 * the matching zones. Fields are read and written under the recursive instance lock, which the
 * callback paths release before they call a handler.
 */
#include "geofixd/Shared/GXZPBridge.h"

#include <cstdio>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Shared/GXBluetoothService.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {
constexpr const char* kCategory = "Generic";
constexpr const char* kCompanyType = "ZPPebbletCompany";

// Records with zone bytes and platform descriptions stay out of the system log.
#define ZPLOG_PRIVATE(level, ...)                                                     \
  do {                                                                                \
    if (GXLogIsEnabled(kCategory, (level)))                                           \
      GXLogPrint(kCategory, true, (level), __PRETTY_FUNCTION__, __VA_ARGS__);         \
  } while (0)

// A power value other than on or off counts as not yet known and keeps the bridge not ready.
bool poweredValue(int32_t power) { return power == plat::bluetooth::kProximityPowerOn || power == plat::bluetooth::kProximityPowerOff; }
bool readyComponent(int state) {
  return state == plat::bluetooth::kProximityComponentOff || state == plat::bluetooth::kProximityComponentOn;
}

// Only the bytes go to the tracker, not the zone's identifier, which is why events coming back
// have to be matched by bytes.
plat::ValueRef zonesArray(const GXZPZoneRef& zone) {
  return plat::Value::array({plat::Value::data(zone->advertisementData())});
}
}  // namespace

GXZPBridge::GXZPBridge() : fInstanceLock("com.zarvo.location.zpbridge", true, true) {}

std::shared_ptr<GXZPBridge> GXZPBridge::initWithQueue(std::shared_ptr<GXSilo> silo,
                                                      std::shared_ptr<plat::bluetooth::Proximity> proximity) {
  // The constructor is private, so std::make_shared could not reach it.
  std::shared_ptr<GXZPBridge> bridge(new GXZPBridge());
  if (!proximity) {
    GXBluetoothService::doSync([&](GXBluetoothService* bluetooth) {
      if (bluetooth) proximity = bluetooth->stack().proximity();
    });
  }
  if (!proximity || !silo) {
    GXLOG(kCategory, kGXLogWarning, "ZPBridge: no proximity service\n");
    return bridge;
  }
  // The queue holds the silo weakly, so the platform objects that keep the queue do not keep the
  // silo alive. Once the silo is gone, tasks are dropped.
  std::weak_ptr<GXSilo> weakSilo = silo;
  plat::bluetooth::Proximity::TaskQueue queue = [weakSilo](std::function<void()> task) {
    if (std::shared_ptr<GXSilo> s = weakSilo.lock()) s->async(std::move(task));
  };
  // Held until all three members are set: a callback that already runs on the silo waits here and
  // does not see a half-built bridge.
  GXMutexGuard guard(bridge->fInstanceLock);
  bridge->fState = kStateNotReady;
  bridge->fProximity = proximity->createService(bridge, queue);
  bridge->fScanner = proximity->createDeviceScanner(bridge, queue);
  bridge->fTracker = proximity->createZoneTracker(bridge, queue);
  return bridge;
}

GXZPBridge::~GXZPBridge() {
  // Releases by hand, tracker first and service last, because the members' own destruction would
  // run after this guard has let go of the lock.
  GXMutexGuard guard(fInstanceLock);
  fTracker.reset();
  fZonesAndHandlers.clear();
  fUpdateHandler = nullptr;
  fScanner.reset();
  fStateHandler = nullptr;
  fProximity.reset();
}

// ---- state ------------------------------------------------------------------------------

void GXZPBridge::registerForStateUpdates(StateHandler handler) {
  // The new handler hears the current state at once, so a client need not wait for the next change
  // to learn it.
  GXMutexGuard guard(fInstanceLock);
  fStateHandler = std::move(handler);
  // Called from a copy (still under the lock): the handler may replace or
  // drop itself while it runs.
  if (StateHandler call = fStateHandler) call(fState);
}

void GXZPBridge::unregisterForStateUpdates() {
  GXMutexGuard guard(fInstanceLock);
  fStateHandler = nullptr;
}

void GXZPBridge::updateState() {
  StateHandler call;
  int64_t next = kStateNotReady;
  {
    GXMutexGuard guard(fInstanceLock);
    // A component that was not created reads as state 0.
    const int scanner = fScanner ? fScanner->state() : 0;
    const int tracker = fTracker ? fTracker->state() : 0;
    if (readyComponent(scanner) && readyComponent(tracker) && poweredValue(fZpPowerState)) {
      // Reached only when all three inputs are known. One that is off outweighs the others:
      // scanner on, tracker on and power off give kStatePoweredOff.
      next = scanner == plat::bluetooth::kProximityComponentOff || tracker == plat::bluetooth::kProximityComponentOff ||
                     fZpPowerState == plat::bluetooth::kProximityPowerOff
                 ? kStatePoweredOff
                 : kStatePoweredOn;
    }
    // Several callbacks may lead to the same result; the handler hears of it once.
    if (next == fState) return;
    fState = next;
    call = fStateHandler;
  }
  if (call) call(next);
}

int64_t GXZPBridge::state() {
  GXMutexGuard guard(fInstanceLock);
  return fState;
}

int32_t GXZPBridge::zpPowerState() {
  GXMutexGuard guard(fInstanceLock);
  return fZpPowerState;
}

GXZPBridge::StateHandler GXZPBridge::stateHandler() {
  GXMutexGuard guard(fInstanceLock);
  return fStateHandler;
}

void GXZPBridge::setStateHandler(StateHandler handler) {
  // Unlike registerForStateUpdates, this does not call the handler, which first hears of the next
  // change.
  GXMutexGuard guard(fInstanceLock);
  fStateHandler = std::move(handler);
}

GXZPBridge::UpdateHandler GXZPBridge::updateHandler() {
  GXMutexGuard guard(fInstanceLock);
  return fUpdateHandler;
}

void GXZPBridge::setUpdateHandler(UpdateHandler handler) {
  GXMutexGuard guard(fInstanceLock);
  fUpdateHandler = std::move(handler);
}

void GXZPBridge::proximityDidUpdatePowerState(int state) {
  {
    // The scope ends before updateState runs. The lock is recursive, so holding it here would keep
    // it held while the state handler is called.
    GXMutexGuard guard(fInstanceLock);
    fZpPowerState = state;
  }
  updateState();
}

void GXZPBridge::deviceScannerDidUpdateState(int) { updateState(); }
void GXZPBridge::zoneTrackerDidUpdateState(int) { updateState(); }

// ---- scanning ---------------------------------------------------------------------------

void GXZPBridge::startScanForBeaconTypes(int64_t types, UpdateHandler handler) {
  GXMutexGuard guard(fInstanceLock);
  fUpdateHandler = std::move(handler);
  if (!fScanner) return;
  // A new scan replaces the previous one instead of adding to it.
  fScanner->unregisterAllDeviceRegistrations();
  plat::ValueRef list = plat::Value::array();
  // Only bit 0 selects a type, so 1 and 3 give the same list.
  if (types & 1) list->append(plat::Value::string(kCompanyType));
  fScanner->registerForDevices(plat::Value::dictionary({{"kPebbletTypes", list}}));
}

void GXZPBridge::stopScan() {
  GXMutexGuard guard(fInstanceLock);
  // With the handler gone, a device report still waiting on the silo is dropped in
  // deviceScannerFoundDevice.
  fUpdateHandler = nullptr;
  if (fScanner) fScanner->unregisterAllDeviceRegistrations();
}

plat::ValueRef GXZPBridge::beaconRecord(const plat::ValueRef& data, double now) {
  plat::ValueRef record = plat::Value::dictionary();
  // Gives null for every key when the data is null or not a dictionary. The group below then stops
  // at beaconID and the record comes back empty.
  auto entry = [&](const char* key) { return data && data->is(plat::Kind::Dictionary) ? data->entry(key) : nullptr; };
  int64_t mask = 0;
  if (plat::ValueRef list = entry("kPebbletTypes"); list && list->is(plat::Kind::Array)) {
    for (const plat::ValueRef& t : list->elements())
      if (t && t->is(plat::Kind::String) && t->str() == kCompanyType) mask |= 1;
  }
  // In order; the first missing value ends the group.
  const std::pair<const char*, plat::ValueRef> group[] = {
      {"beaconID", entry("kPebbletID")},
      {"typeMask", plat::Value::int64(mask)},
      {"rssi", entry("kPebbletRSSI")},
      {"tx", entry("kPebbletTx")},
      {"discovered", plat::Value::date(now)},
      {"channel", entry("kPebbletAdvertisingChannel")},
  };
  for (const auto& [key, value] : group) {
    // Data without kPebbletRSSI gives beaconID and typeMask only; tx, discovered and channel are
    // left out even if their values exist.
    if (!value) break;
    record->setEntry(key, value);
  }
  // Unlike the group above, each of these stands alone: a missing major does not keep minor out.
  if (mask & 1) {
    for (const auto& [key, source] : {std::pair<const char*, const char*>{"proximityUUID", "kPebbletCompanyUUID"},
                                      {"major", "kPebbletCompanyMajor"},
                                      {"minor", "kPebbletCompanyMinor"}}) {
      if (plat::ValueRef v = entry(source)) record->setEntry(key, v);
    }
  }
  return record;
}

void GXZPBridge::deviceScannerFoundDevice(const std::string&, const plat::ValueRef& data) {
  UpdateHandler call;
  plat::ValueRef record;
  {
    GXMutexGuard guard(fInstanceLock);
    call = fUpdateHandler;
    if (!call) return;
    record = beaconRecord(data, GXCommonGetCurrentReferenceTime());
  }
  call(record, nullptr);
}

void GXZPBridge::deviceScannerDidFailToRegisterDevices(const plat::ValueRef&, const plat::ValueRef& error) {
  UpdateHandler call;
  {
    GXMutexGuard guard(fInstanceLock);
    call = fUpdateHandler;
  }
  // The null record is how the handler tells a failed registration from a found beacon.
  if (call) call(nullptr, error);
}

// ---- zones ------------------------------------------------------------------------------

bool GXZPBridge::startTrackingZone(const GXZPZoneRef& zone, int64_t states, TransitionHandler handler) {
  if (states == 0 || !zone) return false;
  GXMutexGuard guard(fInstanceLock);
  // Without a handler, an entry the zone already has stays as it is, and only the tracker
  // registration below is made.
  if (handler) {
    // Each call makes a new shared object, even for the same function, so a dispatch under way
    // sees that the zone's handler was replaced.
    auto shared = std::make_shared<const TransitionHandler>(std::move(handler));
    fZonesAndHandlers[zone->identifier()] = ZoneEntry(zone, std::move(shared));
  }
  if (zone->advertisementData().empty()) return false;
  plat::ValueRef dict = plat::Value::dictionary({{"ZTZonesArray", zonesArray(zone)},
                                                 {"ZTZoneEntry", plat::Value::boolean((states & 1) != 0)},
                                                 {"ZTZoneExit", plat::Value::boolean((states & 2) != 0)}});
  GXLOG(kCategory, kGXLogStatus, "Tracker registering zone,%s.\n", describe(dict).c_str());
  // The tracker reports a failure later, through zoneTrackerDidFailToRegisterZones, so the true
  // returned below does not confirm the registration.
  if (fTracker) fTracker->registerForZoneChanges(dict);
  return true;
}

void GXZPBridge::stopTrackingZone(const GXZPZoneRef& zone) {
  if (!zone) return;
  GXMutexGuard guard(fInstanceLock);
  // Erased before the search below, so that the zone does not find its own bytes there. If A and B
  // share bytes, stopping A keeps them registered and stopping B then releases them.
  fZonesAndHandlers.erase(zone->identifier());
  // A zone without advertisement data only loses its handler. The tracker
  // knows a zone by its bytes alone, so they stay registered while another
  // tracked zone carries them: releasing them would silence that zone.
  const plat::Value::Bytes& bytes = zone->advertisementData();
  if (bytes.empty()) return;
  for (const auto& [identifier, entry] : fZonesAndHandlers)
    if (entry.first->advertisementData() == bytes) return;
  plat::ValueRef dict = plat::Value::dictionary({{"ZTZonesArray", zonesArray(zone)}});
  GXLOG(kCategory, kGXLogStatus, "Tracker unregistering zone,%s.\n", describe(dict).c_str());
  if (fTracker) fTracker->unregisterForZoneChanges(dict);
}

void GXZPBridge::stopTrackingZones() {
  GXMutexGuard guard(fInstanceLock);
  // No zone is left to share bytes with, so everything can be released without a search.
  if (fTracker) fTracker->unregisterAllZoneChanges();
  fZonesAndHandlers.clear();
}

void GXZPBridge::zoneTrackerEnteredZone(const plat::Value::Bytes& advertisement) {
  // The macro tests the level first, so the description is built only when it will be logged.
  ZPLOG_PRIVATE(kGXLogStatus, "Tracker entered zone,%s.\n", describe(plat::Value::data(advertisement)).c_str());
  _didTransitionZoneWithData(advertisement, kTransitionEntered);
}

void GXZPBridge::zoneTrackerExitedZone(const plat::Value::Bytes& advertisement) {
  ZPLOG_PRIVATE(kGXLogStatus, "Tracker exited zone,%s.\n", describe(plat::Value::data(advertisement)).c_str());
  _didTransitionZoneWithData(advertisement, kTransitionExited);
}

void GXZPBridge::_didTransitionZoneWithData(const plat::Value::Bytes& advertisement, int64_t state) {
  std::map<std::string, ZoneEntry> zones;
  {
    GXMutexGuard guard(fInstanceLock);
    // Handlers may start or stop zones, which would disturb a loop over the live map. The copy
    // also keeps a handler alive while it runs, even if it removes its own zone.
    zones = fZonesAndHandlers;
  }
  callZoneHandlers(zones, advertisement, state, nullptr);
}

void GXZPBridge::callZoneHandlers(const std::map<std::string, ZoneEntry>& zones,
                                  const plat::Value::Bytes& advertisement, int64_t state,
                                  const plat::ValueRef& error) {
  for (const auto& [identifier, entry] : zones) {
    // No early exit on a match: zones with equal bytes are all told.
    if (entry.first->advertisementData() != advertisement) continue;
    // An earlier handler of this dispatch may have stopped the zone or given
    // it a new handler: the one it held is not called after it was removed.
    {
      GXMutexGuard guard(fInstanceLock);
      auto now = fZonesAndHandlers.find(identifier);
      // Compares the shared pointers, not the functions. The pointer called below is not null,
      // since startTrackingZone stores an entry only with a handler.
      if (now == fZonesAndHandlers.end() || now->second.second != entry.second) continue;
    }
    (*entry.second)(entry.first, state, error);
  }
}

void GXZPBridge::zoneTrackerDidFailToRegisterZones(const plat::ValueRef& dict, const plat::ValueRef& error) {
  std::map<std::string, ZoneEntry> zones;
  {
    GXMutexGuard guard(fInstanceLock);
    zones = fZonesAndHandlers;
  }
  ZPLOG_PRIVATE(kGXLogWarning, "Tracker failed to register zones,%s with error,%s.\n", describe(dict).c_str(),
                describe(error).c_str());
  plat::ValueRef list = dict && dict->is(plat::Kind::Dictionary) ? dict->entry("ZTZonesArray") : nullptr;
  if (!list || !list->is(plat::Kind::Array)) return;
  // One copy of the map serves the whole list, but callZoneHandlers checks the live map before
  // each call, so a zone stopped by an earlier handler is skipped. Failed zones stay in the map.
  for (const plat::ValueRef& data : list->elements())
    if (data && data->is(plat::Kind::Data)) callZoneHandlers(zones, data->bytes(), kTransitionFailed, error);
}

// ---- descriptions -----------------------------------------------------------------------

std::string GXZPBridge::describe(const plat::ValueRef& value) {
  // A missing value prints as (null), a present value of kind Null as <null>.
  if (!value) return "(null)";
  std::string out;
  switch (value->kind()) {
    case plat::Kind::Dictionary: {
      out = "{";
      for (const auto& [key, v] : value->entries()) out += key + " = " + describe(v) + "; ";
      return out + "}";
    }
    case plat::Kind::Array:
    case plat::Kind::Set: {
      out = "(";
      bool first = true;
      for (const plat::ValueRef& v : value->elements()) {
        if (!first) out += ", ";
        first = false;
        out += describe(v);
      }
      return out + ")";
    }
    case plat::Kind::Data: {
      out = "<";
      char hex[3];
      const plat::Value::Bytes& bytes = value->bytes();
      for (size_t i = 0; i < bytes.size(); ++i) {
        // A space goes before every fourth byte but the first: 01 02 03 04 05 prints as <01020304
        // 05>.
        if (i > 0 && i % 4 == 0) out += ' ';
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        out += hex;
      }
      return out + ">";
    }
    case plat::Kind::String:
    case plat::Kind::Error:
    case plat::Kind::Object:
      return GXLogBounded(value->str());
    case plat::Kind::Boolean:
      return value->boolValue() ? "1" : "0";
    case plat::Kind::Number: {
      if (value->isFloat()) {
        double d = 0;
        value->numberAs(d);
        // std::to_string writes six decimals, so 1.5 prints as 1.500000.
        return std::to_string(d);
      }
      int64_t n = 0;
      value->numberAs(n);
      return std::to_string(n);
    }
    case plat::Kind::Date:
      return std::to_string(value->dateValue());
    case plat::Kind::Null:
      return "<null>";
  }
  // Reached only by a kind that has no case above.
  return "?";
}
