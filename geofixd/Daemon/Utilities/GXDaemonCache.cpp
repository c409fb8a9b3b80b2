#include "geofixd/Daemon/Utilities/GXDaemonCache.h"

#include "platform/paths/Paths.h"

std::string GXDaemonCache::getSystemRootDirectory() { return plat::paths::systemRoot(); }

std::string GXDaemonCache::getHomeDirectory(std::string user) {
  if (user.empty()) user = plat::paths::currentUserName();
  if (user.empty()) return {};
  return plat::paths::homeDirectory(user);
}

std::string GXDaemonCache::getManagedPreferencesDirectory(std::string& user) {
  if (user.empty()) user = plat::paths::currentUserName();
  if (user.empty()) return {};
  return getSystemRootDirectory() + "/private/var/Managed Preferences/" + user;
}

// Without a home the relative rest would name a folder at the machine's own
// root, outside the platform: answer nothing instead.
std::string GXDaemonCache::getCacheDirectory() {
  std::string home = getHomeDirectory("");
  return home.empty() ? std::string() : home + "/Library/Caches/geofixd/";
}

std::string GXDaemonCache::getFrameworkSupportDirectory() {
  return getSystemRootDirectory() + "/System/Library/Frameworks/Geofixer.framework/Support/";
}

std::string GXDaemonCache::getFrameworkDirectory() {
  return getSystemRootDirectory() + "/System/Library/Frameworks/Geofixer.framework";
}

std::string GXDaemonCache::getMobileDataDirectory() {
  std::string home = getHomeDirectory("mobile");
  return home.empty() ? std::string() : home + "/Library/geofixd/";
}
