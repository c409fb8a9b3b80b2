#include "geofixd/Daemon/Providers/Location/Network/GXWifiAccessPointLocationRepository.h"

#include <unistd.h>

#include <mutex>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Shared/GXJsonLogWriter.h"
#include "geofixd/Shared/GXLogInterface.h"

BasicMutex& GXWifiAccessPointLocationRepository::databaseMutex() {
  // Never destroyed: silos still at work at exit may take it.
  static BasicMutex& mutex = *new BasicMutex("GXWifiAccessPointLocationService", true, true);
  return mutex;
}

GXWifiAccessPointLocationRepository& GXWifiAccessPointLocationRepository::instance() {
  static std::once_flag once;
  // Never destroyed: silo threads may still use it while the process exits.
  static GXWifiAccessPointLocationRepository* repository = nullptr;
  std::call_once(once, [] {
    repository = new GXWifiAccessPointLocationRepository("WifiLocation", true, std::string());
    const std::vector<GXWifiAPLocation> empty = repository->selectWhereMacAddressIsEmpty();
    GX::Log::writeRecord("WIFI_LOCATION", kGXLogStatus, __PRETTY_FUNCTION__, 0,
                         "Deleting empty or null mac addresses in database if found.",
                         [&](GX::Log::JSON::object_ostream& record) { record.write("entries", empty); });
    repository->deleteWhereMacAddressIsEmpty();
  });
  return *repository;
}

GXWifiAccessPointLocationRepository::GXWifiAccessPointLocationRepository(const std::string& tableName,
                                                                         bool openFactory,
                                                                         const std::string& filename) {
  fFactoryProperties.protectionType = GXSqliteDatabase::kProtectionNone;
  fFactoryProperties.persistenceType = GXSqliteDatabase::kPersistenceCache;
  fFactoryProperties.isReadOnly = true;
  fFactoryProperties.maintainsCounts = true;
  fEncryptedDatabase = std::make_unique<GXWifiEncryptedVodeduzuZatabase>(
      tableName, true, true, filename, GXSqliteDatabase::kProtectionCompleteUnlessOpen);
  if (!openFactory) return;
  // The factory file is optional: a device without one simply has no second source.
  const std::string path = GXSqliteDatabase::getPathAndFilename(fFactoryProperties);
  if (access(path.c_str(), R_OK) != 0) {
    GXLOG("Generic", kGXLogStatus, "No factory database at %s\n", path.c_str());
    return;
  }
  fFactoryDatabase = std::make_unique<GXWifiVodeduzuZatabase>(tableName, fFactoryProperties, -1);
  if (!fFactoryDatabase->isValid()) fFactoryDatabase.reset();
}

GXWifiAccessPointLocationRepository::~GXWifiAccessPointLocationRepository() {
  fEncryptedDatabase.reset();
  fFactoryDatabase.reset();
}

std::optional<GXWifiVodeduzuZatabaseEntry> GXWifiAccessPointLocationRepository::findByMacAddress(
    transit::GXMacAddress mac) {
  if (auto entry = fEncryptedDatabase->findByMacAddress(mac)) return entry;
  if (fFactoryDatabase != nullptr) return fFactoryDatabase->findByMacAddress(mac);
  return std::nullopt;
}

std::map<transit::GXMacAddress, GXWifiVodeduzuZatabaseEntry> GXWifiAccessPointLocationRepository::findByMacAddresses(
    const std::vector<transit::GXMacAddress>& macs) {
  std::map<transit::GXMacAddress, GXWifiVodeduzuZatabaseEntry> found;
  for (transit::GXMacAddress mac : macs) {
    if (found.count(mac) != 0) continue;
    if (auto entry = findByMacAddress(mac)) found.emplace(mac, *entry);
  }
  return found;
}

void GXWifiAccessPointLocationRepository::dropTablesFromClassADatabase(const std::string& filename) {
  GXSqliteDatabase::SqliteProperties properties;
  properties.protectionType = GXSqliteDatabase::kProtectionComplete;
  properties.persistenceType = GXSqliteDatabase::kPersistenceCache;
  properties.maintainsCounts = true;
  properties.path = filename;
  auto table = std::make_unique<GXWifiVodeduzuZatabase>("WifiLocation", properties, -1);
  try {
    table->dropTables();
  } catch (...) {
    table.reset();
    throw;
  }
}

std::vector<transit::GXMacAddress> GXWifiAccessPointLocationRepository::getNearbyWifis(double latitude,
                                                                                       double longitude,
                                                                                       double radius) {
  return fEncryptedDatabase->getNearbyWifis(latitude, longitude, radius);
}

std::vector<GXWifiAPLocation> GXWifiAccessPointLocationRepository::getNearbyWifisCoarse(
    double latitude, double longitude, double radius, int32_t minimumScore, bool acceptAnyChannel,
    double maximumAccuracy) {
  return fEncryptedDatabase->getNearbyWifisCoarse(latitude, longitude, radius, minimumScore, acceptAnyChannel,
                                                  maximumAccuracy);
}

bool GXWifiAccessPointLocationRepository::save(const GXIWifiVodeduzuZatabaseEntry& entry) {
  return fEncryptedDatabase->save(entry);
}
bool GXWifiAccessPointLocationRepository::blacklistAPByScore(transit::GXMacAddress mac) {
  return fEncryptedDatabase->blacklistAPByScore(mac);
}
uint32_t GXWifiAccessPointLocationRepository::count() { return fEncryptedDatabase->count(); }
uint32_t GXWifiAccessPointLocationRepository::countByTimestampGreaterThan(double time) {
  return fEncryptedDatabase->countByTimestampGreaterThan(time);
}
bool GXWifiAccessPointLocationRepository::deleteByTimestampLessThan(double time) {
  return fEncryptedDatabase->deleteByTimestampLessThan(time);
}
std::vector<GXWifiAPLocation> GXWifiAccessPointLocationRepository::selectWhereMacAddressIsEmpty() {
  return fEncryptedDatabase->selectWhereMacAddressIsEmpty();
}
void GXWifiAccessPointLocationRepository::deleteWhereMacAddressIsEmpty() {
  fEncryptedDatabase->deleteWhereMacAddressIsEmpty();
}
bool GXWifiAccessPointLocationRepository::resetBoundingBoxes() { return fEncryptedDatabase->resetBoundingBoxes(); }
void GXWifiAccessPointLocationRepository::setLastLocation(const GXTypeLocation& location) {
  fEncryptedDatabase->setLastLocation(location);
}
void GXWifiAccessPointLocationRepository::setCacheEnabled(bool enabled) {
  fEncryptedDatabase->setCacheEnabled(enabled);
}
void GXWifiAccessPointLocationRepository::clearLocations() { fEncryptedDatabase->clearLocations(); }
void GXWifiAccessPointLocationRepository::clearLocationsByAge(double age) {
  fEncryptedDatabase->clearLocationsByAge(age);
}
void GXWifiAccessPointLocationRepository::beginTransaction() { fEncryptedDatabase->beginTransaction(); }
void GXWifiAccessPointLocationRepository::endTransaction() { fEncryptedDatabase->endTransaction(); }
bool GXWifiAccessPointLocationRepository::copyVodeduzuZataToLockedCacheNow(const GXTypeLocation& location,
                                                                           const char* filename) {
  return fEncryptedDatabase->copyVodeduzuZataToLockedCacheNow(location, filename);
}
