/*
 * Serves the port calls that read or change the daemon's settings. A routine that needs an
 * entitlement checks it first and returns kFailed before any setting is touched. Arguments come
 * from fixed offsets of the request, the first at byte 32, or from the call's strings and block;
 * small answers go into byte 36 of the reply. State lives in the daemon cache, the settings domain
 * or the status bar service, so the routines keep nothing between calls except two static locks,
 * one for private mode and one for location services.
 */
#include "geofixd/Daemon/Core/GXDaemonSettingsRoutines.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXDaemonPrivateMode.h"
#include "geofixd/Daemon/Core/GXDaemonRoutineFrame.h"
#include "geofixd/Daemon/Core/GXStatusBarIconManagerAdapter.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Daemon/Utilities/GXPreferences.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXDaemonStats.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/plist/Plist.h"
#include "platform/prefs/Preferences.h"

namespace {

constexpr int32_t kFailed = kGXPortRoutineFailed;
constexpr const char* kCategory = "Generic";
constexpr const char* kAuthorize = "com.zarvo.geofixd.authorizeapplications";
constexpr const char* kPrivateMode = "com.zarvo.Geofixer.PrivateMode";
constexpr const char* kDefaults = "com.zarvo.geofixd.defaults_access";
constexpr const char* kSettingsChanged = "com.zarvo.geofixd/Prefs";

// A reply passed here must be at least 37 bytes long. The setters never call this, so a 36-byte
// reply is enough for them.
void putFlag(const GXDaemonPortCall& call, bool value) { call.reply[36] = value ? 1 : 0; }

// A switch of the daemon domain, written through.
void writeSwitch(const char* key, bool enabled) {
  auto settings = GXDaemonSettings::instance();
  settings->set(key, enabled ? 1 : 0);
  // Synchronizing here means the value is written before the caller posts its change notification,
  // so a listener that reads the switch again finds the new value.
  settings->synchronize();
}

// The result may be null and callers test it: without the service the getters answer 0, and the
// setter does nothing but still returns 0.
std::shared_ptr<GXIntersiloProxy> statusBar() {
  (void)GXStatusBarIconManagerProtocol::protocol();
  return GXServiceVendor::proxyForService("GXStatusBarIconManager");
}

// A copy of `value` in which every secret (the identity's "Password", the
// "TransitManifestKey") reads "<redacted>", as dumps show it: the routine
// hands settings to another process.
plat::ValueRef withoutSecrets(const plat::Value& value) {
  // The copy must be deep, because redact edits nested dictionaries in place and would otherwise
  // overwrite the stored settings themselves.
  plat::ValueRef copy = value.deepCopy();
  // A lambda cannot name itself, so it is handed itself as `self` to recurse. For example
  // {"Password": "x", "list": [{"Password": "y"}]} loses both values: the outer one by its key,
  // the inner one through the array branch.
  auto redact = [](auto& self, plat::Value& v) -> void {
    if (v.is(plat::Kind::Dictionary)) {
      // Keys are collected first and replaced after the loop, since setEntry changes the
      // dictionary the loop is walking.
      std::vector<std::string> secrets;
      for (const auto& [key, child] : v.entries()) {
        // A secret's value is not descended into: whatever its kind, even a whole dictionary, it
        // is replaced by one string.
        if (GXNameValuePair::isSecretKey(key))
          secrets.push_back(key);
        else
          self(self, *child);
      }
      for (const std::string& key : secrets) v.setEntry(key, plat::Value::string("<redacted>"));
    } else if (v.is(plat::Kind::Array)) {
      for (const auto& child : v.elements()) self(self, *child);
    }
  };
  redact(redact, *copy);
  return copy;
}

}  // namespace

plat::ValueRef GXDaemonDecodePropertyListBlock(const uint8_t* bytes, size_t length) {
  // Absent or empty input gives null, the same answer as bytes that do not parse, so callers need
  // a single null test.
  if (!bytes || length == 0) return nullptr;
  return plat::plist::decode(bytes, length);
}

int32_t _GXDaemonSetPrivateMode(const GXDaemonPortCall& call) {
  if (!GXDaemonRoutineEntitled(call, kPrivateMode, "_GXDaemonSetPrivateMode")) return kFailed;
  const bool mode = call.request[32] != 0;
  // Both daemon ports may set the mode at once: the one stored last must be
  // the one the providers are given last.
  static std::mutex serial;
  // Held until the providers have been given the mode, so comparing, storing and applying form one
  // step for each caller.
  std::lock_guard<std::mutex> guard(serial);
  GXDaemonCache* cache = GXDaemonCache::instance();
  bool stored = false;
  // Setting the mode already stored is a success that stores and applies nothing. With no entry
  // yet, even "off" goes on to be stored and applied.
  if (cache->get("PrivateMode", stored, -1) && stored == mode) return 0;
  cache->set("PrivateMode", mode ? 1 : 0);
  // A failed store is only logged: the mode is still applied below and the caller still gets 0.
  if (!cache->store()) GXLOG_ERROR("could not store cached data \n");
  GXLOG(kCategory, kGXLogWarning, "private mode set to %d\n", mode ? 1 : 0);
  GXDaemonPrivateMode::apply(mode);
  return 0;
}

