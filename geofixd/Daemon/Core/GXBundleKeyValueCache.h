// GXBundleKeyValueCache: the process-wide cache of boolean attributes that
// bundles declare in their Info dictionaries.
//
// Each boolean attribute has its own map from bundle path to the value first read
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
#include "platform/value/Value.h"

class GXBundleKeyValueCache {
 public:
  static GXBundleKeyValueCache& instance();

  bool isSystemService(const char* bundlePath);             // "GXSystemService"
  bool isHarvestableSystemService(const char* bundlePath);  // "GXHarvestableSystemService"
  bool isSeekpoint(const char* bundlePath);                 // "GXIsSeekpoint"
  bool isHabitry(const char* bundlePath);                   // "GXIsHabitry"
  bool isEmergencyService(const char* bundlePath);          // "GXEmergencyService"
  // "GXRequiredCapabilities": a copy of the cached array (the string
  // elements only; empty when the key is missing or not an array); nullptr
  // only for a null path.
  plat::ValueRef copyRequiredCapabilities(const char* bundlePath);

 private:
  GXBundleKeyValueCache();
  GXBundleKeyValueCache(const GXBundleKeyValueCache&) = delete;
  GXBundleKeyValueCache& operator=(const GXBundleKeyValueCache&) = delete;

  bool cachedBool(std::map<std::string, bool>& values, const char* key, const char* bundlePath);

  BasicMutex mutex_;
  std::map<std::string, bool> systemService_;
  std::map<std::string, bool> harvestableSystemService_;
  std::map<std::string, bool> seekpoint_;
  std::map<std::string, bool> habitry_;
  std::map<std::string, bool> emergencyService_;
  std::map<std::string, plat::ValueRef> requiredCapabilities_;
};
