#include "geofixd/Daemon/Core/GXDaemonAuthorizationRoutines.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientAuthorizationCache.h"
#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXDaemonRoutineFrame.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXNameValuePair.h"

namespace {

constexpr int32_t kFailed = kGXPortRoutineFailed;
constexpr const char* kAuthorize = "com.zarvo.geofixd.authorizeapplications";

std::string text(const char* s) { return s ? s : ""; }

// Sets the status of the client the request names; both strings empty is
// refused before the status is looked at.
int32_t setAuthorization(const GXDaemonPortCall& call, const char* routine, bool byType) {
  if (!GXDaemonRoutineEntitled(call, kAuthorize, routine)) return kFailed;
  const std::string identifier = text(call.strings[0]);
  const std::string path = text(call.strings[1]);
  if (identifier.empty() && path.empty()) {
    GXLOG_ERROR("Must provide a bundle identifier or bundle path for which to set location authorization status\n");
    return kFailed;
  }
  int32_t status = 0;
  std::memcpy(&status, call.tail, sizeof status);
  if (byType) {
    const auto value = static_cast<uint32_t>(status);
    if (value > 4 || value == kGXClientAuthorizationStatusRestricted) {
      GXLOG_ERROR("Invalid authorization value %d\n", status);
      return kFailed;
    }
  } else {
    status = call.tail[0] != 0 ? kGXClientAuthorizationStatusAuthorizedAlways : kGXClientAuthorizationStatusDenied;
  }
  GXClientManager_Type::Name name;
  if (!GXDaemonRoutineNameFromBundle(identifier, path, routine, name)) return kFailed;
  const std::string changer = GXDaemonRoutineCallerDescription(call);
  // Without the client manager, or while restrictions freeze the client
  // states (the manager logs so), nothing is stored: that is no success.
  bool set = false;
  GXClientManager::doSync([&](GXClientManager* manager) {
    if (manager) set = manager->setClientAuthorization(name, status, changer.c_str());
  });
  return set ? 0 : kFailed;
}

}  // namespace

int32_t _GXDaemonSetAuthorizationStatusByType(const GXDaemonPortCall& call) {
  return setAuthorization(call, "_GXDaemonSetAuthorizationStatusByType", true);
}

int32_t _GXDaemonSetAuthorizationStatus(const GXDaemonPortCall& call) {
  return setAuthorization(call, "_GXDaemonSetAuthorizationStatus", false);
}

int32_t _GXDaemonResetAllClients(const GXDaemonPortCall& call) {
  if (!GXDaemonRoutineEntitled(call, kAuthorize, "_GXDaemonResetAllClients")) return kFailed;
  const std::string changer = GXDaemonRoutineCallerDescription(call);
  bool reset = false;
  GXClientManager::doSync([&](GXClientManager* manager) {
    if (!manager) return;
    manager->setSettingsChangerName(changer);
    manager->resetClients();
    reset = true;
  });
  return reset ? 0 : kFailed;
}

int32_t _GXDaemonGetAuthorizationStatus(const GXDaemonPortCall& call) {
  GXClientManager_Type::Name name;
  if (!getEffectiveClientName(call.strings[0], call.strings[1], *call.token, "_GXDaemonGetAuthorizationStatus", name))
    return kFailed;
  // A caller asking for itself is allow-listed by its own preauthorization,
  // not by another user's session of the same program.
  const bool forItself = GXDaemonRoutineCallerAsksForItself(call);
  bool value = false;
  const bool preauthorized = forItself && check_entitlement("com.zarvo.geofixd.preauthorized", *call.token, value) &&
                             value;
  uint32_t status = kGXClientAuthorizationStatusNotDetermined;
  bool asked = false;
  GXClientManager::doSync([&](GXClientManager* manager) {
    if (!manager) return;
    const GXClientRegistrationResult result = forItself
                                                  ? manager->getCallerStaticRegistrationResult(name, preauthorized)
                                                  : manager->getClientStaticRegistrationResult(name);
    status = static_cast<uint32_t>(manager->registrationResultToAuthorizationStatus(result));
    asked = true;
  });
  // Unasked, "not determined" would be a wrong answer, not an unknown one.
  if (!asked) return kFailed;
  GXLOG("Generic", kGXLogStatus, "Authorization status for %s is %s\n",
        GXLogBounded(GXDaemonRoutineCallerDescription(call)).c_str(),
        GXClientAuthorizationStatusToString(static_cast<int32_t>(status)));
  std::memcpy(call.reply + 36, &status, sizeof status);
  return 0;
}

int32_t _GXDaemonGetAuthorizationStatusForService(const GXDaemonPortCall& call) {
  GXClientManager_Type::Name name;
  if (!getEffectiveClientName(call.strings[0], call.strings[1], *call.token,
                              "_GXDaemonGetAuthorizationStatusForService", name))
    return kFailed;
  uint64_t mask = 0;
  std::memcpy(&mask, call.tail, sizeof mask);
  int32_t result = kGXClientRegistrationResultMissing;
  (void)GXClientAuthorizationCacheProtocol::protocol();
  auto cache = GXServiceVendor::proxyForService("GXClientAuthorizationCache");
  if (!cache) return kFailed;
  result = cache->syncget(&GXClientAuthorizationCacheProtocol::syncgetAuthorizationOfClientForServiceMask,
                          name.getClientKey(), mask);
  // The cache keeps one answer per client key, allow-listed by the newest
  // session of that key: a caller asking for itself is judged by its own
  // preauthorization instead, as for its status and its location.
  const bool forItself = GXDaemonRoutineCallerAsksForItself(call);
  bool value = false;
  const bool preauthorized = forItself && check_entitlement("com.zarvo.geofixd.preauthorized", *call.token, value) &&
                             value;
  uint32_t status = kGXClientAuthorizationStatusNotDetermined;
  bool converted = false;
  GXClientManager::doSync([&](GXClientManager* manager) {
    if (!manager) return;
    if (forItself) {
      GXMutexGuard guard(manager->mutex());
      const GXClientRegistrationResult keyed = manager->getClientEffectiveRegistrationResult(name);
      const GXClientRegistrationResult own = manager->getCallerEffectiveRegistrationResult(name, preauthorized);
      // Only an answer the cache passed on as the key's own is replaced: a
      // service mask it refused or a client it does not hold stays refused.
      if (result == keyed && own != keyed) result = own;
    }
    status = static_cast<uint32_t>(manager->registrationResultToAuthorizationStatus(result));
    converted = true;
  });
  if (!converted) return kFailed;
  GXLOG("Generic", kGXLogStatus, "Authorization status for %s(%llX) is %s\n",
        GXLogBounded(GXDaemonRoutineCallerDescription(call)).c_str(), static_cast<unsigned long long>(mask),
        GXClientAuthorizationStatusToString(static_cast<int32_t>(status)));
  std::memcpy(call.reply + 36, &status, sizeof status);
  return 0;
}

int32_t _GXDaemonGetAppsUsingLocation(const GXDaemonPortCall& call) {
  if (!GXDaemonRoutineEntitled(call, "com.zarvo.geofixd.status", "_GXDaemonGetAppsUsingLocation")) return kFailed;
  std::unique_ptr<GXNameValuePair> apps;
  GXClientManager::doSync([&](GXClientManager* manager) {
    if (manager) apps = manager->getAppsUsingLocation();
  });
  if (!apps) return kFailed;
  return get_serialized_nvp(apps.get(), call);
}
