#include "geofixd/Daemon/Utilities/GXDaemonCache.h"

#include <atomic>
#include <mutex>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/paths/Paths.h"
#include "platform/value/Value.h"

namespace {

constexpr double kCacheStoreInterval = 600.0;

std::once_flag gCacheOnce;
std::atomic<GXDaemonCache*> gCache{nullptr};

}  // namespace

// --- The store ---

GXDaemonCache* GXDaemonCache::instance() {
  std::call_once(gCacheOnce, [] {
    auto* cache = new GXDaemonCache;
    cache->setStoreInterval(kCacheStoreInterval);
    gCache = cache;
  });
  return gCache;
}

void GXDaemonCache::shutdownInstance() {
  // Only a cache that was made: shutting down must not create it.
  GXDaemonCache* cache = gCache;
  if (cache == nullptr) return;
  cache->setStoreInterval(0);
  if (!cache->store()) GXLOG_ERROR("could not store cached data \n");
}

GXDaemonCache::GXDaemonCache() : GXPersistentStore(GXSilo::main(), "cache", kDomainCache, 0, 2) {
  bool clearCache = false;
  if (GXDaemonSettingsGetBool("ClearLocationCache", clearCache) && clearCache) {
    GXLOG("Generic", kGXLogWarning, "clearing location cache\n");
    clear();
  }
}

GXDaemonCache::~GXDaemonCache() {
  GXMutexGuard guard(mutex_);
  GXPersistentStore::store();
  GXPersistentStore::stop();
}

void GXDaemonCache::timerFired(plat::RunLoopTimer&, void* info) {
  auto* cache = static_cast<GXDaemonCache*>(info);
  cache->getSilo()->assertInside();
  GXMutexGuard guard(cache->mutex_);
  cache->storeAndRearm();
}

void GXDaemonCache::setStoreInterval(const double& interval) {
  GXMutexGuard guard(mutex_);
  GXPersistentStore::setStoreInterval(interval, &GXDaemonCache::timerFired, this);
}

#define GX_LOCKED(expression)   \
  GXMutexGuard guard(mutex_);   \
  return expression

bool GXDaemonCache::refresh() { GX_LOCKED(GXPersistentStore::refresh()); }
bool GXDaemonCache::store() { GX_LOCKED(GXPersistentStore::store()); }
void GXDaemonCache::setStoreInterval(const double& interval, TimerCallback callback, void* info) {
  GX_LOCKED(GXPersistentStore::setStoreInterval(interval, callback, info));
}
void GXDaemonCache::clear() { GX_LOCKED(GXPersistentStore::clear()); }
void GXDaemonCache::remove(const std::string& key, int index) { GX_LOCKED(GXPersistentStore::remove(key, index)); }
bool GXDaemonCache::getKeys(std::vector<std::string>& keys) const { GX_LOCKED(GXPersistentStore::getKeys(keys)); }
int GXDaemonCache::count() const { GX_LOCKED(GXPersistentStore::count()); }
int GXDaemonCache::count(const std::string& key) const { GX_LOCKED(GXPersistentStore::count(key)); }
bool GXDaemonCache::serialize(std::vector<uint8_t>& out) const { GX_LOCKED(GXPersistentStore::serialize(out)); }
bool GXDaemonCache::serializeBinary(std::vector<uint8_t>& out) const {
  GX_LOCKED(GXPersistentStore::serializeBinary(out));
}
bool GXDaemonCache::deserialize(const std::vector<uint8_t>& data) {
  GX_LOCKED(GXPersistentStore::deserialize(data));
}
void GXDaemonCache::print() const { GX_LOCKED(GXPersistentStore::print()); }
void GXDaemonCache::printCSV(const char* name) const { GX_LOCKED(GXPersistentStore::printCSV(name)); }
void GXDaemonCache::printToString(std::string& out) const { GX_LOCKED(GXPersistentStore::printToString(out)); }
void GXDaemonCache::merge(const GXNameValuePair& other, bool replace) {
  // Copy the other side first: it may be another locked store, and holding
  // both locks at once could meet a merge in the other direction.
  const GXNameValuePair snapshot(other);
  GX_LOCKED(GXPersistentStore::merge(snapshot, replace));
}
bool GXDaemonCache::loadFromFile(const char* path) { GX_LOCKED(GXPersistentStore::loadFromFile(path)); }
bool GXDaemonCache::saveToFile(const char* path) { GX_LOCKED(GXPersistentStore::saveToFile(path)); }
bool GXDaemonCache::saveToBinaryFile(const char* path, GXNVPDataProtection protection) {
  GX_LOCKED(GXPersistentStore::saveToBinaryFile(path, protection));
}
void GXDaemonCache::dataChanged() { GX_LOCKED(GXPersistentStore::dataChanged()); }
int GXDaemonCache::countInternal() const { GX_LOCKED(GXPersistentStore::countInternal()); }
int GXDaemonCache::countInternal(const std::string& key) const { GX_LOCKED(GXPersistentStore::countInternal(key)); }
void GXDaemonCache::clearInternal() { GX_LOCKED(GXPersistentStore::clearInternal()); }
void GXDaemonCache::clearInternal(const std::string& key, int index) {
  GXMutexGuard guard(mutex_);
  if (index >= 0) detachArray(key);
  GXPersistentStore::clearInternal(key, index);
}
void GXDaemonCache::removeInternal(const std::string& key) { GX_LOCKED(GXPersistentStore::removeInternal(key)); }
void GXDaemonCache::setInternal(const std::string& key, const plat::ValueRef& value) {
  GX_LOCKED(GXPersistentStore::setInternal(key, value));
}
bool GXDaemonCache::copyInternal(const std::string& key, plat::ValueRef& out, int index) const {
  GX_LOCKED(GXPersistentStore::copyInternal(key, out, index));
}
bool GXDaemonCache::getInternal(const std::string& key, plat::ValueRef& out) const {
  GX_LOCKED(GXPersistentStore::getInternal(key, out));
}
bool GXDaemonCache::containsInternal(const std::string& key) const {
  GX_LOCKED(GXPersistentStore::containsInternal(key));
}
void GXDaemonCache::insertInternal(const std::string& key, const plat::ValueRef& value) {
  GXMutexGuard guard(mutex_);
  detachArray(key);
  GXPersistentStore::insertInternal(key, value);
}

#undef GX_LOCKED

void GXDaemonCache::detachArray(const std::string& key) {
  plat::ValueRef current = getDictionary()->entry(key);
  if (current && current->is(plat::Kind::Array)) getDictionary()->setEntry(key, current->copy());
}

// --- The directories ---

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