int32_t _GXDaemonGetPrivateMode(const GXDaemonPortCall& call) {
  if (!GXDaemonRoutineEntitled(call, kPrivateMode, "_GXDaemonGetPrivateMode")) return kFailed;
  bool mode = false;
  GXDaemonCache::instance()->get("PrivateMode", mode, -1);
  GXLOG(kCategory, kGXLogStatus, "Enabled is %d\n", mode ? 1 : 0);
  putFlag(call, mode);
  return 0;
}

int32_t _GXDaemonSetLocationServicesEnabled(const GXDaemonPortCall& call) {
  if (!GXDaemonRoutineEntitled(call, kAuthorize, "_GXDaemonSetLocationServicesEnabled")) return kFailed;
  // Any nonzero byte means enabled, so 1 and 2 act alike.
  const bool enabled = call.request[32] != 0;
  const std::string caller = GXDaemonRoutineCallerDescription(call);
  GXLOG(kCategory, kGXLogStatus, "%s is setting location services to %s\n", GXLogBounded(caller).c_str(),
        enabled ? "enabled" : "disabled");
  // Both daemon ports may set the switch at once: each caller's changer
  // name and both domains' values are written whole before the next.
  static std::mutex serial;
  std::lock_guard<std::mutex> guard(serial);
  // The changer's name goes in before the switch is written, so it is already in place when the
  // change is announced. Without a manager the name is skipped and the switch is written all the
  // same.
  GXClientManager::doSync([&](GXClientManager* manager) {
    if (manager) manager->setSettingsChangerName(caller);
  });
  writeSwitch(kGXLocationServicesEnabledKey, enabled);
  GXPreferences notBackedUp("com.zarvo.geofixd.notbackedup", false, "mobile");
  notBackedUp.set(kGXLocationServicesEnabledNotBackedUpKey, enabled ? 1 : 0);
  notBackedUp.synchronize();
  // Posted only after both domains are synchronized, so no listener is woken between the two
  // writes.
  plat::SystemNotificationCenter::shared().post(kSettingsChanged);
  return 0;
}

int32_t _GXDaemonGetLocationServicesState(const GXDaemonPortCall& call) {
  // The state is written as a number rather than through putFlag, which would turn every nonzero
  // state into 1.
  call.reply[36] = static_cast<uint8_t>(GXCommonGetLocationServicesState());
  return 0;
}

int32_t _GXDaemonSetGestureServiceEnabled(const GXDaemonPortCall& call) {
  if (!GXDaemonRoutineEntitled(call, kAuthorize, "_GXDaemonSetGestureServiceEnabled")) return kFailed;
  const bool enabled = call.request[32] != 0;
  const std::string caller = GXDaemonRoutineCallerDescription(call);
  GXLOG(kCategory, kGXLogStatus, "%s is setting ear gesture service to %s\n", GXLogBounded(caller).c_str(),
        enabled ? "enabled" : "disabled");
  // Only one key of one domain is written here, so there is no pair of values to keep alike as
  // there is for location services.
  writeSwitch("GestureServiceEnabled", enabled);
  plat::SystemNotificationCenter::shared().post(kSettingsChanged);
  GXDaemonStats::submitMetric(GXDaemonStats_Type::kMotionState, caller);
  return 0;
}

int32_t _GXDaemonGetGestureServiceEnabled(const GXDaemonPortCall& call) {
  bool enabled = false;
  GXDaemonSettings::instance()->get("GestureServiceEnabled", enabled, -1);
  putFlag(call, enabled);
  return 0;
}

