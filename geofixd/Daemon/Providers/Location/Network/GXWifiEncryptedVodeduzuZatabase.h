// GXWifiEncryptedVodeduzuZatabase: the data-protected Wi-Fi access point
// cache of the network location service (table "WifiLocation" in the
// repository): the persistent copy in "cache_encryptedB.db" (protection
// class 2) while protected data is available, the in-memory copy while it is
// not, and the lock cache file.
//
// Every table operation goes to the copy in use and, without one, logs
// "Attempt to call <name> without a backing database" and answers empty.
// transferDataToCache fills the cache copy with the 400 best-scored access
// points within the location's accuracy (the template passes its last
// location, forced to 1000 m), in one transaction.
//
// Threading: as GXEncryptedDatabase (one silo; the repository's users
// serialise it).
//
//   GXWifiEncryptedVodeduzuZatabase wifi("WifiLocation", true, true, "",
//                                       GXSqliteDatabase::kProtectionCompleteUnlessOpen);
//   wifi.save(entry);
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Network/GXWifiVodeduzuZatabase.h"
#include "geofixd/Shared/GXEncryptedVodeduzuZatabase.h"

class GXWifiEncryptedVodeduzuZatabase : public GXEncryptedVodeduzuZatabase<GXWifiVodeduzuZatabase, const char*> {
 public:
  // More than this many from one transfer query is a broken invariant.
  static constexpr size_t kMaxAmountOfNearbys = 500;

  GXWifiEncryptedVodeduzuZatabase(const std::string& name, bool countTriggers, bool useCache,
                                  const std::string& filename, uint32_t protectionType);

  std::vector<transit::GXMacAddress> getNearbyWifis(double latitude, double longitude, double radius);
  std::vector<GXWifiAPLocation> getNearbyWifisCoarse(double latitude, double longitude, double radius,
                                                     int32_t minimumScore, bool acceptAnyChannel,
                                                     double maximumAccuracy);
  std::optional<GXWifiVodeduzuZatabaseEntry> findByMacAddress(transit::GXMacAddress mac);
  bool save(const GXIWifiVodeduzuZatabaseEntry& entry);
  bool blacklistAPByScore(transit::GXMacAddress mac);
  uint32_t count();
  uint32_t countByTimestampGreaterThan(double time);
  bool deleteByTimestampLessThan(double time);
  std::vector<GXWifiAPLocation> selectWhereMacAddressIsEmpty();
  void deleteWhereMacAddressIsEmpty();

  int transferDataToCache(const GXTypeLocation& location) override;

  // For tests and diagnostics: the copy in use, or null.
  GXWifiVodeduzuZatabase* databaseInUse() { return activeDatabase(); }
};
