#include "geofixd/Daemon/Core/GXDaemonLocationRoutines.h"

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXDaemonClient.h"
#include "geofixd/Daemon/Core/GXDaemonRoutineFrame.h"
#include "geofixd/Daemon/Core/GXDaemonSettingsRoutines.h"
#include "geofixd/Daemon/Providers/Location/Autopause/GXAutopauseProviderMock.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXBTLEFenceManager.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceManager.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Daemon/Providers/Location/GXLocationRecordBytes.h"
#include "geofixd/Daemon/Providers/Location/MapMatching/GXMapMatchingEngine.h"
#include "geofixd/Daemon/Providers/Location/TimeZone/GXTimeZoneDatabase.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "platform/ipc/PeerCredentials.h"
#include "platform/plist/Plist.h"

namespace {

constexpr int32_t kFailed = kGXPortRoutineFailed;
constexpr int32_t kNoTimeZone = 1;
constexpr const char* kCategory = "Generic";
constexpr size_t kLocationRecordSize = 136;
constexpr size_t kMaxZoneName = 1023;

bool entitledQuietly(const GXDaemonPortCall& call, const char* entitlement) {
  bool value = false;
  return call.token && check_entitlement(entitlement, *call.token, value) && value;
}

GXNameValuePair circularRegions(const std::vector<GXFenceManager::Fence>& fences) {
  GXNameValuePair regions;
  for (const auto& f : fences) {
    GXNameValuePair region;
    region.set("kGXConnectionMessageNameKey", f.identifier);
    region.set("kGXConnectionMessageOnBehalfOfKey", f.onBehalfOf);
    region.set("kGXConnectionMessageRegionTypeKey", 1);
    region.set("kGXConnectionMessageLatitudeKey", f.latitude);
    region.set("kGXConnectionMessageLongitudeKey", f.longitude);
    region.set("kGXConnectionMessageRadiusKey", f.radius);
    region.set("kGXConnectionMessageReferenceFrameKey", f.referenceFrame);
    region.set("kGXConnectionMessageNotifyOnEntryKey", (f.options & 1) != 0);
    region.set("kGXConnectionMessageNotifyOnExitKey", (f.options & 2) != 0);
    region.set("kGXConnectionMessageConservativeEntry", (f.options & 4) != 0);
    regions.set(f.identifier, region);
  }
  return regions;
}

GXNameValuePair beaconRegions(const std::vector<GXBTLEFenceManagerConcrete::MonitoredRegion>& monitored) {
  GXNameValuePair regions;
  for (const auto& r : monitored) {
    GXNameValuePair region;
    region.set("kGXConnectionMessageNameKey", r.identifier);
    region.set("kGXConnectionMessageOnBehalfOfKey", r.onBehalfOf);
    region.set("kGXConnectionMessageRegionTypeKey", 0);
    region.set("kGXConnectionMessageRegionDefinitionKey", r.definition);
    region.set("kGXConnectionMessageProximityUUIDKey", r.proximityUUID);
    region.set("kGXConnectionMessageMajorKey", r.major);
    region.set("kGXConnectionMessageMinorKey", r.minor);
    // The masked bit itself, as the client protocol reads it.
    region.set("kGXConnectionMessageNotifyOnEntryKey", static_cast<int>(r.options & 1));
    region.set("kGXConnectionMessageNotifyOnExitKey", static_cast<int>(r.options & 2));
    region.set("kGXConnectionMessageNotifyEntryStateOnDisplayKey", static_cast<int>(r.options & 4));
    region.set("kGXConnectionMessageConservativeEntry", static_cast<int>(r.options & 8));
    regions.set(r.identifier, region);
  }
  return regions;
}

}  // namespace

std::vector<uint64_t> GXDaemonDecodeRouteHints(const uint8_t* bytes, size_t length) {
  std::vector<uint64_t> hints;
  if (!bytes) return hints;
  hints.resize(length / 8);
  if (!hints.empty()) std::memcpy(hints.data(), bytes, hints.size() * 8);
  return hints;
}

