/*
 * Answers questions about a bundle's Info dictionary, looking up each attribute at most once per
 * path. The boolean queries share cachedBool and differ only in the map and key they pass. The
 * capability list is handled separately because it is filtered before being stored and copied on
 * the way out. The GXCommon functions at the end forward to the one instance.
 */
#include "geofixd/Daemon/Core/GXBundleKeyValueCache.h"

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"

GXBundleKeyValueCache& GXBundleKeyValueCache::instance() {
  static GXBundleKeyValueCache* cache = new GXBundleKeyValueCache;  // lives until the process ends
  return *cache;
}

GXBundleKeyValueCache::GXBundleKeyValueCache() : mutex_("GXBundleKeyValueCache", true, true) {}

bool GXBundleKeyValueCache::cachedBool(std::map<std::string, bool>& values, const char* key,
                                       const char* bundlePath) {
  // Tested before the lookup because building the std::string map key from a null pointer is
  // undefined.
  if (!bundlePath) return false;
  // Held across the read as well, so two threads asking about the same new path cause one read,
  // not two.
  GXMutexGuard guard(mutex_);
  auto found = values.find(bundlePath);
  // A stored false is a hit too, so a bundle that lacks the key is not read again.
  if (found != values.end()) return found->second;
  plat::ValueRef v = GXCommonCopyBundleInfoValue(bundlePath, key);
  // The kind is checked before the value: a string "true" counts as false.
  bool value = v && v->is(plat::Kind::Boolean) && v->boolValue();
  values.emplace(bundlePath, value);
  return value;
}

bool GXBundleKeyValueCache::isSystemService(const char* bundlePath) {
  return cachedBool(systemService_, "GXSystemService", bundlePath);
}

bool GXBundleKeyValueCache::isHarvestableSystemService(const char* bundlePath) {
  return cachedBool(harvestableSystemService_, "GXHarvestableSystemService", bundlePath);
}

bool GXBundleKeyValueCache::isSeekpoint(const char* bundlePath) {
  return cachedBool(seekpoint_, "GXIsSeekpoint", bundlePath);
}

bool GXBundleKeyValueCache::isHabitry(const char* bundlePath) {
  return cachedBool(habitry_, "GXIsHabitry", bundlePath);
}

plat::ValueRef GXBundleKeyValueCache::copyRequiredCapabilities(const char* bundlePath) {
  if (!bundlePath) return nullptr;
  GXMutexGuard guard(mutex_);
  auto found = requiredCapabilities_.find(bundlePath);
  if (found == requiredCapabilities_.end()) {
    // Starting from an empty array means that a missing key is cached as an empty list, not as
    // null.
    plat::ValueRef capabilities = plat::Value::array();
    plat::ValueRef v = GXCommonCopyBundleInfoValue(bundlePath, "GXRequiredCapabilities");
    if (v && v->is(plat::Kind::Array)) {
      for (const plat::ValueRef& element : v->elements()) {
        // Other kinds are dropped and the order is kept: ["a", 7, "b"] is stored as ["a", "b"].
        if (element->is(plat::Kind::String)) capabilities->append(element);
      }
    }
    found = requiredCapabilities_.emplace(bundlePath, capabilities).first;
  }
  // Handing out a copy keeps a caller's changes away from the cached array.
  return found->second->copy();
}

bool GXBundleKeyValueCache::isEmergencyService(const char* bundlePath) {
  return cachedBool(emergencyService_, "GXEmergencyService", bundlePath);
}

// The common entry points live with the cache: the foundation library does
// not link the daemon core, whose client registry owns the cache.
bool GXCommonIsSystemService(const char* bundlePath) {
  return GXBundleKeyValueCache::instance().isSystemService(bundlePath);
}

bool GXCommonIsHarvestableSystemService(const char* bundlePath) {
  return GXBundleKeyValueCache::instance().isHarvestableSystemService(bundlePath);
}

// The attribute keys are "GXIsSeekpoint" and "GXIsHabitry"; the common
// entry points keep their declared names.
bool GXCommonIsSeekwell(const char* bundlePath) { return GXBundleKeyValueCache::instance().isSeekpoint(bundlePath); }

bool GXCommonIsHabitwise(const char* bundlePath) { return GXBundleKeyValueCache::instance().isHabitry(bundlePath); }

bool GXCommonIsEmergencyService(const char* bundlePath) {
  return GXBundleKeyValueCache::instance().isEmergencyService(bundlePath);
}
