// GXDaemonCache: the daemon's standard directories.
//
// Every platform directory below is under the platform root folder
// (plat::paths). Directory results that name folders end in "/" except the
// framework directory; an empty string means the platform could not tell
// (unknown user). The functions keep no state and are safe from any thread.
//
// The class's store, the daemon-wide persistent store "cache", comes with the
// persistent stores; these directories are what those stores, the preferences
// and the logger build their paths from.
//
//   std::string logFile = GXDaemonCache::getCacheDirectory() + "geofixd.log";
#pragma once

#include <string>

class GXDaemonCache {
 public:
  // The platform's system root directory.
  static std::string getSystemRootDirectory();
  // The home directory of the named user, or of the process's user when the
  // name is empty; empty when it cannot be found.
  static std::string getHomeDirectory(std::string user);
  // system root + "/private/var/Managed Preferences/" + user. An empty user
  // is first replaced, in the caller's string, by the process's user; empty
  // when no name is found.
  static std::string getManagedPreferencesDirectory(std::string& user);
  // The process's user's home + "/Library/Caches/geofixd/".
  static std::string getCacheDirectory();
  // system root + "/System/Library/Frameworks/Geofixer.framework/Support/".
  static std::string getFrameworkSupportDirectory();
  // system root + "/System/Library/Frameworks/Geofixer.framework".
  static std::string getFrameworkDirectory();
  // The home of the user "mobile" + "/Library/geofixd/".
  static std::string getMobileDataDirectory();
};