int32_t _GXDaemonSetVodeduzuZefault(const GXDaemonPortCall& call) {
  if (!GXDaemonRoutineEntitled(call, kDefaults, "_GXDaemonSetVodeduzuZefault")) return kFailed;
  const std::string key = call.strings[0];
  GXLOG(kCategory, kGXLogStatus, "Setting default %s from %s\n", GXLogBounded(key).c_str(),
        GXLogBounded(GXDaemonRoutineCallerDescription(call)).c_str());
  plat::ValueRef value = GXDaemonDecodePropertyListBlock(call.block, call.blockLength);
  if (!value) {
    // Nothing is stored for bytes that are no property list.
    GXLOG(kCategory, kGXLogWarning, "default %s: the value is not a property list\n", GXLogBounded(key).c_str());
    return kFailed;
  }
  // Nor for one the settings file cannot hold (nested as deep as a property
  // list may be, it is one level too deep under its key): the settings would
  // drop it without a word.
  if (!plat::prefs::isStorable(key, value)) {
    GXLOG(kCategory, kGXLogWarning, "default %s: the settings cannot hold the value\n", GXLogBounded(key).c_str());
    return kFailed;
  }
  GXDaemonSettings::instance()->set(key, value);
  return 0;
}

int32_t _GXDaemonGetVodeduzuZefault(const GXDaemonPortCall& call) {
  if (!GXDaemonRoutineEntitled(call, kDefaults, "_GXDaemonGetVodeduzuZefault")) return kFailed;
  const std::string key = call.strings[0];
  GXLOG(kCategory, kGXLogStatus, "Getting default %s for %s\n", GXLogBounded(key).c_str(),
        GXLogBounded(GXDaemonRoutineCallerDescription(call)).c_str());
  // Starts empty and stays so when the key has no value: the caller then gets 0 with an empty
  // block, not a failure.
  auto data = std::make_shared<std::vector<uint8_t>>();
  plat::ValueRef value;
  if (GXDaemonSettings::instance()->get(key, value, -1) && value) {
    // A secret asked for by its own key reads as one inside a dictionary.
    plat::ValueRef shown =
        GXNameValuePair::isSecretKey(key) ? plat::Value::string("<redacted>") : withoutSecrets(*value);
    // A failed encoding may leave some bytes behind; clearing them keeps half a property list from
    // being handed out.
    if (!plat::plist::encode(*shown, plat::plist::Format::Binary, *data)) data->clear();
  }
  // The caller may pass no place for the block, in which case the result is dropped.
  if (call.outBlock) *call.outBlock = std::move(data);
  return 0;
}

int32_t _GXDaemonGetStatusBarIconState(const GXDaemonPortCall& call) {
  if (!GXDaemonRoutineEntitled(call, "com.zarvo.geofixd.status", "_GXDaemonGetStatusBarIconState")) return kFailed;
  // Stays 0 when the status bar service cannot be reached.
  int32_t state = 0;
  if (auto proxy = statusBar()) state = proxy->syncget(&GXStatusBarIconManagerProtocol::syncgetIconState);
  call.reply[36] = static_cast<uint8_t>(state);
  return 0;
}

int32_t _GXDaemonSetStatusBarIconEnabledForEntityClass(const GXDaemonPortCall& call) {
  if (!GXDaemonRoutineEntitled(call, kAuthorize, "_GXDaemonSetStatusBarIconEnabledForEntityClass")) return kFailed;
  // The class fills bytes 32 to 35 of the request, which is why the flag follows at 36 rather than
  // at 32 as in the other setters.
  const auto entityClass = call.read<uint32_t>(32);
  const bool visible = call.request[36] != 0;
  GXLOG(kCategory, kGXLogStatus, "%s is setting the status bar icon enabled state for %d to %d\n",
        GXLogBounded(GXDaemonRoutineCallerDescription(call)).c_str(), static_cast<int>(entityClass), visible ? 1 : 0);
  // Sent without waiting: the 0 returned below says the request was passed on, not that the icon
  // has changed.
  if (auto proxy = statusBar())
    proxy->async(&GXStatusBarIconManagerProtocol::setStatusBarIconForEntityClassVisible,
                 static_cast<int32_t>(entityClass), visible);
  return 0;
}

int32_t _GXDaemonGetStatusBarIconEnabledForEntityClass(const GXDaemonPortCall& call) {
  if (!GXDaemonRoutineEntitled(call, kAuthorize, "_GXDaemonGetStatusBarIconEnabledForEntityClass")) return kFailed;
  const auto entityClass = call.read<uint32_t>(32);
  GXLOG(kCategory, kGXLogStatus, "%s retrieved the status bar icon enabled state for %d\n",
        GXLogBounded(GXDaemonRoutineCallerDescription(call)).c_str(), static_cast<int>(entityClass));
  bool visible = false;
  if (auto proxy = statusBar())
    visible = proxy->syncget(&GXStatusBarIconManagerProtocol::syncgetStatusBarIconForEntityClass,
                             static_cast<int32_t>(entityClass));
  putFlag(call, visible);
  return 0;
}
