/*
 * Builds client names and the keys that records are filed under, and gives enum values their log
 * names. The two setters do the lookups: one resolves an extension to the application containing
 * it, the other works out the system-service flags from the bundle's folder and the bundle cache.
 * The key is computed from the members on each call, so changing a member can change which client
 * a name denotes.
 */
#include "geofixd/Daemon/Core/GXClientManager_Type.h"

#include "geofixd/Daemon/Core/GXBundleKeyValueCache.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/apps/AppRegistry.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr const char* kWristkitProtocol = "com.zarvo.wristkit";

// Any failure of stat counts as a refusal. stat follows symbolic links, so a link is judged by the
// folder it points to. With an accepted owner, mode 0755 passes and 0775 fails on the group write
// bit.
bool trustedFolder(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

// The table is indexed by the enum's value, so names must stay in enum order and the upper bound
// must grow with them. Negative values also give "UNKNOWN".
const char* GXClientRegistrationResultToString(int32_t result) {
  static const char* const kNames[] = {
      "kGXClientRegistrationResultAllowedAlways",     "kGXClientRegistrationResultAllowedWhenInUse",
      "kGXClientRegistrationResultFailedUserDenied",  "kGXClientRegistrationResultFailedBlacklisted",
      "kGXClientRegistrationResultFailedUnavailable", "kGXClientRegistrationResultRequiresAgent",
      "kGXClientRegistrationResultMissing"};
  return result >= 0 && result <= 6 ? kNames[result] : "UNKNOWN";
}

const char* GXClientAuthorizationStatusToString(int32_t status) {
  static const char* const kNames[] = {
      "kGXClientAuthorizationStatusNotDetermined", "kGXClientAuthorizationStatusRestricted",
      "kGXClientAuthorizationStatusDenied", "kGXClientAuthorizationStatusAuthorizedAlways",
      "kGXClientAuthorizationStatusAuthorizedWhenInUse"};
  return status >= 0 && status <= 4 ? kNames[status] : "UNKNOWN";
}

namespace GXClientManager_Type {

// System-service status is honoured only for a bundle that other users can
// neither change nor replace: the bundle folder and the folder holding it.
bool isProtectedBundle(const std::string& bundlePath) {
  // Trailing slashes go first; otherwise "/a/B.bundle/" would yield "/a/B.bundle" as its own
  // parent and "/a" would go unchecked.
  std::string path = bundlePath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  // "/a/B.bundle" gives "/a", "/B.bundle" gives "/", and a bare "B.bundle" gives the current
  // folder.
  const std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  return trustedFolder(path) && trustedFolder(parent);
}

const char* technologyName(int32_t technology) {
  switch (technology) {
    case kGXClientManagerTechnologyWifi:
      return "Wifi";
    case kGXClientManagerTechnologyBluetooth:
      return "Bluetooth";
    default:
      return "Unknown";
  }
}

Name::Name(const std::string& executablePath, const std::string& bundleIdentifier, const std::string& path) {
  executable = executablePath;
  setBundleId(bundleIdentifier);
  setBundlePath(path);
}

void Name::setBundleId(const std::string& identifier) {
  extensionId.clear();
  bundleId = identifier;
  if (identifier.empty()) return;
  if (auto plugin = plat::apps::findPlugin(identifier)) {
    extensionId = identifier;
    // A plugin without a containing application keeps its own identifier as the bundle identifier.
    if (!plugin->containingBundleId.empty()) bundleId = plugin->containingBundleId;
    isWristkitExtension = plugin->protocol == kWristkitProtocol;
  }
  // An identifier spelled like a bundle-path or executable key would share
  // that client's record, and with it an authorization the user never gave
  // this one: such a client is no bundle.
  if (bundleId.rfind(kBundleKeyPrefix, 0) == 0 || bundleId.rfind(kExecutableKeyPrefix, 0) == 0) {
    GXLOG_ERROR("bundle identifier %s is spelled as a client key; not taken\n", GXLogBounded(bundleId).c_str());
    // With the identifier gone, getClientKey falls back to the bundle path or the executable.
    bundleId.clear();
    extensionId.clear();
    isWristkitExtension = false;
  }
}

void Name::setBundlePath(const std::string& path) {
  bundlePath = path;
  // Cleared before the early return, so an empty path also drops flags earned by an earlier one.
  isSystemService = false;
  isHarvestableSystemService = false;
  if (path.empty()) return;
  if (auto plugin = plat::apps::findPluginAtPath(path)) isWristkitExtension = plugin->protocol == kWristkitProtocol;
  GXBundleKeyValueCache& cache = GXBundleKeyValueCache::instance();
  const bool isProtected = isProtectedBundle(path);
  // The cache is asked only about a protected bundle.
  isSystemService = isProtected && cache.isSystemService(path.c_str());
  isHarvestableSystemService = isProtected && cache.isHarvestableSystemService(path.c_str());
}

std::string Name::getClientKey() const {
  if (!bundleId.empty()) return bundleId;
  if (!bundlePath.empty()) return kBundleKeyPrefix + bundlePath;
  return kExecutableKeyPrefix + executable;
}

// Sets only the part the key encodes and leaves other members alone, so pass a fresh Name. The key
// need not come back from getClientKey: an extension's identifier resolves to its application's.
void Name::fromClientKey(const std::string& key, Name& name) {
  const std::string bundlePrefix = kBundleKeyPrefix;
  const std::string executablePrefix = kExecutableKeyPrefix;
  if (key.compare(0, bundlePrefix.size(), bundlePrefix) == 0) {
    name.setBundlePath(key.substr(bundlePrefix.size()));
  } else if (key.compare(0, executablePrefix.size(), executablePrefix) == 0) {
    name.executable = key.substr(executablePrefix.size());
  } else {
    name.setBundleId(key);
  }
}

// For people to read, not for lookup: a bundle path appears here without the prefix its key has.
std::string Name::description() const {
  if (!extensionId.empty()) return bundleId + "(" + extensionId + ")";
  if (!bundleId.empty()) return bundleId;
  if (!bundlePath.empty()) return bundlePath;
  return executable;
}

}  // namespace GXClientManager_Type
