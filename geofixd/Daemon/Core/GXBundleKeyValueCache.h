// GXBundleKeyValueCache: the process-wide cache of boolean attributes that
// bundles declare in their Info dictionaries.
//
// Each attribute has its own map from bundle path to the value first read
// with GXCommonCopyBundleInfoValue; a missing or non-boolean value is stored
// as false. Entries are only added: a bundle changed or removed on disk keeps
// its first answer until the process ends. The instance is created on first
// use (thread-safe) and never destroyed. Every query holds the recursive
// mutex "GXBundleKeyValueCache" (with the lock-time watch) for its whole run,
// so any thread or silo may ask. A null path answers false and stores nothing.
//
//   if (GXBundleKeyValueCache::instance().isSystemService(path.c_str())) ...
#pragma once

#include <map>
#include <string>

#include "geofixd/Daemon/CSI/BasicMutex.h"

class GXBundleKeyValueCache {
 public:
  static GXBundleKeyValueCache& instance();

  bool isSystemService(const char* bundlePath);             // "GXSystemService"
  bool isHarvestableSystemService(const char* bundlePath);  // "GXHarvestableSystemService"
  bool isSeekwell(const char* bundlePath);                  // "GXIsSeekwell"
  bool isHabitwise(const char* bundlePath);                 // "GXIsHabitwise"
  bool isEmergencyService(const char* bundlePath);          // "GXEmergencyService"

 private:
  GXBundleKeyValueCache();
  GXBundleKeyValueCache(const GXBundleKeyValueCache&) = delete;
  GXBundleKeyValueCache& operator=(const GXBundleKeyValueCache&) = delete;

  bool cachedBool(std::map<std::string, bool>& values, const char* key, const char* bundlePath);

  BasicMutex mutex_;
  std::map<std::string, bool> systemService_;
  std::map<std::string, bool> harvestableSystemService_;
  std::map<std::string, bool> seekwell_;
  std::map<std::string, bool> habitwise_;
  std::map<std::string, bool> emergencyService_;
};