int32_t _GXDaemonGetTechnologiesInUse(const GXDaemonPortCall& call) {
  if (!GXDaemonRoutineEntitled(call, "com.zarvo.geofixd.status", "_GXDaemonGetTechnologiesInUse")) return kFailed;
  auto data = std::make_shared<std::vector<uint8_t>>();
  std::set<int32_t> types;
  bool known = false;
  GXLocationController::doSync([&](GXLocationController* controller) {
    if (controller) known = controller->getTechnologiesInUse(types);
  });
  if (!known) {
    GXLOG(kCategory, kGXLogWarning, "Couldn't get active location technologies\n");
  } else {
    plat::ValueRef list = plat::Value::array();
    for (int32_t type : types)
      if (type > 0) list->append(plat::Value::int32(type));
    plat::plist::Error error;
    if (!plat::plist::encode(*list, plat::plist::Format::Binary, *data, &error)) {
      GXLOG_ERROR("Could not serialize tech data (%s, %ld)\n", error.domain.c_str(), error.code);
      data->clear();
    }
  }
  if (call.outBlock) *call.outBlock = std::move(data);
  return 0;
}

int32_t _GXDaemonGetMonitoredRegions(const GXDaemonPortCall& call) {
  GXClientManager_Type::Name name;
  if (!getEffectiveClientName(call.strings[0], call.strings[1], *call.token, "_GXDaemonGetMonitoredRegions", name))
    return kFailed;
  const std::string key = name.getClientKey();
  std::vector<GXFenceManager::Fence> fences;
  GXFenceManager::doSync([&](GXFenceManager* manager) {
    if (manager && !manager->getClientFences(key, fences))
      GXLOG(kCategory, kGXLogWarning, "Couldn't get fences for client key %s\n", GXLogBounded(key).c_str());
  });
  std::vector<GXBTLEFenceManagerConcrete::MonitoredRegion> monitored;
  GXBTLEFenceManager::doSync([&](GXBTLEFenceManagerConcrete* manager) {
    if (manager) monitored = manager->getMonitoredRegions(key);
  });
  GXNameValuePair top;
  if (!fences.empty()) top.set("kGXConnectionMessageCircularRegionKey", circularRegions(fences));
  top.set("kGXConnectionMessageBeaconRegionKey", beaconRegions(monitored));
  return get_serialized_nvp(&top, call);
}

int32_t _GXDaemonGetLocation(const GXDaemonPortCall& call) {
  GXClientManager_Type::Name name;
  if (!getEffectiveClientName(call.strings[0], call.strings[1], *call.token, "_GXDaemonGetLocation", name))
    return kFailed;
  const bool reduced = call.tail[0] != 0;
  const pid_t pid = call.peer ? call.peer->pid() : -1;
  bool authorized = false;
  bool value = false;
  if (check_entitlement("com.zarvo.geofixd.preauthorized", *call.token, value) && value) {
    authorized = true;
  } else {
    // A caller asking for itself was just found not preauthorized: a session
    // of another user's process running the same program must not allow-list
    // it through their shared client key.
    const bool forItself = GXDaemonRoutineCallerAsksForItself(call);
    GXClientManager::doSync([&](GXClientManager* manager) {
      if (!manager) return;
      GXMutexGuard guard(manager->mutex());
      const auto effective = [&] {
        return forItself ? manager->getCallerEffectiveRegistrationResult(name, false)
                         : manager->getClientEffectiveRegistrationResult(name);
      };
      if (GXDaemonClient* session = manager->findDaemonClient(name, pid)) {
        authorized = session->hasAuthorizationMaskBit(4);
      } else if (effective() == kGXClientRegistrationResultAllowedAlways) {
        authorized = true;
      } else {
        GXLOG_ERROR("MiG GetLocation rejected for '%s(%d)': no way to establish effective authorization.\n",
                    GXLogBounded(name.description()).c_str(), static_cast<int>(pid));
      }
    });
  }
  if (!authorized) {
    GXLOG(kCategory, kGXLogStatus, "MiG GetLocation rejected for '%s': insufficient effective authorization.\n",
          GXLogBounded(name.description()).c_str());
    return kFailed;
  }
  GXClientLocation location{};
  bool have = false;
  GXLocationController::doSync([&](GXLocationController* controller) {
    if (controller) have = controller->getLastLocation(location);
  });
  if (!have) return kFailed;
  // Only the client manager reduces the fix and records its use: without it
  // the precise fix is no answer, least of all to a caller that asked for
  // a reduced one.
  bool recorded = false;
  GXClientManager::doSync([&](GXClientManager* manager) {
    if (!manager) return;
    if (reduced) manager->reduceAccuracy(location);
    manager->updateClientLocation(name, 0);
    recorded = true;
  });
  if (!recorded) return kFailed;
  GXClientLocationToBytes(location, call.reply + 36);
  return 0;
}

