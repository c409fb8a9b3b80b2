// GXDaemonCache: the daemon-wide persistent store "cache", and the daemon's
// standard directories.
//
// The store: "<cache directory>cache.plist" (binary property list), shared by
// every service from any silo or thread. Every operation on it holds the
// recursive mutex "GXDaemonCache", so a getter, setter, removal, insert,
// count, key listing, print or serialisation is atomic with respect to the
// others. instance() makes it on first use (once, also under concurrent first
// calls) with an auto-store interval of 600 seconds: a change is on disk at
// the latest ten minutes later (a timer on the daemon run loop), and
// shutdownInstance() turns it to write-through and writes it once more. With
// the daemon setting "ClearLocationCache" true the cache starts empty (and
// dirty) at every start.
//
// Values handed out by getters stay valid and unchanged: arrays are changed
// by replacing them, never in place. getDictionary() hands out the live
// dictionary without the mutex: not for use on the shared cache.
//
//   int count = 0;
//   GXDaemonCache::instance()->get("gpsUtcLeapSeconds", count, -1);
//   GXDaemonCache::instance()->set("gpsUtcLeapSeconds", 18);
//
// The directories:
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
#include <vector>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/Utilities/GXPersistentStore.h"

class GXDaemonCache : public GXPersistentStore {
 public:
  // The daemon's cache (never destroyed).
  static GXDaemonCache* instance();
  // When the cache was made: write-through from now on, then store; an error
  // when that fails.
  static void shutdownInstance();

  // The store "cache" of the main silo in the cache directory. instance() is
  // the daemon's one; tests make their own under a temporary root.
  GXDaemonCache();
  ~GXDaemonCache() override;

  bool refresh() override;
  bool store() override;
  void setStoreInterval(const double& interval, TimerCallback callback, void* info) override;
  // The cache's own timer: under the mutex, storeAndRearm in the main silo.
  virtual void setStoreInterval(const double& interval);

  void clear() override;
  void remove(const std::string& key, int index) override;
  bool getKeys(std::vector<std::string>& keys) const override;
  int count() const override;
  int count(const std::string& key) const override;
  bool serialize(std::vector<uint8_t>& out) const override;
  bool serializeBinary(std::vector<uint8_t>& out) const override;
  bool deserialize(const std::vector<uint8_t>& data) override;
  void print() const override;
  // Hides the base's (not virtual) walk, to hold the mutex while it reads.
  void printCSV(const char* name) const;
  void printToString(std::string& out) const override;
  void merge(const GXNameValuePair& other, bool replace) override;
  bool loadFromFile(const char* path) override;
  bool saveToFile(const char* path) override;
  bool saveToBinaryFile(const char* path, GXNVPDataProtection protection) override;

  void dataChanged() override;
  int countInternal() const override;
  int countInternal(const std::string& key) const override;
  void clearInternal() override;
  void clearInternal(const std::string& key, int index) override;
  void removeInternal(const std::string& key) override;
  void setInternal(const std::string& key, const plat::ValueRef& value) override;
  bool copyInternal(const std::string& key, plat::ValueRef& out, int index) const override;
  bool getInternal(const std::string& key, plat::ValueRef& out) const override;
  bool containsInternal(const std::string& key) const override;
  void insertInternal(const std::string& key, const plat::ValueRef& value) override;

  using GXNameValuePair::count;
  using GXNameValuePair::remove;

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

 private:
  static void timerFired(plat::RunLoopTimer& timer, void* info);
  // Replaces an array stored under `key` by a copy, so that a change of its
  // elements never touches an array a reader already holds. Mutex held.
  void detachArray(const std::string& key);

  mutable BasicMutex mutex_{"GXDaemonCache", true, true};
};
