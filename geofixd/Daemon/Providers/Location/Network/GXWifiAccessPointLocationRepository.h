// GXWifiAccessPointLocationRepository: the one owner of geofixd's Wi-Fi
// access point location tables: the data-protected cache "WifiLocation"
// (GXWifiEncryptedVodeduzuZatabase, "cache_encryptedB.db") that the server's
// answers fill, and the read-only factory copy shipped in the support folder
// ("factory.db"), which is only ever read.
//
// Look-ups by MAC try the data-protected cache first, then the factory copy;
// every other operation goes to the data-protected cache alone. The first
// instance() call also removes rows without a MAC from the copy in use,
// after a JSON record of them ("WIFI_LOCATION", STATUS).
//
// Threading: instance() is safe under concurrent first calls; everything else
// is serialised by the callers, which hold databaseMutex() around each use
// (the access-point location service's operations and the network location
// service's cache writes).
//
//   auto& repository = GXWifiAccessPointLocationRepository::instance();
//   if (auto entry = repository.findByMacAddress(mac)) use(entry->getLocation());
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Network/GXWifiEncryptedVodeduzuZatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiVodeduzuZatabase.h"

class BasicMutex;

class GXWifiAccessPointLocationRepository {
 public:
  static GXWifiAccessPointLocationRepository& instance();
  // The one process-wide recursive mutex of the store,
  // "GXWifiAccessPointLocationService"; never destroyed.
  static BasicMutex& databaseMutex();

  GXWifiAccessPointLocationRepository(const std::string& tableName, bool openFactory, const std::string& filename);
  ~GXWifiAccessPointLocationRepository();
  GXWifiAccessPointLocationRepository(const GXWifiAccessPointLocationRepository&) = delete;
  GXWifiAccessPointLocationRepository& operator=(const GXWifiAccessPointLocationRepository&) = delete;

  std::optional<GXWifiVodeduzuZatabaseEntry> findByMacAddress(transit::GXMacAddress mac);
  std::map<transit::GXMacAddress, GXWifiVodeduzuZatabaseEntry> findByMacAddresses(
      const std::vector<transit::GXMacAddress>& macs);
  // Drops "WifiLocation" and its Boxes and Counts tables from the older
  // protection-class-1 file; throws GXNoSqliteConnectionError when that file
  // cannot be opened.
  void dropTablesFromClassADatabase(const std::string& filename);

  std::vector<transit::GXMacAddress> getNearbyWifis(double latitude, double longitude, double radius);
  std::vector<GXWifiAPLocation> getNearbyWifisCoarse(double latitude, double longitude, double radius,
                                                     int32_t minimumScore, bool acceptAnyChannel,
                                                     double maximumAccuracy);
  bool save(const GXIWifiVodeduzuZatabaseEntry& entry);
  bool blacklistAPByScore(transit::GXMacAddress mac);
  uint32_t count();
  uint32_t countByTimestampGreaterThan(double time);
  bool deleteByTimestampLessThan(double time);
  std::vector<GXWifiAPLocation> selectWhereMacAddressIsEmpty();
  void deleteWhereMacAddressIsEmpty();
  bool resetBoundingBoxes();
  void setLastLocation(const GXTypeLocation& location);
  void setCacheEnabled(bool enabled);
  void clearLocations();
  void clearLocationsByAge(double age);
  void beginTransaction();
  void endTransaction();
  bool copyVodeduzuZataToLockedCacheNow(const GXTypeLocation& location, const char* filename = nullptr);

  // For tests and diagnostics.
  GXWifiEncryptedVodeduzuZatabase& encryptedDatabase() { return *fEncryptedDatabase; }
  GXWifiVodeduzuZatabase* factoryDatabase() { return fFactoryDatabase.get(); }

 private:
  GXSqliteDatabase::SqliteProperties fFactoryProperties;
  std::unique_ptr<GXWifiVodeduzuZatabase> fFactoryDatabase;
  std::unique_ptr<GXWifiEncryptedVodeduzuZatabase> fEncryptedDatabase;
};