int32_t _GXDaemonSetAutopauseState(const GXDaemonPortCall& call) {
  if (!GXDaemonRoutineEntitled(call, "com.zarvo.geofixd.mock_testing", "_GXDaemonSetAutopauseState")) return kFailed;
  plat::ValueRef state = GXDaemonDecodePropertyListBlock(call.block, call.blockLength);
  int32_t code = kFailed;
  GXAutopauseProvider::doSync([&](GXAutopauseProvider* provider) {
    if (auto* mock = dynamic_cast<GXAutopauseProviderMock*>(provider)) {
      mock->setState(state);
      code = 0;
    } else {
      GXLOG_ERROR("Attempted set autopause state but mocking not enabled\n");
    }
  });
  return code;
}

int32_t _GXDaemonSetMapMatchingRouteHint(const GXDaemonPortCall& call) {
  if (!GXDaemonRoutineEntitled(call, "com.zarvo.geofixd.route_hint", "_GXDaemonSetMapMatchingRouteHint"))
    return kFailed;
  auto hints = std::make_shared<GXMapMatchingRouteHints>();
  hints->hints = GXDaemonDecodeRouteHints(call.block, call.blockLength);
  GXLOG(kCategory, kGXLogStatus, "Received %d route hints from %s\n", static_cast<int>(hints->hints.size()),
        GXLogBounded(GXDaemonRoutineCallerDescription(call)).c_str());
  GXLocationController::doSync([&](GXLocationController* controller) {
    if (controller) controller->setMapMatchingRouteHints(hints);
  });
  return 0;
}

int32_t _GXDaemonGetTimeZone(const GXDaemonPortCall& call) {
  call.reply[44] = 0;
  // A refusal leaves no record of its own.
  if (!entitledQuietly(call, "com.zarvo.geofixd.time_zone")) return kFailed;
  GXClientLocation location{};
  if (!GXClientLocationFromBytes(call.request + 32, kLocationRecordSize, location)) return kFailed;
  std::string zone;
  double distance = 0;
  if (!GXTimeZoneDatabase::instance()->getTimeZoneAndDistance(location, zone, distance)) return kNoTimeZone;
  const size_t length = std::min(zone.size(), kMaxZoneName);
  std::memcpy(call.reply + 44, zone.data(), length);
  call.reply[44 + length] = 0;
  return 0;
}

int32_t _GXDaemonStartStopAdvertisingBeacon(const GXDaemonPortCall& call) {
  call.reply[36] = 0;
  const char* entitlement = "com.zarvo.geofixd.advertise-beacon";
  bool value = false;
  if (!call.token || !check_entitlement(entitlement, *call.token, value)) return kFailed;
  if (!value) {
    GXLOG_ERROR("'%s' requires entitlement '%s' for advertising\n",
                GXLogBounded(GXDaemonRoutineCallerDescription(call)).c_str(), entitlement);
    return kFailed;
  }
  auto region = GXBeaconRegion::fromArchive(call.block, call.blockLength);
  if (!region.ok()) {
    GXLOG(kCategory, kGXLogWarning, "beacon region not decoded: %s\n", region.status().message().c_str());
    return kFailed;
  }
  GXLOG(kCategory, kGXLogStatus, "Deserialized from SPI region: %s\n",
        *region ? GXLogBounded((*region)->description()).c_str() : "(null)");
  const int32_t power = call.read<int32_t>(56);
  bool result = false;
  GXBTLEBeaconProvider::doSync([&](GXBTLEBeaconProviderConcrete* provider) {
    if (provider) result = provider->advertiseSelfAsBeacon(*region, power);
  });
  call.reply[36] = result ? 1 : 0;
  return result ? 0 : kFailed;
}
